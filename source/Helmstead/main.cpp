#include "Foundation/Faults/StructuredExceptions.h"
#include "Foundation/ProgramHelp.h"
#include "Foundation/Qt/Locale.h"
#include "Helmstead/HelmsteadWindow.h"
#include "Helmstead/Release.h"
#include "Helmstead/SingleApplication.h"
#include "Helmstead/StartupOptions.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

using Helmstead::Mode;

constexpr int messageTimeoutMs = 5000;
constexpr int goneTimeoutMs = 30000;
constexpr int pollMs = 20;
constexpr int done = 0;
constexpr int failed = 1;

/// Whether the running instance has gone within the time; the last look decides. It looks every `pollMs` rather than
/// without a pause: a loop that only asks would hold a core for the whole 30 s while the instance closes.
bool waitUntilGone(SharedTools::QtSingleApplication& application)
{
    const QDeadlineTimer deadline(goneTimeoutMs, Qt::CoarseTimer);
    while (!deadline.hasExpired()) {
        if (!application.isRunning())
            return true;
        QThread::msleep(pollMs);
    }
    return !application.isRunning();
}

/// A stop with none to stop has done what was asked, and says so.
int nothingToStop()
{
    std::puts("Helmstead does not run for this user: there is nothing to stop.");
    return done;
}

/// The exit code when this start only talks to the running instance; none when it becomes the instance.
std::optional<int> talkToInstance(SharedTools::QtSingleApplication& application, Mode mode)
{
    switch (mode) {
    case Mode::None:
        if (application.isRunning())
            return done;
        return std::nullopt;
    case Mode::Show:
        if (application.sendMessage("Show Me", messageTimeoutMs))
            return done;
        return std::nullopt;
    case Mode::Stop:
        if (!application.sendMessage("Stop Me", messageTimeoutMs))
            return application.isRunning() ? done : nothingToStop();
        if (waitUntilGone(application))
            return done;
        if (application.sendMessage("Terminate Me", messageTimeoutMs) || waitUntilGone(application))
            return done;
        return failed;
    case Mode::Terminate:
        if (application.sendMessage("Terminate Me", messageTimeoutMs))
            return done;
        if (!application.isRunning())
            return nothingToStop();
        if (waitUntilGone(application))
            return done;
        return failed;
    case Mode::IsRunning:
        // The exit code is the answer; the line says it as well, since a user who types -isRunning at a console would
        // otherwise see nothing and have to ask the shell for the code.
        if (application.isRunning()) {
            std::puts("Helmstead runs for this user.");
            return done;
        }
        std::puts("Helmstead does not run for this user.");
        return failed;
    }
    return done;
}

} // namespace

int main(int argc, char* argv[])
{
    // A usage text for -help (or --help), as the suite's other programs give one: the modes are told nowhere else on
    // the computer, and a user who asks should not get the tray program started instead.
    if (asksForHelp(argc, argv))
        return printUsage(R"(Usage: Helmstead [-show | -stop | -terminate | -isRunning] [-test]

The tray program, one a user session: its settings, the model store and the library.
  -show        shows the running one's window, or starts it
  -stop        asks the running one to end, and ends it when it does not
  -terminate   ends the running one
  -isRunning   says whether one runs: exit code 0 when one does, 1 when not
  -test        runs beside any other, and talks to none
)");
    try {
        installStructuredExceptionHandling();
        const std::vector<std::string> arguments(argv, argv + argc);
        showConsoleIfRequested();
        // Without a display the program still starts, offscreen: a start that only talks to the running one (-stop,
        // -isRunning) comes from a console or a service as often as from the desktop, and would otherwise fail.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb;offscreen");

        auto application = std::make_unique<SharedTools::QtSingleApplication>(
            QString::fromStdString(Helmstead::Release::singleInstanceId()), argc, argv);
        application->setApplicationName("Helmstead");
        application->setOrganizationName("Veltrane");
        resetLocale();

        const Helmstead::StartupOptions options = Helmstead::parseStartupOptions(arguments);
        if (!options.testMode) {
            if (const std::optional<int> code = talkToInstance(*application, options.mode))
                return *code;
            // Another start may have taken the place since the question: then it is the instance.
            if (!application->becomeInstance()) {
                if (options.mode == Mode::Show)
                    application->sendMessage("Show Me", messageTimeoutMs);
                return done;
            }
        }

        auto* window = new HelmsteadWindow(options.testMode);
        setupHelmsteadWindow(*window, options.siblingProduct);
        application->setActivationWindow(window, true);
        QObject::connect(application.get(), &SharedTools::QtSingleApplication::messageReceived, window,
                         &HelmsteadWindow::slot_handleStartupMessage);
        QObject::connect(window, &HelmsteadWindow::quitApplication, application.get(), &QCoreApplication::quit);
        QObject::connect(application.get(), &QCoreApplication::aboutToQuit, window, &QObject::deleteLater);
        // Without a tray the window is the only way to the program.
        if (options.mode == Mode::Show || !window->trayIcon())
            window->slot_show();
        const int code = QCoreApplication::exec();
        // The window was scheduled for deletion as the loop ended; it goes before the application.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return code;
    } catch (...) {
        return 1;
    }
}
