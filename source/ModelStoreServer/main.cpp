#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "Foundation/Faults/StructuredExceptions.h"
#include "Foundation/ProgramHelp.h"
#include "Foundation/Qt/Locale.h"
#include "ModelStoreServer/AdminCommands.h"
#include "ModelStoreServer/StoreServer.h"
#include "ServiceLayer/PrivateData.h"
#include "ServiceLayer/SignalBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <iostream>
#include <utility>

namespace {

QString option(const QStringList& arguments, const QString& name, const QString& fallback)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : fallback;
}

/// The versions of the store's data that this software writes: the definitions' data version (of the programs and
/// the servers, which Helmstead judges a store by), the schema and the release.
QJsonObject currentDatabaseVersion()
{
    const EntityModel::DataFactory factory(EntityModel::dataDefinitionFilesFor(
        EntityModel::Tools | EntityModel::Servers, !RuntimeEnvironment::devRoot().empty()));
    return {{"Model Data Version", factory.getVersion()},
            {"Schema Version", ModelStoreServer::StoreServer::schemaVersion},
            {"Software Version", "2023.1"}};
}

const char* const usage =
    R"(Usage: ModelStoreServer [--data DIR] [--cert FILE --key FILE] [--address ADDRESS] [--port PORT]
       ModelStoreServer [--data DIR] COMMAND ...

Without a command, serves the model store over HTTPS on ADDRESS (127.0.0.1) and PORT (8443), with the certificate
and its key, until SIGTERM or SIGINT; SIGHUP reads the settings file again. Each option may come from $XDG_CONFIG_HOME/Orvix/Services/ModelStoreServer.ini
as DataFolder, Certificate, Key, Address or Port; the data folder is $XDG_DATA_HOME/Orvix/ModelStore unless given.
SessionIdleSeconds, SessionLifetimeSeconds and PendingFileSeconds there set how long sessions and announced files
last. docs/model-store.md describes the settings, the roles and every operation.

Commands, which change the data folder and end:
  add-user NAME --roles 3,6,8       adds the user, or changes its password and roles; the password on standard input
  set-options                       the store's options, JSON on standard input
  set-custom-properties             the custom properties, JSON on standard input
  set-display-name-rules            the display name rules, JSON on standard input
  set-permissions MODEL             the cabinets of the model that users may read or change, JSON on standard input
)";

} // namespace

int main(int argc, char** argv)
{
    if (asksForHelp(argc, argv))
        return printUsage(usage);
    installStructuredExceptionHandling();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("ModelStoreServer");
    resetLocale();

    QStringList arguments = QCoreApplication::arguments().mid(1);
    const QStringList given = arguments;
    // The options come from the command line, else from the settings file, which SIGHUP reads again.
    const QString settingsFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                 "/Orvix/Services/ModelStoreServer.ini";
    const auto readOptions = [&given, &settingsFile] {
        const QSettings settings(settingsFile, QSettings::IniFormat);
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        ModelStoreServer::ServerOptions options;
        options.dataFolder =
            option(given, "--data", settings.value("DataFolder", dataHome + "/Orvix/ModelStore").toString());
        options.certificateFile = option(given, "--cert", settings.value("Certificate").toString());
        options.keyFile = option(given, "--key", settings.value("Key").toString());
        options.address = option(given, "--address", settings.value("Address", options.address).toString());
        options.port = static_cast<quint16>(
            option(given, "--port", settings.value("Port", ModelServer::defaultStorePort).toString()).toUInt());
        // Times in seconds, and the sessions a user may hold; a value that is not a positive number keeps the default.
        const auto positive = [&](const char* key, qint64 fallback) {
            const qint64 value = settings.value(key).toLongLong();
            return value > 0 ? value : fallback;
        };
        options.sessions.idleSeconds = positive("SessionIdleSeconds", options.sessions.idleSeconds);
        options.sessions.lifetimeSeconds = positive("SessionLifetimeSeconds", options.sessions.lifetimeSeconds);
        options.pendingFileSeconds = positive("PendingFileSeconds", options.pendingFileSeconds);
        options.sessions.perUser = positive("Storage/AccountSessions", options.sessions.perUser);
        options.limits = HttpLimits::read(settings);
        options.jsonBudgetBytes = positive("Http/JsonBudget", options.jsonBudgetBytes >> 20) << 20;
        options.storage = ModelStoreServer::StorageLimits::read(settings);
        return options;
    };
    const ModelStoreServer::ServerOptions options = readOptions();
    for (const char* name : {"--data", "--cert", "--key", "--address", "--port"})
        if (const qsizetype at = arguments.indexOf(name); at >= 0)
            for (int i = 0; i < 2 && at < arguments.size(); ++i)
                arguments.removeAt(at);

    // A command that cannot run makes no data folder.
    if (!arguments.isEmpty())
        if (const int refused = ModelStoreServer::checkAdminCommand(arguments, std::cerr))
            return refused;
    // A server started by its unit has no options: what it lacks is said with where it is set, and no folder is made.
    if (arguments.isEmpty() && (options.certificateFile.isEmpty() || options.keyFile.isEmpty())) {
        std::cerr << "No certificate and key to serve HTTPS with: give --cert and --key, or Certificate and Key in "
                  << settingsFile.toStdString() << std::endl;
        return 1;
    }
    try {
        // The rows (with the password hashes) and the files of the store are its account's alone, those of before too.
        PrivateData::keepNewFilesPrivate();
        if (!PrivateData::makePrivate(options.dataFolder)) {
            std::cerr << "Cannot make the data folder " << options.dataFolder.toStdString() << std::endl;
            return 1;
        }
        ModelStoreServer::StoreDatabase database(options.dataFolder);
        // A store that this software makes is made at its versions, as "Update Database" would leave it; its
        // administrator's first login sends the object definitions.
        if (database.isEmpty())
            database.setSetting("databaseVersion", currentDatabaseVersion());
        if (!arguments.isEmpty())
            return ModelStoreServer::runAdminCommand(database, arguments, std::cin, std::cout, std::cerr);

        ModelStoreServer::StoreServer server(options, database);
        QString error;
        if (!server.start(error)) {
            std::cerr << error.toStdString() << std::endl;
            return 1;
        }
        // SIGTERM and SIGINT end the server once it has answered, or refused saying why, every request that it has
        // taken, within `stopSeconds` (a second signal ends it at once); SIGHUP reads its settings again and keeps it
        // listening. It ended at once, and a client whose file it had stored heard nothing.
        SignalBridge bridge;
        constexpr int stopSeconds = 30;
        bool stopping = false;
        // What the bound, or the second signal, cuts off is logged, each request with what of its answer had gone.
        const auto cutOff = [&server] {
            server.cutOff();
            QCoreApplication::quit();
        };
        QObject::connect(&bridge, &SignalBridge::terminateRequested, &application, [&] {
            if (std::exchange(stopping, true)) {
                cutOff();
                return;
            }
            server.stop([] { QCoreApplication::quit(); });
            QTimer::singleShot(stopSeconds * 1000, &application, cutOff);
        });
        QObject::connect(&bridge, &SignalBridge::hangUpRequested, &application,
                         [&server, &readOptions] { server.reload(readOptions()); });
        std::cout << "Listening on " << options.address.toStdString() << ':' << server.serverPort() << std::endl;
        return application.exec();
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
}
