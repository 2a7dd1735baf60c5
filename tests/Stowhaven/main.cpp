#include <QApplication>

#include <gmock/gmock.h>

// Dialogs and message boxes are driven through their widgets, offscreen unless a display is given (as under Xvfb,
// where the screenshots are taken).
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication application(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
