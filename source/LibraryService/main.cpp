#include "Foundation/ProgramHelp.h"
#include "LibraryService/LibraryServer.h"
#include "ServiceLayer/ForegroundService.h"
#include "Stowhaven/Room/LibraryManager.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

/// One line of standard input. From a terminal it is asked for and not shown as it is typed.
std::string readPassword()
{
    termios shown{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &shown) == 0;
    if (terminal) {
        std::fprintf(stderr, "Password: ");
        std::fflush(stderr);
        termios hidden = shown;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &shown);
        std::fprintf(stderr, "\n");
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

/// `LibraryService store-login USER`: the password is read from standard input, so that it is in no command line, and
/// from a terminal without being shown.
int storeLogin(int argc, char** argv)
{
    if (argc != 3 || std::string(argv[2]).empty() || std::string(argv[2]).starts_with('-')) {
        std::fprintf(stderr, "Usage: LibraryService store-login USER < password\n");
        return 1;
    }
    QCoreApplication application(argc, argv);
    const std::string password = readPassword();
    QString said, error;
    if (!LibraryManager::LibraryServer::keepStoreLogin(QString::fromLocal8Bit(argv[2]),
                                                       QString::fromStdString(password), said, error)) {
        std::fprintf(stderr, "LibraryService: %s\n", error.toStdString().c_str());
        return 1;
    }
    std::printf("%s\n", said.toStdString().c_str());
    return 0;
}

} // namespace

// The library service runs in the foreground: SIGTERM or SIGINT ends it with 0, SIGHUP reads the settings again.
int main(int argc, char** argv)
{
    if (asksForHelp(argc, argv))
        return printServerUsage("LibraryService",
                                "Keeps the shared library folder of the suite's users, and fills it from the model "
                                "store.\n\n"
                                "  LibraryService store-login USER   logs in to the model store as USER, the password "
                                "read from\n"
                                "                                    standard input, and keeps the session's token, "
                                "enciphered, in\n"
                                "                                    the settings, for the service's updates",
                                LibraryManager::LibraryServer::defaultPort);
    if (argc >= 2 && std::string(argv[1]) == "store-login")
        return storeLogin(argc, argv);
    return serveInForeground(argc, argv, "LibraryService", [](ForegroundSteps& steps) {
        steps.dataFolders = QStringList{QString::fromStdString(LibraryManager::LibraryManager::defaultFolder())};
        return std::make_unique<LibraryManager::LibraryServer>();
    });
}
