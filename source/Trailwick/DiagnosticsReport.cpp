#include "Trailwick/DiagnosticsReport.h"

#include "Gateway/Network/NetworkSources.h"

#include "EntityModel/ApplicationData.h"
#include "Foundation/BuildBanner.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/MachineInfo.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Machine/MachineDetails.h"
#include "ServiceLayer/ServiceSettings.h"
#include "Trailwick/Html.h"
#include "Trailwick/InstallationDetails.h"
#include "Trailwick/SuiteTopology.h"
#include "Trailwick/VersionText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSslSocket>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <fmt/format.h>

#include <algorithm>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

extern char** environ;

namespace Trailwick {

namespace {

constexpr int programTimeoutMs = 30000;
constexpr double bytesToGigabytes = 1.0 / (1024.0 * 1024.0 * 1024.0);

std::string environmentValue(const char* name, const std::string& fallback = {})
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

/// The absolute folders of PATH: a relative entry would find programs in the current folder.
std::vector<std::string> searchPath()
{
    std::vector<std::string> folders;
    for (const QString& part : QString::fromStdString(environmentValue("PATH")).split(':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(part))
            folders.push_back(part.toStdString());
    return folders;
}

struct ProgramOutput {
    bool started = false;
    int exitCode = -1;
    std::string output; ///< standard error, then standard output
};

/// Runs a program to its end, or kills it after the time-out.
ProgramOutput runProgram(const std::string& program, const QStringList& arguments)
{
    ProgramOutput result;
    if (program.empty())
        return result;
    QProcess process;
    process.start(QString::fromStdString(program), arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(programTimeoutMs))
        return result;
    result.started = true;
    if (!process.waitForFinished(programTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    result.output = process.readAllStandardError().toStdString() + process.readAllStandardOutput().toStdString();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

/// Text as escaped lines, each closed by "<br>\n".
std::string linesAsHtml(const std::string& text)
{
    std::string out;
    for (const QString& line : QString::fromStdString(text).replace("\r\n", "\n").split('\n'))
        out += escapeHtml(line.toStdString()) + "<br>\n";
    return out;
}

std::string suiteName()
{
    const std::string name = EntityModel::InstallationSettings::current().settingsSuiteName;
    return name.empty() ? "Orvix" : name;
}

/// The data folders in the order of their precedence.
std::vector<std::string> dataFolders()
{
    std::vector<std::string> folders{
        environmentValue("XDG_DATA_HOME", QDir::homePath().toStdString() + "/.local/share")};
    for (const QString& folder :
         QString::fromStdString(environmentValue("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
             .split(':', Qt::SkipEmptyParts))
        folders.push_back(folder.toStdString());
    return folders;
}

/// The "name=value" lines of an installation's record or a unit file; a desktop entry's only up to its actions, whose
/// commands are not the one that opens a file.
std::map<std::string, std::string> readRecord(const QString& path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path.toStdString());
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("[Desktop Action"))
            break;
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && line.front() != '[' && line.front() != ';' && line.front() != '#')
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

std::string dateTimeText(const QDateTime& time)
{
    return time.toString("dd/MM/yyyy HH:mm:ss").toStdString();
}

} // namespace

std::string buildIdentification()
{
    return suiteName() + " " + versionStatement();
}

std::string findProgram(const std::string& name)
{
    for (const std::string& folder : searchPath()) {
        const QFileInfo file(QString::fromStdString(folder + "/" + name));
        if (file.isFile() && file.isExecutable())
            return file.filePath().toStdString();
    }
    return {};
}

std::string maskedEnvironmentValue(std::string_view name, std::string_view value)
{
    const QString upper = QString::fromUtf8(name.data(), static_cast<int>(name.size())).toUpper();
    for (const char* word : {"PASSWORD", "PASSWD", "SECRET", "TOKEN", "KEY"})
        if (upper.contains(QLatin1String(word)))
            return value.empty() ? std::string() : "********";
    // scheme://user:password@host
    static const QRegularExpression urlPassword(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^/\s:@]*:)[^/\s@]*@)");
    QString text = QString::fromUtf8(value.data(), static_cast<int>(value.size()));
    text.replace(urlPassword, "\\1********@");
    return text.toStdString();
}

DiagnosticsReport::DiagnosticsReport()
{
    const std::string folder = RuntimeEnvironment::inDevStudio()
                                   ? RuntimeEnvironment::devRoot() + "/source/Diagnostics/config/"
                                   : RuntimeEnvironment::installPath() + "/config/";
    topology_.createDataFactory(folder + "DiagnosticsDataDefinition.xml");
}

DiagnosticsReport::~DiagnosticsReport() = default;

void DiagnosticsReport::addMessage(const std::string& line)
{
    if (messages_)
        messages_->addMessage(QString::fromStdString(line));
    std::cout << line << std::endl;
}

void DiagnosticsReport::runGuardedStep(const std::string& label, const std::function<void()>& step,
                                       std::ostream* stream)
{
    addMessage(label);
    std::string failure;
    std::string line;
    try {
        step();
        return;
    } catch (const std::exception& error) {
        failure = line = std::string("Caught Exception: ") + error.what();
    } catch (...) {
        failure = "Unknown Exception";
        line = failure + "\n";
    }
    addMessage(line);
    // The report is HTML and the message may quote a path or a server's answer: escaped, a "<" in it is read as text
    // and cannot open markup that swallows the rest of the report.
    if (stream)
        *stream << escapeHtml(failure) << "<br>\n";
}

bool DiagnosticsReport::generateReport(const std::string& path, std::string& error)
{
    addMessage("Start generating report.");
    reportPath_ = path;
    sections_.clear();
    servers_.clear();
    // The caller is told why a report was not written, and a write that fails at its end (a disk that fills) fails
    // the report too: a report cut short would otherwise be taken for the whole one.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    if (!stream) {
        const int reason = errno;
        addMessage("Failed to open output file.");
        error = "Failed to open output file " + path + ": " + std::strerror(reason);
        return false;
    }
    stream << htmlPageHead() << htmlTitleBlock(buildIdentification());
    // Each report reads the server lists afresh: a server taken off a list since the last report is not asked again.
    for (ServerList* list : {&solverServers_, &gatewayServers_, &schedulerServers_, &libraryServices_})
        list->clear();
    addMachineDetails(stream);

    runGuardedStep("Get User Preferences", [this] { addUserPreferences(); });
    collectServerLists();
    addRunningServerSummaries();
    addQueueSummaries();

    stream << htmlMenuBlock();
    const auto writeSection = [&](const ReportSection& section) {
        if (section.title.empty())
            return;
        // A title may name a folder or a server, which is data: escaped, it is read as text, as the bodies' data is.
        stream << htmlElement(escapeHtml(section.title), HtmlElementKind::AccordionButton)
               << htmlElement(section.body, HtmlElementKind::Panel);
    };
    for (auto it = sections_.lower_bound(0); it != sections_.end(); ++it)
        writeSection(it->second);
    for (auto it = sections_.begin(); it != sections_.end() && it->first < 0; ++it)
        writeSection(it->second);
    stream << htmlPageFooter();
    stream.close();
    if (!stream) {
        addMessage("Failed to write output file.");
        error = "Failed to write output file " + path;
        return false;
    }
    addMessage("Finished generating report.");
    return true;
}

// The steps of the machine-level sections, in their fixed order. Where a Windows computer is asked for its .NET
// releases, its event log and ipconfig, this one gives the versions of the runtime libraries, its journal and `ip`,
// and the progress lines name what is read.
void DiagnosticsReport::addMachineDetails(std::ostream& stream)
{
    addMachineDetailsSection("Add Machine Details.", &stream);
    runGuardedStep("Get Screen Details", [this] { addScreenDetails(); });
    runGuardedStep("Get Security Settings", [this] { addSecuritySettings(); });
    runGuardedStep("Get Environment Variables", [this] { addEnvironmentVariables(); });
    addDiskSpace();
    runGuardedStep("Get Installed Software", [this] { addInstalledSoftware(); });
    runGuardedStep("MPI Information", [this] { addMpiInformation(); });
    runGuardedStep("Runtime Versions", [this] { addRuntimeVersions(); });
    runGuardedStep("Get Installed Services", [this] { addInstalledServices(); });
    runGuardedStep("Get File Associations", [this] { addFileAssociations(); });
    runGuardedStep("Read the Journal", [this] { addApplicationEvents(); });
    runGuardedStep("Read Network Addresses", [this] { addNetworkConfiguration(); });
    if (options_.folderListing)
        runGuardedStep("Add Folder Listings.", [this] { addFolderListings(); });
}

void DiagnosticsReport::addMachineDetailsSection(const std::string& label, std::ostream* stream)
{
    runGuardedStep(
        label,
        [this] {
            const MachineDetails& details = MachineDetails::instance();
            std::string body = htmlElement("Current Machine Details", HtmlElementKind::Heading2);
            const auto line = [&](const char* label, const std::string& value) {
                body += label + escapeHtml(value) + "<br>\n";
            };
            line("User Name: ", details.userName);
            line("Computer Name: ", details.computerName);
            line("OS: ", details.operatingSystem);
            line("Processor ID: ", details.processorType);
            line("Processor Speed: ", details.processorSpeed);
            line("Logical Cores: ", std::to_string(details.numberOfCores));
            line("Physical Cores: ", std::to_string(details.numberOfPhysicalCores));
            line("Physical Sockets: ", std::to_string(details.numberOfSockets));
            line("RAM: ", details.memory);
            // A computer without a display device (a server, a virtual machine) has none that the kernel shows.
            line("Graphics Card: ", details.videoAdapter.empty() ? "none found (no display device under /sys/class/drm)"
                                                                 : details.videoAdapter);
            addSection("Machine Details", std::move(body));
        },
        stream);
}

void DiagnosticsReport::addScreenDetails()
{
    std::string body = hiddenHeading("Screen Details");
    int number = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        body += htmlElement("Screen " + std::to_string(++number), HtmlElementKind::Heading3) + "<br>\n";
        body += fmt::format("Resolution: {}x{}<br>\n", screen->size().width(), screen->size().height());
        // As a screen's settings give them: "Scaling: 100", "60 Hz", a fraction only where there is one.
        body += fmt::format("Scaling: {:g}<br>\n", screen->devicePixelRatio() * 100);
        body += fmt::format("Refresh Rate: {:g} Hz<br>\n", screen->refreshRate());
        body += escapeHtml(screen->manufacturer().toStdString() + " " + screen->model().toStdString()) + "<br>\n";
    }
    addSection("Screen Details", std::move(body));
}

namespace {

/// What the packet filter holds, read with nft, else iptables, and which of them said it.
std::string firewallState()
{
    const auto firstLine = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    // The administrator's tools, which a user's search path may leave out.
    const auto administrators = [](const std::string& name) {
        std::string found = findProgram(name);
        for (const char* folder : {"/usr/sbin/", "/sbin/"})
            if (found.empty() && QFileInfo(QString::fromStdString(folder + name)).isExecutable())
                found = folder + name;
        return found;
    };
    if (const std::string nft = administrators("nft"); !nft.empty()) {
        const ProgramOutput ruleset = runProgram(nft, {"list", "ruleset"});
        if (ruleset.exitCode != 0)
            return "Firewall (nftables, \"nft list ruleset\"): not read: " +
                   escapeHtml(firstLine(ruleset.output).empty() ? "nft did not finish" : firstLine(ruleset.output)) +
                   "<br>\n";
        int tables = 0, chains = 0;
        for (const QString& line : QString::fromStdString(ruleset.output).split('\n')) {
            tables += line.startsWith("table ");
            chains += line.trimmed().startsWith("chain ");
        }
        return fmt::format("Firewall (nftables, \"nft list ruleset\"): {} tables, {} chains{}<br>\n", tables, chains,
                           tables == 0 ? ": no rules, nothing is filtered" : "");
    }
    if (const std::string iptables = administrators("iptables"); !iptables.empty()) {
        const ProgramOutput rules = runProgram(iptables, {"-S"});
        if (rules.exitCode != 0)
            return "Firewall (iptables, \"iptables -S\"): not read: " + escapeHtml(firstLine(rules.output)) + "<br>\n";
        return "Firewall (iptables, \"iptables -S\"):<br>\n" + linesAsHtml(rules.output);
    }
    return "Firewall: neither nft nor iptables is installed; no packet filter was read.<br>\n";
}

} // namespace

void DiagnosticsReport::addSecuritySettings()
{
    std::string body = hiddenHeading("Security Settings");
    // This system has no account control level; the administrator is the superuser.
    body += geteuid() == 0 ? "User Type: Administrator<br>\n" : "User Type: Standard<br>\n";
    body += firewallState();
    addSection("Security Settings", std::move(body));
}

void DiagnosticsReport::addEnvironmentVariables()
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos && equals > 0)
            variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    // Names and values are data, shown as text; the report goes to support, so secrets are masked.
    std::vector<std::vector<std::string>> rows;
    for (const auto& [name, value] : variables)
        rows.push_back({escapeHtml(name), escapeHtml(maskedEnvironmentValue(name, value))});
    addSection("Environment Variables",
               hiddenHeading("Environment Variables") + htmlTable({"Variable", "Value"}, rows));
}

