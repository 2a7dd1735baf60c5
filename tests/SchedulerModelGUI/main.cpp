#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <cstdlib>

// The views need the application object and the clients wait in event loops: offscreen, unless a display (Xvfb) is
// there to take a screenshot.
int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The user's folders lie in a folder of the run's own; a test that runs servers gives them folders of its own.
    const QTemporaryDir home;
    for (const char* folder : {"config", "data", "run"})
        QDir(home.path()).mkpath(folder);
    QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit().constData(), 1);
    setenv("XDG_RUNTIME_DIR", (home.path() + "/run").toLocal8Bit().constData(), 1);
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName("Helmstead");
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
