#include "Trailwick/DiagnosticsReport.h"

#include "Foundation/FileSystem/Path.h"
#include "Foundation/Machine/MachineDetails.h"
#include "Gateway/Network/NetworkSources.h"
#include "Trailwick/HostName.h"
#include "Trailwick/InstallationDetails.h"
#include "Trailwick/LocalServers.h"
#include "Trailwick/VersionText.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <set>

namespace Trailwick {

using namespace TopologyTypes;
using EntityModel::Entity;

namespace {

/// A server that gives no release is drawn under a box that says so, not under the entity's own name.
void nameUnversionedInstallation(Entity& service)
{
    if (Entity* installation = service.getAncestor(Installation); installation && textOf(*installation, Name).empty())
        installation->findMember(Name)->setValue("Version not reported");
}

} // namespace

std::string DiagnosticsReport::fetchFolder()
{
    if (!fetched_ || !fetched_->isValid())
        fetched_ = std::make_unique<QTemporaryDir>();
    if (!fetched_->isValid())
        throw std::runtime_error("No private folder for the servers' files: " + fetched_->errorString().toStdString());
    return fetched_->path().toStdString();
}

void DiagnosticsReport::attachLogs(Entity& entity, const std::vector<LogFile>& logs)
{
    for (const LogFile& log : logs) {
        std::ifstream in(log.path);
        std::string text;
        for (std::string line; std::getline(in, line);)
            text += line + "\n";
        topology_.setDetailsSection(entity, "Log - " + log.label, text);
    }
}

void DiagnosticsReport::describeServer(Entity& entry, ServiceDiagnostics& server)
{
    if (server.secure())
        entry.findMember(Use_Secure_HTTP)->setValue("Yes");
    if (const std::string status = server.getStatus(); !status.empty())
        topology_.setDetailsSection(entry, "Status", status);
    if (const std::string log = server.getServerLog(); !log.empty())
        topology_.setDetailsSection(entry, "Log", log);
}

Entity* DiagnosticsReport::generateTopology(const std::string& path)
{
    addMessage("Start generating topology.");
    topologyPath_ = path;
    topology_.clearTopology();
    sections_.clear();
    servers_.clear(); // a server started or stopped since the last run is asked afresh
    const MachineDetails& machine = MachineDetails::instance();
    topology_.addThisComputer(machine);
    Entity* computer = topology_.getComputer(machine.computerName);

    runGuardedStep("Get Screen Details", [this] { addScreenDetails(); });
    runGuardedStep("Get Security Settings", [this] { addSecuritySettings(); });
    runGuardedStep("Get Environment Variables", [this] { addEnvironmentVariables(); });
    addDiskSpace();
    runGuardedStep("MPI Information", [this] { addMpiInformation(); });
    runGuardedStep("Runtime Versions", [this] { addRuntimeVersions(); });
    runGuardedStep("Get File Associations", [this] { addFileAssociations(); });
    runGuardedStep("Read the Journal", [this] { addApplicationEvents(); });
    runGuardedStep("Read Network Addresses", [this] { addNetworkConfiguration(); });
    for (auto it = sections_.lower_bound(0); it != sections_.end(); ++it)
        if (!it->second.title.empty())
            topology_.setDetailsSection(*computer, it->second.title, it->second.body);

    addMessage("Add Installations.");
    std::set<std::string> takenLogs;
    std::map<std::string, std::string> versions; // install location to version id
    std::vector<std::string> folders;
    for (const InstalledSoftwareRecord& record : installedSoftware()) {
        if (record.publisher != "Veltrane Ltd")
            continue;
        folders.push_back(FileSystem::Path::stripTrailingSlash(record.installLocation));
        Entity* installation = topology_.findOrAddInstallation(*topology_.getComputer(machine.computerName),
                                                               record.displayName, "", record.installLocation);
        installation->findMember(Install_Location)->setValue(record.installLocation);
        installation->findMember(Installed_By)->setValue(record.installedBy);
        installation->findMember(Install_Date)->setValue(record.installDate);
        std::string version, versionId;
        topology_.readInstallationVersion(*installation, version, versionId);
        if (!version.empty())
            installation->findMember(Version)->setValue(version);
        if (versionId.empty())
            continue;
        versions[record.installLocation] = versionId;
        for (Entity* service : membersOf(*installation, Installed_Services)) {
            const std::string shortName = textOf(*service, Service_Short_Name);
            std::vector<LogFile> logs;
            findServiceLogFiles(versionId, shortName, logs);
            attachLogs(*service, logs);
            takenLogs.insert(versionId + shortName);
        }
    }

    addMessage("Add Installed Services.");
    for (const InstalledServiceRecord& service : productServices(folders))
        topology_.addInstalledService(service.serviceName, service.imagePath, service.account);

    std::map<std::string, std::shared_ptr<ServiceDiagnostics>> topologyRequests;
    for (const auto& [location, versionId] : versions) {
        Entity* installation = topology_.findOrAddInstallationForFolder(*computer, location);
        if (membersOf(*installation, Installed_Applications).empty())
            continue;
        const std::string label = versionIdToText(versionId);
        if (options_.onlyCurrentVersion && label != currentReleaseVersion)
            continue;
        addMessage("Add Connected Services for installation " + label);
        std::vector<std::shared_ptr<ServiceDiagnostics>> connected;
        findConnectedServices(versionId, connected);
        const auto addLocalLogs = [&](Entity& entry, ServiceDiagnostics& server) {
            if (server.isLocalHost() && !takenLogs.contains(versionId + server.shortName())) {
                std::vector<LogFile> logs;
                findServiceLogFiles(versionId, server.shortName(), logs);
                attachLogs(entry, logs);
                takenLogs.insert(versionId + server.shortName());
            }
        };
        const auto connectMessage = [&](ServiceDiagnostics& server) {
            addMessage("    Connect to " + server.serviceType() + " on " + server.host() + ":" +
                       std::to_string(server.port()));
        };
        for (const std::shared_ptr<ServiceDiagnostics>& server : connected) {
            connectMessage(*server);
            Entity* entry =
                topology_.linkRemoteService(*installation, server->displayName(), server->host(), server->port(),
                                            server->getServerVersion(), server->isConnected());
            if (entry) {
                describeServer(*entry, *server);
                addLocalLogs(*entry, *server);
                std::vector<std::shared_ptr<ServiceDiagnostics>> known;
                server->getInitServerData(known);
                for (const std::shared_ptr<ServiceDiagnostics>& other : known) {
                    connectMessage(*other);
                    Entity* otherEntry =
                        topology_.linkRemoteService(*entry, other->displayName(), other->host(), other->port(),
                                                    other->getServerVersion(), other->isConnected());
                    if (otherEntry) {
                        describeServer(*otherEntry, *other);
                        addLocalLogs(*otherEntry, *other);
                    }
                }
            }
            // A remote server is asked for its topology now and answers later, under one plain host name.
            const std::string name = server->host() + "-report.xml";
            if (options_.serverReports && !server->isLocalHost() && HostName::isPlainHost(server->host()) &&
                !serverReportFiles_.contains(name) && !topologyRequests.contains(name) &&
                server->requestServerTopology())
                topologyRequests[name] = server;
        }
        addPreferenceConnections(*installation, versionId);
    }

    addLocalServers(*computer);

    // Each reply goes through a file of a private folder of this run's (the working folder may be anyone's); one that
    // cannot be written or merged is said, and the next server follows.
    if (options_.serverReports)
        for (const auto& [name, server] : topologyRequests) {
            addMessage("Get Diagnostics topology for " + server->host());
            try {
                std::string text;
                if (!server->isConnected() || !server->getServerTopology(text))
                    continue;
                const std::string file = fetchFolder() + "/" + FileSystem::Path::stripExtension(name) + ".xml";
                {
                    std::ofstream out(file, std::ios::binary | std::ios::trunc);
                    out << text << '\n';
                }
                try {
                    topology_.loadTopology(file);
                } catch (...) {
                    std::filesystem::remove(file);
                    throw;
                }
                std::filesystem::remove(file);
            } catch (const std::exception& error) {
                addMessage("The topology of " + server->host() + " was not merged: " + error.what());
            } catch (...) {
                addMessage("The topology of " + server->host() + " was not merged.");
            }
        }
    if (options_.scanNetwork)
        scanNetwork();
    if (!path.empty())
        topology_.saveTopology(path);
    addMessage("Finished generating topology.");
    return topology_.topology();
}

Entity* DiagnosticsReport::scanNetwork()
{
    addMessage("Scan Network.");
    // Also after a failed load, which left no topology.
    topology_.root();
    std::vector<std::string> names;
    enumerateNetworkComputers({}, names);
    for (const std::string& name : names) {
        if (HostName::isLocalHost(name) || !HostName::isPlainHost(name))
            continue;
        lookForServices(name);
    }
    return topology_.topology();
}

void DiagnosticsReport::setNetworkBrowser(std::unique_ptr<Gateway::NetworkBrowser> browser)
{
    browser_ = std::move(browser);
}

void DiagnosticsReport::enumerateNetworkComputers(const std::string& container, std::vector<std::string>& names,
                                                  int depth)
{
    // The top holds workgroups and domains, which hold servers: a deeper tree is a loop of the browser's.
    constexpr int deepest = 8;
    if (depth > deepest)
        return;
    if (!browser_)
        browser_ = Gateway::makeSambaBrowser();
    std::vector<Gateway::NetworkResource> entries;
    if (!browser_->open(container, entries))
        return;
    for (const Gateway::NetworkResource& entry : entries) {
        if (entry.kind != Gateway::NetworkResource::Kind::Server) {
            enumerateNetworkComputers(entry.remoteName, names, depth + 1);
            continue;
        }
        std::string name = entry.remoteName;
        std::erase(name, '\\');
        if (!name.empty())
            names.push_back(std::move(name));
    }
}

Entity* DiagnosticsReport::addComputer(const std::string& host)
{
    if (!HostName::isPlainHost(host))
        throw std::runtime_error("\"" + host + "\" is not a computer name or address");
    // A name that nothing resolves is said at once, not after a wait at every port.
    if (std::string why; !HostName::isLocalHost(host) && !LocalServers::hostIsKnown(host, why))
        throw std::runtime_error("The computer \"" + host + "\" is not known: " + why);
    topology_.root();
    lookForServices(host);
    return topology_.topology();
}

void DiagnosticsReport::lookForServices(const std::string& host)
{
    addMessage("Look for services on " + host);
    // The suite's own servers, the store among them: on this computer at the ports of their settings, where a user who
    // started them finds them, elsewhere at their default ports.
    const std::vector<LocalServers::Server>& probes = LocalServers::servers();
    const bool here = HostName::isLocalHost(host) || topology_.isLocalHostName(host);
    std::vector<int> ports;
    for (const LocalServers::Server& probe : probes)
        ports.push_back(here ? LocalServers::portOf(probe) : probe.defaultPort);
    // All ports at once: a computer that drops what it does not serve costs one wait, not one a port.
    const std::vector<bool> answering = LocalServers::portsTakingConnections(host, ports);
    std::string found;
    for (std::size_t probe = 0; probe < probes.size(); ++probe) {
        const LocalServers::Server& server = probes[probe];
        if (addRemoteService(host, server, ports[probe], answering[probe]))
            found += (found.empty() ? "" : ", ") + server.name + " at port " + std::to_string(ports[probe]);
    }
    if (found.empty()) {
        std::string looked;
        for (std::size_t probe = 0; probe < probes.size(); ++probe)
            looked += (probe == 0 ? "" : probe + 1 == probes.size() ? " and " : ", ") + std::to_string(ports[probe]);
        addMessage("No server of the suite answers on " + host + " at its ports " + looked + ".");
    } else {
        addMessage("Found on " + host + ": " + found + ".");
    }
}

bool DiagnosticsReport::addRemoteService(const std::string& host, const LocalServers::Server& kind, int port,
                                         bool takesConnections)
{
    const std::string address = formatServiceAddress(kind.serviceType, host, port);
    // A port that takes no connection is passed over in seconds, before a client waits for its server.
    if (!servers_.contains(address) && !takesConnections)
        return false;
    std::shared_ptr<ServiceDiagnostics>& server = servers_[address];
    if (!server) {
        server = std::make_shared<ServiceDiagnostics>(kind.serviceType, kind.name, kind.name);
        server->setServer(host, port, kind.secure);
    }
    if (!server->isConnected())
        return false;
    // This computer is the one that the topology already holds, under its own name.
    const bool here = !topology_.thisComputerName().empty() &&
                      (HostName::isLocalHost(host) || topology_.isLocalHostName(host));
    Entity* computer = topology_.findOrAddComputer(topology_.root(), here ? topology_.thisComputerName() : host);
    Entity* entry = topology_.addComputerService(*computer, kind.name, port, server->getServerVersion());
    if (!entry)
        return false;
    nameUnversionedInstallation(*entry);
    entry->findMember(Status)->setValue(Running.getName());
    describeServer(*entry, *server);
    std::vector<std::shared_ptr<ServiceDiagnostics>> known;
    server->getInitServerData(known);
    for (const std::shared_ptr<ServiceDiagnostics>& other : known) {
        const bool running = other->isConnected();
        if (Entity* otherEntry = topology_.linkRemoteService(*entry, other->displayName(), other->host(), other->port(),
                                                             other->getServerVersion(), running))
            describeServer(*otherEntry, *other);
    }
    return true;
}

void DiagnosticsReport::addLocalServers(Entity& computer)
{
    addMessage("Add the servers running on this computer.");
    const auto holdsPort = [&](int port) {
        for (const Entity* entity : computer.getSubtree())
            if (entity->is(Service) && textOf(*entity, Port) == std::to_string(port))
                return true;
        return false;
    };
    for (const LocalServers::Server& local : LocalServers::servers()) {
        const int port = LocalServers::portOf(local);
        if (holdsPort(port) || !LocalServers::portTakesConnections("localhost", port))
            continue;
        addMessage("    " + local.name + " takes connections on port " + std::to_string(port));
        std::shared_ptr<ServiceDiagnostics>& server =
            servers_[formatServiceAddress(local.serviceType, "localhost", port)];
        if (!server) {
            server = std::make_shared<ServiceDiagnostics>(local.serviceType, local.name, local.name);
            server->setServer("localhost", port, local.secure);
        }
        Entity* entry = topology_.addComputerService(computer, local.name, port, server->getServerVersion());
        if (!entry)
            continue;
        nameUnversionedInstallation(*entry);
        describeServer(*entry, *server);
        if (server->isConnected()) {
            entry->findMember(Status)->setValue(Running.getName());
            continue;
        }
        // A server that takes connections but is not reached is not counted running: its status says why, so that
        // the box shows it at once and not only under its details.
        const std::string why = server->getStatus().empty() ? "no reply" : server->getStatus();
        const bool refused = server->certificateRefused();
        entry->findMember(Status)->setValue((refused ? "Not reached securely: " : "Not answering: ") + why);
        addMessage("    " + local.name + (refused ? " is not reached securely: " : " does not answer: ") + why);
        topology_.setDetailsSection(*entry, "Connection",
                                    "Port " + std::to_string(port) + " takes connections, but the server did not " +
                                        "answer: " + why);
    }
}

Entity* DiagnosticsReport::loadTopology(const std::string& path)
{
    addMessage("Load topology.");
    return topology_.replaceTopology(path);
}

Entity* DiagnosticsReport::importTopology(const std::string& path)
{
    addMessage("Import topology.");
    topology_.loadTopology(path);
    return topology_.topology();
}

} // namespace Trailwick
