#include "Foundation/Faults/StructuredExceptions.h"
#include "Foundation/ProgramHelp.h"
#include "Foundation/Qt/Locale.h"
#include "Marlstone/StoreMaintenance.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

constexpr int succeeded = 0;
constexpr int failed = 3;

void printLine(FILE* stream, const QString& text)
{
    std::fputs((text + '\n').toUtf8().constData(), stream);
    std::fflush(stream);
}

} // namespace

/// Marlstone: the maintenance of a model store. The secrets that its flags announce come on standard input, a line
/// each, so that no other user reads them on its command line.
int main(int argc, char* argv[])
{
    if (asksForHelp(argc, argv))
        return printUsage(R"(Usage: Marlstone -updateDatabase -apiServer HOST PORT -user NAME [-password | -userToken]
                 [-useSSL] [-ignoreSslErrors] [-skipUpdateLibraries]

Brings a model store's database up to this software: logs in as its administrator, stamps the data and schema
versions and the object definitions, then adds the items of the library folder that the store lacks
(-skipUpdateLibraries: not those). -password, then -userToken: each secret comes on a line of standard input.
)");
    installStructuredExceptionHandling();
    QCoreApplication application(argc, argv);
    resetLocale();
    try {
        QString error;
        std::optional<Marlstone::MaintenanceOptions> options =
            Marlstone::parseArguments(QCoreApplication::arguments().mid(1), error);
        if (!options) {
            printLine(stderr, "Error: " + error);
            return failed;
        }
        QTextStream input(stdin);
        if (options->passwordFollows)
            options->password = input.readLine();
        if (options->tokenFollows)
            options->token = input.readLine();
        if (!Marlstone::runMaintenance(
                *options, [](const QString& line) { printLine(stdout, line); }, error)) {
            printLine(stderr, "Error: " + error);
            return failed;
        }
        printLine(stdout, "The store is up to date");
        return succeeded;
    } catch (const std::exception& error) {
        printLine(stderr, QString("Error: ") + error.what());
        return failed;
    }
}
