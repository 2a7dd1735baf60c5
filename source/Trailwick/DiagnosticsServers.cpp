#include "Trailwick/DiagnosticsReport.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/CSV.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/Preferences.h"
#include "EntityModel/ServerList.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/Path.h"
#include "HPCClient/QueueConnection.h"
#include "Trailwick/HostName.h"
#include "Trailwick/Html.h"
#include "Trailwick/LocalServers.h"
#include "Trailwick/VersionText.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace Trailwick {

namespace {

std::string dataApplicationFolder()
{
    const std::string data = FileSystem::getEnvironmentVariable("XDG_DATA_HOME", "");
    return (data.empty() ? QDir::homePath().toStdString() + "/.local/share" : data) + "/Orvix";
}

/// The configuration folder of the release that a version id names: this build's own for its release, else the
/// release's major and minor numbers ("20220304" is "2022.3").
std::string versionFolderOf(const std::string& versionId)
{
    if (versionIdToText(versionId) == currentReleaseVersion)
        return EntityModel::ApplicationData::getVersionFolder();
    const std::optional<VersionIdParts> parts = parseVersionId(versionId);
    const std::string version =
        parts ? fmt::format("{}.{}", parts->a, parts->b) : EntityModel::InstallationSettings::current().versionId;
    return EntityModel::ApplicationData::getApplicationFolder() + "/" + version;
}

int leadingNumber(const std::string& text)
{
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos)
        return 0;
    if (text[start] == '+')
        ++start;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    return error == std::errc() ? value : 0;
}

std::string localHostIfLocal(const std::string& host)
{
    return HostName::isLocalHost(host) ? std::string("localhost") : host;
}

/// One queue that a suite preference file names: its kind, its host, and its port as written (empty when none).
struct StoredQueue {
    HPCServices::ConnectionType type = HPCServices::ConnectionType::Unknown;
    std::string host;
    std::string port;
};

/// The queues of a suite preference file, read into a preference object of its own, not the program's, and the
/// preferences' root for the suite-wide values. A file that does not read throws.
std::vector<StoredQueue> readStoredQueues(EntityModel::Preferences& preferences, const std::string& file)
{
    const std::string config = RuntimeEnvironment::installPath() + "/config/";
    std::vector<std::string> definitions{config + "SuitePreferences.xml"};
    if (QFileInfo::exists(QString::fromStdString(config + "HPCServicesDataDefinition.xml")))
        definitions.push_back(config + "HPCServicesDataDefinition.xml");
    preferences.initialize(definitions, file);
    std::vector<StoredQueue> queues;
    const auto* list = dynamic_cast<const EntityModel::EntityLink*>(
        preferences.getPreference(EntityModel::AttributePath("Queue Connections")));
    if (!list)
        return queues;
    for (const EntityModel::Entity* entry : list->getEntities()) {
        const QString server = QString::fromStdString(entry->text("Server"));
        HPCServices::ConnectionId id;
        if (!id.setServer(server) || id.host.isEmpty())
            continue;
        queues.push_back(
            {static_cast<HPCServices::ConnectionType>(entry->integer(EntityModel::AttributePath("Connection Type"))),
             id.host.toStdString(), server.contains(':') ? std::to_string(id.port) : std::string()});
    }
    return queues;
}

/// The queues that Helmstead copied to the scheduler (its "Copy User Queues to Scheduler"), a line each.
std::string schedulerQueuesOf(const std::string& path)
{
    std::string body = htmlElement(escapeHtml("Scheduler Queues from file: " + path), HtmlElementKind::Heading3);
    try {
        const EntityModel::DataFactory factory(EntityModel::dataDefinitionFilePaths(
            {"HPCServices/config/HPCServicesDataDefinition", "SolverServer/config/SolverServerDataDefinition",
             "SchedulerServer/config/SchedulerDataDefinition"}));
        int count = 0;
        for (const EntityModel::EntityPtr& queue : EntityModel::EntityLoader(factory).loadModels(path)) {
            if (!queue || !queue->is(EntityModel::TypeRef("HPC Queue")))
                continue;
            ++count;
            body += escapeHtml(fmt::format("Queue {}: Host = {}, Port = {}", queue->text("Name"), queue->text("Host"),
                                           queue->text("Port"))) +
                    "<br>\n";
        }
        if (count == 0)
            body += escapeHtml("None: the file holds no queue, and the scheduler offers its own.") + "<br>\n";
    } catch (const std::exception& error) {
        body += escapeHtml(std::string("Failed to read: ") + error.what()) + "<br>\n";
    }
    return body;
}

} // namespace