void DiagnosticsReport::addDiskSpace()
{
    std::string body = htmlElement("Disk Space", HtmlElementKind::Heading2, "Disk Space", "hidden");
    std::vector<std::vector<std::string>> rows;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const std::string name = escapeHtml(volume.rootPath().toStdString());
        if (!volume.isValid() || !volume.isReady()) {
            rows.push_back({name, "?", "?", "?"});
            continue;
        }
        const auto gigabytes = [](qint64 bytes) {
            return fmt::format("{:.2f}", static_cast<double>(bytes) * bytesToGigabytes);
        };
        rows.push_back(
            {name, gigabytes(volume.bytesTotal()), gigabytes(volume.bytesFree()), gigabytes(volume.bytesAvailable())});
    }
    body +=
        htmlTable({"Directory", "Total Disk Space (GB)", "Free Disk Space (GB)", "Available Disk Space (GB)"}, rows);
    addSection("Disk Space", std::move(body));
}

std::vector<InstalledSoftwareRecord> installedSoftware()
{
    std::vector<InstalledSoftwareRecord> records;
    for (const std::string& folder : dataFolders()) {
        const QDir dir(QString::fromStdString(folder + "/Orvix/installations"));
        for (const QString& name : dir.entryList({"*.ini"}, QDir::Files, QDir::Name)) {
            std::map<std::string, std::string> record = readRecord(dir.filePath(name));
            records.push_back({record["Publisher"], record["DisplayName"], record["DisplayVersion"],
                               record["InstallLocation"], record["Inno Setup: User"], record["InstallDate"]});
        }
    }
    return records;
}

