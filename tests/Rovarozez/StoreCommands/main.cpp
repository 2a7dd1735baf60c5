#include <QCoreApplication>

#include <gmock/gmock.h>

// The client waits for the network in event loops, which need the application object.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