void DiagnosticsReport::findConnectedServices(const std::string& versionId,
                                              std::vector<std::shared_ptr<ServiceDiagnostics>>& out)
{
    static const std::vector<std::array<const char*, 3>> kinds{
        {"SolverServer", "SolverServer", "SolverServer"},
        {"QuorvaneSolverQueue", "QuorvaneSolverQueue", "QuorvaneSolverQueue"},
        {"SchedulerServer", "SchedulerServer", "SchedulerServer"},
        {"GatewayServer", "GatewayServer", "OrvixGatewayServer"},
        {"Access", "Access", "OrvixAccess"},
        {"ModelStoreServer", "ModelStoreServer", "OrvixModelStore"},
        {"Dunfey Server", "DunfeyServer", "DunfeyServer"},
        {"Library Service", "LibraryService", "LibraryService"}};
    for (const auto& [type, shortName, displayName] : kinds)
        readServiceList(versionId, ServiceDiagnostics(type, shortName, displayName), out);
}

void DiagnosticsReport::readServiceList(const std::string& versionId, const ServiceDiagnostics& kind,
                                        std::vector<std::shared_ptr<ServiceDiagnostics>>& out)
{
    const std::string folder = versionFolderOf(versionId);
    // The store's list is the one that the programs' store page keeps, "ModelStoreServerWebAPIList.csv".
    std::vector<std::string> candidates{folder + "/" + kind.shortName() + "List.csv",
                                        folder + "/Orvix" + kind.shortName() + "List.csv"};
    if (kind.serviceType() == "ModelStoreServer")
        candidates.push_back(folder + "/" + kind.shortName() + "WebAPIList.csv");
    const auto found = std::ranges::find_if(
        candidates, [](const std::string& candidate) { return QFileInfo::exists(QString::fromStdString(candidate)); });
    if (found == candidates.end())
        return;
    const std::string path = *found;
    addMessage("    Checking " + path);
    for (const EntityModel::CSVParser::Row& row : EntityModel::readServerListRows(path)) {
        if (row.empty())
            continue;
        const std::string& host = row[0];
        const int port = row.size() > 1 ? leadingNumber(row[1]) : 0;
        const bool secure = row.size() > 2 && leadingNumber(row[2]) != 0;
        addMessage("       Checking " + host + ":" + std::to_string(port));
        const std::string address = formatServiceAddress(kind.serviceType(), host, port);
        std::shared_ptr<ServiceDiagnostics>& server = servers_[address];
        if (!server) {
            server = std::make_shared<ServiceDiagnostics>(kind.serviceType(), kind.shortName(), kind.displayName());
            // The user's choice to ignore certificate errors, read as every other program reads it.
            server->setIgnoreSslErrors(row.size() > 3 && EntityModel::isIgnoreSslErrorsFlagSet(row[3]));
            server->setServer(host, port, secure);
        }
        out.push_back(server);
    }
}

void DiagnosticsReport::findServiceLogFiles(const std::string& /*versionId*/, const std::string& shortName,
                                            std::vector<LogFile>& out)
{
    // The servers of every release write their logs into the suite's one data folder ($XDG_DATA_HOME/Orvix/Logs):
    // a release has no log folder of its own to look in. A short name that is no plain name names no file pattern.
    const std::string data = dataApplicationFolder();
    const std::string logs = data + "/Logs/";
    const auto list = [&](const std::string& folder, const QString& pattern, const auto& label) {
        const QDir dir(QString::fromStdString(folder));
        for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name))
            out.push_back({folder + name.toStdString(), label(name)});
    };
    const auto before = [](const QString& name, QChar mark, bool last) {
        const int at = last ? name.lastIndexOf(mark) : name.indexOf(mark);
        return at < 0 ? name : name.left(at);
    };
    const auto isoDate = [](const QString& text) {
        return QDateTime::fromString(text, Qt::ISODate).toString(Qt::TextDate).toStdString();
    };
    const auto shortDate = [](const QString& text) {
        return QDate::fromString(text, "yyyyMMdd").toString(Qt::TextDate).toStdString();
    };
    if (shortName == "MongoDB") {
        list(data + "/OrvixModelStore/log/", "mongod.log*", [&](const QString& name) {
            const int dot = name.lastIndexOf('.');
            return isoDate(dot < 0 ? name : name.mid(dot + 1));
        });
    } else if (shortName == "ModelStoreServer") {
        list(logs, "*ModelStoreUpdate.log",
             [&](const QString& name) { return "Update - " + shortDate(before(name, '_', false)); });
        list(logs + "ModelStore/", "*.log",
             [&](const QString& name) { return "ModelStore - " + isoDate(before(name, '-', true)); });
    } else if (shortName == "OrvixAccess") {
        list(logs + "Access/", "*.log",
             [&](const QString& name) { return "Access - " + isoDate(before(name, '-', true)); });
    } else if (HostName::isPlainHost(shortName)) {
        list(logs, QString::fromStdString("*" + shortName + ".log"), [&](const QString& name) {
            const std::string date = shortDate(before(name, '_', false));
            // A service's current log, which carries no date, is named by its file.
            return date.empty() ? name.toStdString() : date;
        });
    }
}