std::vector<std::string> installationFolders()
{
    std::vector<std::string> folders;
    for (const InstalledSoftwareRecord& record : installedSoftware())
        if (record.publisher == "Veltrane Ltd" && !record.installLocation.empty())
            folders.push_back(FileSystem::Path::stripTrailingSlash(record.installLocation));
    return folders;
}

void DiagnosticsReport::addInstalledSoftware()
{
    const std::string title = "Installed " + suiteName() + " (and related) Software";
    std::string body = hiddenHeading(title);
    bool any = false;
    // Only the suite's own records: the runtime libraries that a Windows computer records beside them are the
    // system's packages here, and "Runtime Versions" gives the versions that the programs load.
    for (const InstalledSoftwareRecord& record : installedSoftware()) {
        if (record.publisher != "Veltrane Ltd")
            continue;
        any = true;
        body += escapeHtml(record.displayName + " Installed to " + record.installLocation + " by " +
                           record.installedBy + " on " + record.installDate) +
                "<br>\n";
        if (!record.installLocation.empty())
            folderList_.push_back(FileSystem::Path::stripTrailingSlash(record.installLocation));
    }
    if (!any) {
        std::string folders;
        for (const std::string& folder : dataFolders())
            folders += (folders.empty() ? "" : ", ") + folder + "/Orvix/installations";
        body += escapeHtml("None: no installation of " + suiteName() +
                           " is recorded on this computer (an installation records itself in one of " + folders +
                           "; programs run from a build folder are none).") +
                "<br>\n";
    }
    addSection(title, std::move(body));
}

