#pragma once

#include "Trailwick/LocalServers.h"
#include "Trailwick/ReportOptions.h"
#include "Trailwick/ServiceDiagnostics.h"
#include "Trailwick/SuiteTopology.h"

#include <QString>

namespace Gateway {
class NetworkBrowser;
}

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

class QTemporaryDir;

namespace FileSystem {
class ZipArchive;
}

namespace Trailwick {

/// Receives the progress lines of a report run, such as a window's messages view.
class MessageInterface {
public:
    virtual ~MessageInterface() = default;
    virtual void addMessage(const QString& line) = 0;
};

/// One accordion entry of the report: a section without title is never written. The body is HTML.
struct ReportSection {
    std::string title;
    std::string body;
};

/// A value for a report that is sent to support: the values of variables whose names speak of secrets, and the
/// passwords of URLs, are masked.
std::string maskedEnvironmentValue(std::string_view name, std::string_view value);

/// What the report says of the build: "Orvix 2023.1.1, build 1590 of Thu Dec 31 2026 08:08:15", the release that the
/// servers and installations give, then the build.
std::string buildIdentification();

/// The program of that name in an absolute folder of PATH, never in the current one; empty when there is none.
std::string findProgram(const std::string& name);

/// Times a step: `lap` gives the seconds since the start or the last lap, and starts the next lap.
class OpTimer {
public:
    OpTimer() { restart(); }
    void restart() { start_ = lap_ = std::chrono::steady_clock::now(); }
    double lap()
    {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - lap_).count();
        lap_ = now;
        return seconds;
    }

private:
    std::chrono::steady_clock::time_point start_, lap_;
};

/// A log file of a service: its path and the label that the topology gives it.
struct LogFile {
    std::string path;
    std::string label;
};

/// The servers of one kind that the report asks: host and port (as written), in host order, then port order.
using ServerList = std::set<std::pair<std::string, std::string>>;

/// One solver queue that the suite preferences name.
struct QueueEntry {
    std::string name;
    std::string details; ///< HTML lines
};

/// Produces the diagnostics report of this computer. Every step announces itself; a step that fails is reported and
/// the run goes on.
class DiagnosticsReport {
public:
    DiagnosticsReport();
    virtual ~DiagnosticsReport();

    void setMessageInterface(MessageInterface* messages) { messages_ = messages; }
    ReportOptions& options() { return options_; }

    /// Writes the HTML report. False, with the reason in `error`, when the file was not written whole.
    bool generateReport(const std::string& path, std::string& error);

    /// Packs the report, the topology, the suite's logs and the journal into a zip that replaces any old one whole.
    /// The packed report and topology are removed only after a good close. False, with the reason, otherwise.
    bool createArchive(const std::string& path, std::string& error);
    /// Empty when the report and topology of the archive at `path` may be written under the names `companions`,
    /// beside it; otherwise why not: a file of one of those names is there already, which writing and packing them
    /// would replace and then remove.
    static std::string companionsInTheWay(const std::string& path, const std::vector<std::string>& companions);

    /// To the message interface, if any, and always to standard output.
    void addMessage(const std::string& line);

    /// Rebuilds the topology of this computer, its installations and every server that they are configured to use,
    /// and writes it to the path unless that is empty. Throws when the file cannot be written.
    EntityModel::Entity* generateTopology(const std::string& path);
    /// Probes every computer that network browsing shows, other than this one, as `addComputer` does.
    EntityModel::Entity* scanNetwork();
    /// The servers below a browsed container ("" for the top), depth first; a container that cannot be opened adds
    /// nothing. Backslashes are dropped from the names.
    void enumerateNetworkComputers(const std::string& container, std::vector<std::string>& names, int depth = 0);
    /// The browser of `scanNetwork`; without one, the network's own (Samba's).
    void setNetworkBrowser(std::unique_ptr<Gateway::NetworkBrowser> browser);
    /// Probes the suite's servers on one computer; a plain host name or address only.
    EntityModel::Entity* addComputer(const std::string& host);
    /// Adds the service at the port unless nothing takes connections there; false when it was not added.
    /// `takesConnections` is what a look at the port, made before, found.
    bool addRemoteService(const std::string& host, const LocalServers::Server& kind, int port,
                          bool takesConnections = true);
    /// Looks at every default port of the suite's servers on the computer at once, adds those that answer, and says
    /// what it found.
    void lookForServices(const std::string& host);
    /// The suite's servers that take connections on this computer at their default ports, or at those of their
    /// settings files, unless the computer already holds a service at that port.
    void addLocalServers(EntityModel::Entity& computer);
    /// The file's topology in place of the current one. Throws when it does not load, leaving none.
    EntityModel::Entity* loadTopology(const std::string& path);
    /// Merges the file into the current topology. Throws, changing nothing, when it does not load.
    EntityModel::Entity* importTopology(const std::string& path);
    void saveTopology(const std::string& path) const { topology_.saveTopology(path); }
    SuiteTopologyBuilder& topologyBuilder() { return topology_; }