void DiagnosticsReport::addUserPreferences()
{
    const std::string folder = EntityModel::ApplicationData::getVersionFolder();
    std::string body = hiddenHeading("User Preferences for current user from folder: " + folder);
    const std::string config = RuntimeEnvironment::installPath() + "/config/";
    const QDir dir(QString::fromStdString(folder));
    bool any = false;
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const std::string name = entry.toStdString();
        const std::string path = folder + "/" + name;
        if (name.starts_with('.') || FileSystem::Path::getExtension(name) != ".xml")
            continue;
        any = true;
        if (name.starts_with("Suite")) {
            body += htmlElement(escapeHtml("Suite Preferences from file: " + path), HtmlElementKind::Heading3);
            continue;
        }
        if (name == FileSystem::Path::getLastToken(EntityModel::ApplicationData::getSchedulerSuitePreferencesFile())) {
            body += schedulerQueuesOf(path);
            continue;
        }
        body += htmlElement(escapeHtml("User Preferences from file: " + path), HtmlElementKind::Heading3);
        // Read into a preference object of the report's own, not the program's.
        EntityModel::Preferences preferences(EntityModel::TypeRef("User Preferences"));
        try {
            preferences.initialize({config + "UserPreferences.xml"}, path);
        } catch (const std::exception& error) {
            body += escapeHtml(std::string("Failed to read: ") + error.what()) + "<br>\n";
            continue;
        }
        const EntityModel::Entity* root = preferences.getRoot();
        if (!root)
            continue;
        const std::function<void(const EntityModel::CompositeAttribute&)> lines =
            [&](const EntityModel::CompositeAttribute& group) {
                for (auto it = group.beginAttributes(); it != group.endAttributes(); ++it) {
                    const EntityModel::Attribute& attribute = **it;
                    if (attribute.getLink())
                        continue;
                    if (const EntityModel::CompositeAttribute* inner = attribute.getComposite()) {
                        lines(*inner);
                        continue;
                    }
                    const std::string label = attribute.getType().getLabel();
                    body += escapeHtml(label + " = " + maskedEnvironmentValue(label, attribute.toString())) + "<br>\n";
                }
            };
        lines(*root);
    }
    if (!any)
        body += escapeHtml("None: the folder holds no preferences file; the suite's programs write theirs there when "
                           "a user first changes or closes them.") +
                "<br>\n";
    // A user's preferences here hold no server log-in: the gateways that the programs reach are those of the gateway's
    // server list (the services page keeps it), which `collectServerLists` reads.
    addSection("User Preferences for current user from folder", std::move(body));
}

void DiagnosticsReport::readServerListFile(const std::string& serviceName, ServerList& list)
{
    for (const EntityModel::CSVParser::Row& row :
         EntityModel::readServerListRows(EntityModel::ApplicationData::getServerListFile(serviceName, "")))
        if (!row.empty() && !row[0].empty())
            list.emplace(localHostIfLocal(row[0]), row.size() > 1 ? row[1] : std::string());
}