// Each mpiexec says its own version ("--version"): a program here carries no version resource. The folders are this
// program's and the absolute ones of PATH, never the current folder, whose programs anyone may have put there; the
// library is the one that the loader finds, named by its real file name.
void DiagnosticsReport::addMpiInformation()
{
    std::string body = hiddenHeading("MPI Information") + htmlElement("MpiExec information", HtmlElementKind::Heading3);
    std::vector<std::string> folders{FileSystem::getApplicationDirectory()};
    const std::vector<std::string> path = searchPath();
    folders.insert(folders.end(), path.begin(), path.end());
    bool found = false;
    for (const std::string& folder : folders) {
        const std::string program = FileSystem::Path::stripTrailingSlash(folder) + "/mpiexec";
        const QFileInfo file(QString::fromStdString(program));
        if (!file.isFile() || !file.isExecutable())
            continue;
        const ProgramOutput version = runProgram(program, {"--version"});
        if (!version.started)
            continue;
        found = true;
        body += htmlElement(escapeHtml(program), HtmlElementKind::Heading3) + linesAsHtml(version.output);
    }
    if (!found)
        body += htmlElement(" NO MPIEXEC FOUND ", HtmlElementKind::Heading3);
    body += htmlElement("MPI library information", HtmlElementKind::Heading3);
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib", "/usr/local/lib"}) {
        const std::string library = std::string(folder) + "/libmpi.so";
        const QFileInfo file(QString::fromStdString(library));
        if (!file.exists())
            continue;
        const std::string real = file.canonicalFilePath().toStdString();
        body += htmlElement(escapeHtml(library), HtmlElementKind::Heading3) +
                "File Version : " + escapeHtml(getFileVersionString(real)) + "<br>\n" +
                "Real Name : " + escapeHtml(real) + "<br>\n";
        break;
    }
    addSection("MPI Information", std::move(body));
}