    // The suite's servers (the report's suite-level sections).
    void addUserPreferences();
    void collectServerLists();
    /// The queues of the suite preferences: servers to the solver server list, the rest to the queue lists.
    void collectQueueConnections();
    /// The batch, HPC and cloud queues of the installation's suite preference files, linked to the installation.
    void addPreferenceConnections(EntityModel::Entity& installation, const std::string& versionId);
    void addRunningServerSummaries();
    /// The stores that the user's store list names, else this computer's own at its port: each one's answer.
    void addModelStoreSummary();
    void addRunningServerSummary(const std::string& serviceName, const ServerList& list);
    std::string getServiceStatusReport(const std::string& host, const std::string& port,
                                       const std::string& serviceName);
    void addQueueSummaries();

    /// The servers that an installation's server lists name; one record an address, shared.
    void findConnectedServices(const std::string& versionId, std::vector<std::shared_ptr<ServiceDiagnostics>>& out);
    void readServiceList(const std::string& versionId, const ServiceDiagnostics& kind,
                         std::vector<std::shared_ptr<ServiceDiagnostics>>& out);
    void findServiceLogFiles(const std::string& versionId, const std::string& shortName, std::vector<LogFile>& out);

    void addMachineDetails(std::ostream& stream);
    void addMachineDetailsSection(const std::string& label, std::ostream* stream);
    void addScreenDetails();
    void addSecuritySettings();
    void addEnvironmentVariables();
    void addDiskSpace();
    void addInstalledSoftware();
    void addMpiInformation();
    /// Qt, OpenSSL and Open MPI as they run here.
    void addRuntimeVersions();
    /// The systemd services whose program lies in an installation folder.
    void addInstalledServices();
    void addFileAssociations();
    /// The journal's entries whose message names the suite, newest first.
    void addApplicationEvents();
    void addNetworkConfiguration();
    void addFolderListings();
    void addFolderListing(const std::string& folder, int depth);

    /// Announces the step and runs it. A failure is announced in its place, and written to `stream` when one is given;
    /// it goes no further, so the report goes on with the next step and keeps what this one added before it failed.
    void runGuardedStep(const std::string& label, const std::function<void()>& step, std::ostream* stream = nullptr);

    const std::map<int, ReportSection>& sections() const { return sections_; }
    const std::vector<std::string>& folderList() const { return folderList_; }

private:
    void addFolderToArchive(FileSystem::ZipArchive& archive, const std::string& folder, const std::string& entryFolder,
                            bool includeSubFolders);
    void readServerListFile(const std::string& serviceName, ServerList& list);
    void addQueueSummary(const char* heading, const char* title,
                         const std::map<std::string, std::vector<QueueEntry>>& queues);
    void attachLogs(EntityModel::Entity& entity, const std::vector<LogFile>& logs);
    void describeServer(EntityModel::Entity& entry, ServiceDiagnostics& server);
    /// Fetches the servers' answers of `requests` into the private folder; the names are "<host>-report.html|xml".
    std::string fetchFolder();
    void addSection(std::string title, std::string body)
    {
        sections_[nextSection_++] = {std::move(title), std::move(body)};
    }

    MessageInterface* messages_ = nullptr;
    std::string reportPath_;
    std::string topologyPath_;
    int nextSection_ = 0;
    int nextFolderListing_ = -1;
    std::map<int, ReportSection> sections_;
    std::vector<std::string> folderList_;
    ReportOptions options_;
    // The known servers by kind, each once by host and port: two queues of one computer are two servers.
    ServerList solverServers_, gatewayServers_, schedulerServers_, libraryServices_;
    std::map<std::string, std::vector<QueueEntry>> integratedQueues_, externalQueues_, developmentQueues_;
    /// Servers asked for their diagnostics report, by the name of the file in the archive.
    std::map<std::string, std::shared_ptr<ServiceDiagnostics>> serverReportFiles_;
    /// The servers met in this run, by `formatServiceAddress`.
    std::map<std::string, std::shared_ptr<ServiceDiagnostics>> servers_;
    SuiteTopologyBuilder topology_;
    std::unique_ptr<class QTemporaryDir> fetched_;
    std::unique_ptr<Gateway::NetworkBrowser> browser_;
};

} // namespace Trailwick