void DiagnosticsReport::collectServerLists()
{
    integratedQueues_.clear();
    externalQueues_.clear();
    developmentQueues_.clear();
    readServerListFile("SchedulerServer", schedulerServers_);
    readServerListFile("LibraryService", libraryServices_);
    readServerListFile("GatewayServer", gatewayServers_);
    // The solver queue servers that the programs listed, then the queues that the user added.
    readServerListFile("QuorvaneSolverQueue", solverServers_);
    // A kind that no list names is looked for here, where a user who started it finds it.
    for (const auto& [name, list] :
         {std::pair{"SchedulerServer", &schedulerServers_}, std::pair{"LibraryService", &libraryServices_},
          std::pair{"GatewayServer", &gatewayServers_}, std::pair{"QuorvaneSolverQueue", &solverServers_}})
        for (const LocalServers::Server& local : LocalServers::servers())
            if (local.name == name && list->empty())
                if (const int port = LocalServers::portOf(local); LocalServers::portTakesConnections("localhost", port))
                    list->emplace("localhost", std::to_string(port));
    try {
        collectQueueConnections();
    } catch (const std::exception& error) {
        addMessage(std::string("The suite preferences were not read: ") + error.what());
    }
}

void DiagnosticsReport::collectQueueConnections()
{
    using HPCServices::ConnectionType;
    EntityModel::Preferences preferences(EntityModel::TypeRef("Suite Preferences"));
    const std::vector<StoredQueue> queues =
        readStoredQueues(preferences, EntityModel::ApplicationData::getSuitePreferenceFile());
    const EntityModel::Entity* root = preferences.getRoot();
    // A queue connection here holds its server and its kind only: the settings of a kind (an HPC Pack's version, an
    // LSF log-in, whether a Rescale key is set) are not kept, so no line gives them, and no kind is a development
    // queue, so that summary never appears.
    for (const StoredQueue& stored : queues) {
        const std::string host = localHostIfLocal(stored.host);
        if (stored.type == ConnectionType::QuorvaneSolverQueue || stored.type == ConnectionType::SolverServer) {
            solverServers_.emplace(
                host, stored.port.empty() ? std::to_string(HPCServices::ConnectionId::defaultQueuePort) : stored.port);
            continue;
        }
        QueueEntry queue{host, stored.port.empty() ? std::string() : "Port Number = " + stored.port + "<br>\n"};
        const QString label = HPCServices::toQString(stored.type);
        if (stored.type == ConnectionType::IntegratedSolver || stored.type == ConnectionType::EmbeddedLocal) {
            // Suite-wide settings, not the connection's: the value itself, not whether it is set.
            const bool manual =
                EntityModel::getBoolValue(root, EntityModel::TypeRef("Manual Selection Of CFD Generation cores"));
            queue.details +=
                std::string("Manual Selection CFD Generation Cores : ") + (manual ? "Yes" : "No") + "<br>\n";
            queue.details += fmt::format("Number Of CFD Generation Cores : {}<br>\n",
                                         static_cast<int>(EntityModel::getStandardDoubleValue(
                                             root, EntityModel::TypeRef("Number Of Cores For CFD Generation"), 1)));
            integratedQueues_[label.toStdString()].push_back(std::move(queue));
        } else {
            externalQueues_[label.isEmpty() ? "Connection Type " + std::to_string(static_cast<int>(stored.type))
                                            : label.toStdString()]
                .push_back(std::move(queue));
        }
    }
}

void DiagnosticsReport::addPreferenceConnections(EntityModel::Entity& installation, const std::string& versionId)
{
    using HPCServices::ConnectionType;
    const std::string folder = versionFolderOf(versionId);
    const QDir dir(QString::fromStdString(folder));
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        const std::string name = entry.toStdString();
        const std::string path = folder + "/" + name;
        if (name.starts_with('.') || QFileInfo(QString::fromStdString(path)).isDir() ||
            FileSystem::Path::getExtension(name) != ".xml" || !name.starts_with("Suite"))
            continue;
        EntityModel::Preferences preferences(EntityModel::TypeRef("Suite Preferences"));
        std::vector<StoredQueue> queues;
        try {
            queues = readStoredQueues(preferences, path);
        } catch (const std::exception& error) {
            addMessage("    " + path + " was not read: " + error.what());
            continue;
        }
        for (const StoredQueue& stored : queues) {
            // Batch, HPC and cloud queues are servers of their own; the suite's queues are asked elsewhere.
            if (stored.type != ConnectionType::HPCPack && stored.type != ConnectionType::LSF &&
                stored.type != ConnectionType::Rescale)
                continue;
            const std::string key = HPCServices::toQString(stored.type).toStdString();
            const int port = stored.type == ConnectionType::LSF ? leadingNumber(stored.port) : 0;
            std::shared_ptr<ServiceDiagnostics>& server = servers_[formatServiceAddress(key, stored.host, port)];
            if (!server) {
                server = std::make_shared<ServiceDiagnostics>(key, key, key);
                server->setServer(stored.host, port, true);
            }
            EntityModel::Entity* linked = topology_.linkRemoteService(
                installation, key, stored.host, port, server->getServerVersion(), server->isConnected());
            if (!linked)
                continue;
            linked->findMember(TopologyTypes::Use_Secure_HTTP)->setValue("Yes");
            describeServer(*linked, *server);
        }
    }
}