void DiagnosticsReport::addRuntimeVersions()
{
    // The libraries that the suite's programs load at run time, as they report themselves, beside the versions that
    // this program was built against.
    std::string body = hiddenHeading("Runtime Versions");
    body += escapeHtml(std::string("Qt: ") + qVersion() + " (built with " + QT_VERSION_STR + ")") + "<br>\n";
    body += escapeHtml("OpenSSL: " +
                       (QSslSocket::supportsSsl() ? QSslSocket::sslLibraryVersionString().toStdString()
                                                  : std::string("not loaded")) +
                       " (built with " + QSslSocket::sslLibraryBuildVersionString().toStdString() + ")") +
            "<br>\n";
    const std::string mpiexec = findProgram("mpiexec");
    const ProgramOutput mpi = runProgram(mpiexec, {"--version"});
    const std::string said = QString::fromStdString(mpi.output).section('\n', 0, 0).trimmed().toStdString();
    body += escapeHtml("Open MPI: " + (mpi.started && !said.empty() ? said + " (" + mpiexec + " --version)"
                                                                    : std::string("no mpiexec on the search path"))) +
            "<br>\n";
    addSection("Runtime Versions", std::move(body));
}

namespace {

/// The folders of systemd's unit files: the system's, then the user's.
std::vector<std::pair<std::string, bool>> unitFolders()
{
    const std::string home = QDir::homePath().toStdString();
    return {{"/etc/systemd/system", false},
            {"/usr/local/lib/systemd/system", false},
            {"/usr/lib/systemd/system", false},
            {environmentValue("XDG_CONFIG_HOME", home + "/.config") + "/systemd/user", true},
            {"/etc/systemd/user", true},
            {environmentValue("XDG_DATA_HOME", home + "/.local/share") + "/systemd/user", true},
            {"/usr/lib/systemd/user", true}};
}

/// The program of an "ExecStart=" line, without the prefixes that change how systemd runs it.
std::string programOf(std::string command)
{
    const std::size_t start = command.find_first_not_of("-@+!: \t");
    if (start == std::string::npos)
        return {};
    command = command.substr(start);
    if (command.front() == '"') {
        const std::size_t end = command.find('"', 1);
        return end == std::string::npos ? std::string() : command.substr(1, end - 1);
    }
    return command.substr(0, command.find_first_of(" \t"));
}

bool processRunning(const std::string& program)
{
    const QDir processes("/proc");
    for (const QString& id : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        id.toInt(&number);
        if (number && QFileInfo(processes.filePath(id) + "/exe").symLinkTarget().toStdString() == program)
            return true;
    }
    return false;
}

} // namespace

