#include "Foundation/Qt/QtMessageHandler.h"
#include "Foundation/Qt/RegexStrings.h"

#include <QString>
#include <gtest/gtest.h>

TEST(RegexStrings, SplitMatchAndReplace)
{
    const char* fields[] = {"", "ä", "b", "", "d", ""};
    for (int index = -1; index <= 4; ++index)
        EXPECT_EQ(regexSplitField(", *", "ä, b,,d", index), fields[index + 1]);
    EXPECT_EQ(regexSplitField(";", "whole", 0), "whole");
    EXPECT_EQ(literalSplitField(".", "10.0.1", 2), "1");
    EXPECT_EQ(regexCapture("\\d+", "rack 12 slot 3"), "12");
    EXPECT_EQ(regexReplace("(\\d+)", "<\\1>", "a1b22"), "a<1>b<22>");
    EXPECT_TRUE(regexMatches("ack", "rack"));
    EXPECT_FALSE(regexMatches("(", "("));
    EXPECT_EQ(regexSplitField("(", "a(b", 0), "") << "an invalid pattern gives nothing";
    EXPECT_EQ(regexSplitField(",", ",a", 0), "") << "a match at the start leaves the first field empty";
    EXPECT_EQ(regexSplitField(",", ",a", 1), "a");
}

TEST(QtMessageHandler, DropsOnlyHarmlessWarnings)
{
    testing::internal::CaptureStderr();
    qtMessageHandler(QtWarningMsg, {}, "libpng warning: iCCP");
    qtMessageHandler(QtWarningMsg, {}, "unable to set geometry");
    qtMessageHandler(QtCriticalMsg, {}, "Unable to set geometry");
    qtMessageHandler(QtWarningMsg, {}, "QPainter: Unable to set geometry of a widget");
    qtMessageHandler(QtWarningMsg, {}, "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-u'");
    qtMessageHandler(QtCriticalMsg, {}, "XDG_RUNTIME_DIR not set");
    qtMessageHandler(QtInfoMsg, {}, "two\nlines");
    qtMessageHandler(QtDebugMsg, {}, "hello");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Qt-Warning : unable to set geometry\nQt-Critical : Unable to set geometry\n"
              "Qt-Critical : XDG_RUNTIME_DIR not set\n"
              "Qt-Info : two\nlines\nQt-Debug : hello\n");
}