void DiagnosticsReport::addRunningServerSummaries()
{
    // The suite's solver servers are its queues: every one of them is listed, and asked, as a QuorvaneSolverQueue; a
    // step for a kind of server that the suite has not would only announce "Get Running SolverServer(s)".
    addRunningServerSummary("QuorvaneSolverQueue", solverServers_);
    addRunningServerSummary("GatewayServer", gatewayServers_);
    addRunningServerSummary("SchedulerServer", schedulerServers_);
    addRunningServerSummary("LibraryService", libraryServices_);
    addModelStoreSummary();
}

void DiagnosticsReport::addModelStoreSummary()
{
    addMessage("Get Running ModelStoreServer(s)");
    struct Store {
        std::string host;
        int port;
        bool secure, ignoreSslErrors;
    };
    std::vector<Store> stores;
    const std::string listFile = EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI");
    for (const EntityModel::CSVParser::Row& row : EntityModel::readServerListRows(listFile))
        if (!row.empty() && !row[0].empty())
            stores.push_back({row[0], row.size() > 1 ? leadingNumber(row[1]) : 0,
                              row.size() > 2 && leadingNumber(row[2]) != 0,
                              row.size() > 3 && EntityModel::isIgnoreSslErrorsFlagSet(row[3])});
    std::string body = hiddenHeading("ModelStoreServer Summary");
    if (stores.empty()) {
        const auto& local =
            *std::ranges::find(LocalServers::servers(), std::string("ModelStoreServer"), &LocalServers::Server::name);
        body += escapeHtml(listFile) + " lists no store: this computer's own is asked.<br>\n";
        stores.push_back({"localhost", LocalServers::portOf(local), local.secure, false});
    }
    for (const Store& store : stores) {
        const std::string where = fmt::format("ModelStoreServer on {} port: {} ({})", store.host, store.port,
                                              store.secure ? "https" : "http");
        body += "<h2>Status of " + escapeHtml(where) + "</h2>\n";
        OpTimer timer;
        std::shared_ptr<ServiceDiagnostics>& server =
            servers_[formatServiceAddress("ModelStoreServer", store.host, store.port)];
        if (!server) {
            server = std::make_shared<ServiceDiagnostics>("ModelStoreServer", "ModelStoreServer", "OrvixModelStore");
            server->setIgnoreSslErrors(store.ignoreSslErrors);
            server->setServer(store.host, store.port, store.secure);
        }
        if (server->isConnected()) {
            body += fmt::format("Answered in {:f}s<br>\n", timer.lap());
            body += "Database configuration (/getdatabaseconfig): " + escapeHtml(server->getConfiguration()) + "<br>\n";
        } else {
            const bool listening = LocalServers::portTakesConnections(store.host, store.port);
            body += "No answer: " + escapeHtml(server->getStatus().empty() ? "none" : server->getStatus()) +
                    (listening ? " (the port takes connections)" : " (nothing takes connections on that port)") +
                    "<br>\n";
            if (server->certificateRefused())
                body += "The store's certificate is not trusted on this computer. If a private authority signed it, "
                        "name that authority's certificate in the variable SSL_CERT_FILE before Trailwick starts, or "
                        "add it to the system's trust store (update-ca-certificates), as docs/model-store.md says; "
                        "\"Ignore SSL errors\" in the store's row of Helmstead skips the check.<br>\n";
        }
    }
    addSection("ModelStoreServer Summary", std::move(body));
}