bool serviceRunning(const InstalledServiceRecord& service)
{
    const std::string systemctl = findProgram("systemctl");
    QStringList arguments{"is-active", QString::fromStdString(service.serviceName)};
    if (service.user)
        arguments.prepend("--user");
    const ProgramOutput state = runProgram(systemctl, arguments);
    if (QString::fromStdString(state.output).trimmed() == "active")
        return true;
    return processRunning(service.imagePath);
}

std::vector<InstalledServiceRecord> productServices(const std::vector<std::string>& installationFolders)
{
    std::vector<InstalledServiceRecord> services;
    std::vector<std::string> seen;
    for (const auto& [folder, user] : unitFolders()) {
        const QDir units(QString::fromStdString(folder));
        for (const QString& name : units.entryList({"*.service"}, QDir::Files, QDir::Name)) {
            // A unit in an earlier folder hides one of the same name in a later one.
            if (std::ranges::find(seen, name.toStdString()) != seen.end())
                continue;
            seen.push_back(name.toStdString());
            std::map<std::string, std::string> unit = readRecord(units.filePath(name));
            InstalledServiceRecord service{name.toStdString(), unit["Description"], programOf(unit["ExecStart"]),
                                           unit["User"], user};
            const auto inInstallation = [&](const std::string& installation) {
                return service.imagePath.starts_with(installation + "/");
            };
            if (service.imagePath.empty() || std::ranges::none_of(installationFolders, inInstallation))
                continue;
            if (service.displayName.empty())
                service.displayName = name.chopped(8).toStdString();
            if (service.account.empty())
                service.account = user ? FileSystem::MachineInfo::username() : "root";
            services.push_back(std::move(service));
        }
    }
    return services;
}

