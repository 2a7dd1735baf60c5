#include <QApplication>

#include <gmock/gmock.h>

#include <cstdlib>

// The client waits for the network in event loops, and the dialog needs the application object: offscreen, unless
// a display (Xvfb) is there to take a screenshot.
int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