void DiagnosticsReport::addRunningServerSummary(const std::string& serviceName, const ServerList& list)
{
    addMessage("Get Running " + serviceName + "(s)");
    try {
        std::string body = hiddenHeading(serviceName + " Summary");
        if (list.empty())
            return;
        for (const auto& [host, port] : list)
            body += getServiceStatusReport(host, port, serviceName) + "<br>\n";
        addSection(serviceName + " Summary", std::move(body));
    } catch (const std::exception& error) {
        addMessage(std::string("Caught Exception: ") + error.what());
    } catch (...) {
        addMessage("Unknown Exception\n");
    }
}

std::string DiagnosticsReport::getServiceStatusReport(const std::string& host, const std::string& portText,
                                                      const std::string& serviceName)
{
    const std::string where = serviceName + " on " + host + " port: " + portText;
    addMessage("Get Service Status of " + where);
    std::string result = "<h2>Status of " + escapeHtml(where) + "</h2>\n";
    OpTimer timer;
    const int port = leadingNumber(portText);
    std::shared_ptr<ServiceDiagnostics>& server = servers_[formatServiceAddress(serviceName, host, port)];
    if (!server) {
        server = std::make_shared<ServiceDiagnostics>(serviceName, serviceName, serviceName);
        server->setServer(host, port, false);
    }
    if (!server->isConnected()) {
        result += fmt::format("Failed to connect to server after {:f}s ", timer.lap());
        // Why, or else what to check, with what the connection met.
        std::string why = server->refusal();
        if (why.empty()) {
            why = "Is " + serviceName + " running there, and at that port?";
            if (!server->connectionFailure().empty())
                why += " (" + server->connectionFailure() + ")";
        }
        result += escapeHtml(why);
        return result;
    }
    result += fmt::format("Connection took {:f}s<br>\n", timer.lap());
    const std::string status = server->getStatus();
    if (!status.empty())
        result += fmt::format("Response took {:f}s<br>\n", timer.lap()) + sanitiseStatusHtml(status);
    else
        result += "Failed to get status from server.";
    const std::string log = server->getServerLog();
    if (!log.empty()) {
        result += "<h3>Log from " + escapeHtml(where) + "</h3>\n";
        result += fmt::format("Response took {:f}s<br>\n", timer.lap());
        std::string escaped = escapeHtml(log);
        for (std::size_t at = escaped.find('\n'); at != std::string::npos; at = escaped.find('\n', at + 5))
            escaped.replace(at, 1, "<br>\n");
        result += escaped;
    } else {
        result += "Failed to get log from server.";
    }
    // A remote server's own report is asked for once, under a file name that must stay one plain name.
    const std::string reportName = host + "-report.html";
    if (options_.serverReports && !HostName::isLocalHost(host) && HostName::isPlainHost(host) &&
        !serverReportFiles_.contains(reportName) && server->isConnected()) {
        if (server->hasClient())
            server->requestServerDiagnostics();
        serverReportFiles_[reportName] = server;
    }
    return result;
}

void DiagnosticsReport::addQueueSummary(const char* heading, const char* title,
                                        const std::map<std::string, std::vector<QueueEntry>>& queues)
{
    std::string body = hiddenHeading(heading);
    // A section that finds nothing says so, as every section of the report does: a bare heading reads as a step that
    // failed.
    if (queues.empty())
        body += "None: no queue of this kind is listed in this user's queue connections.<br>\n";
    for (const auto& [label, entries] : queues) {
        body += "<h2>" + escapeHtml(label) + "</h2>\n";
        for (const QueueEntry& entry : entries) {
            body += "<h3>" + escapeHtml(entry.name) + "</h3>\n";
            if (!entry.details.empty())
                body += entry.details + "<br>\n";
        }
    }
    addSection(title, std::move(body));
}

void DiagnosticsReport::addQueueSummaries()
{
    runGuardedStep("Get Integrated Queues", [this] {
        addQueueSummary("Integrated Queues Summary", "Integrated Queue Summary", integratedQueues_);
    });
    runGuardedStep("Get Third-party Queues", [this] {
        addQueueSummary("Third-Party Queues Summary", "Third-Party Queue Summary", externalQueues_);
    });
    if (!developmentQueues_.empty())
        runGuardedStep("Get Third-party Queues", [this] {
            addQueueSummary("Development Queues Summary", "Third-Party Queue Summary", developmentQueues_);
        });
}

} // namespace Trailwick