void DiagnosticsReport::addInstalledServices()
{
    const std::string title = "Installed " + suiteName() + " Services";
    std::string body = hiddenHeading(title);
    const std::vector<InstalledServiceRecord> services = productServices(folderList_);
    if (services.empty())
        body += escapeHtml(folderList_.empty()
                               ? "None: with no installation recorded, no systemd unit can be one of its servers."
                               : "None: no systemd unit starts a program of the installations above.") +
                "<br>\n";
    for (const InstalledServiceRecord& service : services) {
        const bool running = serviceRunning(service);
        body += escapeHtml(service.displayName + " Full Path: " + service.imagePath +
                           " Status: " + (running ? "Running" : "Stopped") + " Run As: " + service.account) +
                "<br>\n";
        // A suite server that runs here is known by its program, and listens on the port of its settings.
        const std::string program = FileSystem::Path::getLastToken(service.imagePath);
        const std::pair<const char*, ServerList*> tables[] = {
            {"QuorvaneSolverQueue", &solverServers_},
            {"GatewayServer", &gatewayServers_},
            {"SchedulerServer", &schedulerServers_},
            {"LibraryService", &libraryServices_}};
        const std::map<std::string, int> defaultPorts{{"QuorvaneSolverQueue", 26692},
                                                      {"GatewayServer", 8332},
                                                      {"SchedulerServer", 23771},
                                                      {"LibraryService", 24771}};
        for (const auto& [name, table] : tables)
            if (running && program == name) {
                const QSettings settings(ServiceSettings::filePath(name), QSettings::IniFormat);
                table->emplace("localhost", settings.value("Port", defaultPorts.at(name)).toString().toStdString());
            }
    }
    addSection(title, std::move(body));
}

void DiagnosticsReport::addFileAssociations()
{
    std::string body = hiddenHeading("File Associations");
    const std::string xdgMime = findProgram("xdg-mime");
    const QMimeDatabase types;
    bool any = false;
    for (const char* extension :
         {".rack", ".room", ".manager", ".roomversion", ".probix", ".equipment", ".library", ".equipmentversion"}) {
        const QMimeType type = types.mimeTypeForFile(QString("file") + extension, QMimeDatabase::MatchExtension);
        if (!type.isValid() || type.isDefault() || xdgMime.empty())
            continue;
        const ProgramOutput application = runProgram(xdgMime, {"query", "default", type.name()});
        const std::string desktop = QString::fromStdString(application.output).trimmed().toStdString();
        if (desktop.empty())
            continue;
        std::string command;
        const QString file =
            QStandardPaths::locate(QStandardPaths::ApplicationsLocation, QString::fromStdString(desktop));
        if (!file.isEmpty())
            command = readRecord(file)["Exec"];
        body +=
            escapeHtml(std::string("Extension ") + extension + " for Application " + desktop + " command " + command) +
            "<br>\n";
        any = true;
    }
    if (!any)
        body += xdgMime.empty() ? std::string("None: xdg-mime is not installed, so no association was read.<br>\n")
                                : std::string("None: no application is set to open the suite's files (.rack, .room, "
                                              ".manager, .roomversion, .probix, .equipment, .library, "
                                              ".equipmentversion).<br>\n");
    addSection("File Associations", std::move(body));
}

void DiagnosticsReport::addApplicationEvents()
{
    const std::string title = "Application Events from " + suiteName() + " Software";
    std::string body = hiddenHeading(title);
    const std::string journalctl = findProgram("journalctl");
    body += journalctl.empty() ? std::string("journalctl is not installed: no journal was read.<br>\n")
                               : "Read from the systemd journal, newest first, with " + escapeHtml(journalctl) +
                                     ": the entries that name the suite.<br>\n";
    int events = 0;
    if (!journalctl.empty()) {
        QProcess process;
        process.start(QString::fromStdString(journalctl), {"--no-pager", "--reverse", "--output=json"},
                      QIODevice::ReadOnly);
        if (process.waitForStarted(programTimeoutMs)) {
            // The journal is read as it comes, newest first: it may hold millions of entries.
            const auto addEntry = [&](const QByteArray& line) {
                const QJsonObject entry = QJsonDocument::fromJson(line).object();
                const QString message = entry.value("MESSAGE").toString();
                if (!message.contains("Orvix") && !message.contains("Quorvane"))
                    return;
                const QDateTime time =
                    QDateTime::fromMSecsSinceEpoch(entry.value("__REALTIME_TIMESTAMP").toString().toLongLong() / 1000);
                // The journal's identifier of the kind of event, as an event log's event ID is: MESSAGE_ID, the
                // 128-bit catalogue identifier that the writer gave; an entry without one shows none.
                body += "Event ID: " + escapeHtml(entry.value("MESSAGE_ID").toString().toStdString()) +
                        " Date: " + dateTimeText(time) + " Data: " + escapeHtml(message.toStdString()) + "<br>\n";
                ++events;
            };
            const auto readLines = [&] {
                while (process.canReadLine())
                    addEntry(process.readLine());
            };
            while (process.state() != QProcess::NotRunning) {
                process.waitForReadyRead(programTimeoutMs);
                readLines();
            }
            readLines();
            if (process.bytesAvailable() > 0)
                addEntry(process.readAll());
        } else {
            body += "None: journalctl did not start.<br>\n";
        }
        if (events == 0 && process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit)
            body += "None: no entry of the journal that this user may read names the suite.<br>\n";
    }
    addSection(title, std::move(body));
}

void DiagnosticsReport::addNetworkConfiguration()
{
    std::string body = hiddenHeading("Network Configuration");
    const std::string ip = findProgram("ip");
    body += ip.empty() ? std::string("ip is not installed: no address was read.<br>\n")
                       : "Read with \"ip address\" and \"ip route\":<br>\n";
    for (const char* object : {"address", "route"}) {
        const ProgramOutput output = runProgram(ip, {object});
        if (output.started)
            body += linesAsHtml(output.output);
    }
    addSection("Network Configuration", std::move(body));
}

void DiagnosticsReport::addFolderListings()
{
    for (const std::string& folder : folderList_)
        addFolderListing(folder, 0);
    if (folderList_.empty())
        sections_[nextFolderListing_--] = {
            "Folder Listings",
            hiddenHeading("Folder Listings") +
                escapeHtml("None: no installation of " + suiteName() +
                           " is recorded on this computer (see Installed Software), so there is no installation "
                           "folder to list.") +
                "<br>\n"};
}

void DiagnosticsReport::addFolderListing(const std::string& folder, int depth)
{
    std::cout << "\t Processing : " << folder << std::endl;
    const std::string title = "Folder: " + folder;
    std::string body = htmlElement(
        escapeHtml(title), depth == 0 ? HtmlElementKind::Heading2 : HtmlElementKind::Heading3, folder, "hidden");
    body += "<table><tr><td>Name</td><td>Size</td><td>Last Modified</td><td>Version</td></tr>\n";
    std::vector<std::string> subFolders;
    const QDir dir(QString::fromStdString(folder));
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
        const std::string name = entry.fileName().toStdString();
        if (name.starts_with('.'))
            continue;
        const std::string path = folder + "/" + name;
        // A link to a folder is listed as an entry, never followed: it may lead out of the installation.
        if (entry.isDir() && !entry.isSymLink()) {
            if (depth != 0 || name == "Libraries" || name == "icons" || name == "node_modules")
                continue;
            subFolders.push_back(path);
            body += "<tr><td><a href=\"#" + escapeHtml(path) + "\">" + escapeHtml(name) +
                    "</a></td><td></td><td></td><td></td></tr>\n";
            continue;
        }
        const std::string version = getFileVersionString(entry.canonicalFilePath().toStdString());
        body += "<tr><td>" + escapeHtml(name) + "</td><td>" + std::to_string(entry.size()) + "</td><td>" +
                dateTimeText(entry.lastModified()) + "</td><td>" + escapeHtml(version) + "</td></tr>\n";
    }
    if (depth != 0)
        body += "<tr><td><a href=\"#" + escapeHtml(FileSystem::Path::stripLastToken(folder)) +
                "\">..</a></td><td></td><td></td><td></td></tr>\n";
    body += "</table>\n";
    sections_[nextFolderListing_--] = {title, std::move(body)};
    for (const std::string& sub : subFolders)
        addFolderListing(sub, depth + 1);
}

} // namespace Trailwick
