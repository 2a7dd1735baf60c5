#pragma once

#include "Trailwick/ReportOptions.h"

#include <QString>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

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

/// The program of that name in an absolute folder of PATH, never in the current one; empty when there is none.
std::string findProgram(const std::string& name);

/// Produces the diagnostics report of this computer. Every step announces itself; a step that fails is reported and
/// the run goes on.
class DiagnosticsReport {
public:
    DiagnosticsReport() = default;
    virtual ~DiagnosticsReport() = default;

    void setMessageInterface(MessageInterface* messages) { messages_ = messages; }
    ReportOptions& options() { return options_; }

    /// Writes the HTML report. False, with the reason in `error`, when the file was not written whole.
    bool generateReport(const std::string& path, std::string& error);

    /// Packs the report, the topology, the suite's logs and the journal into a zip that replaces any old one whole.
    /// The packed report and topology are removed only after a good close. False, with the reason, otherwise.
    bool createArchive(const std::string& path, std::string& error);

    /// To the message interface, if any, and always to standard output.
    void addMessage(const std::string& line);

    void addMachineDetails(std::ostream& stream);
    void addMachineDetailsSection(const std::string& label, std::ostream* stream);
    void addScreenDetails();
    void addSecuritySettings();
    void addEnvironmentVariables();
    void addDiskSpace();
    void addInstalledSoftware();
    void addMpiInformation();
    void addDotNetVersion();
    /// The systemd services whose program lies in an installation folder.
    void addInstalledServices();
    void addFileAssociations();
    /// The journal's entries whose message names the suite, newest first.
    void addApplicationEvents();
    void addNetworkConfiguration();
    void addFolderListings();
    void addFolderListing(const std::string& folder, int depth);

    const std::map<int, ReportSection>& sections() const { return sections_; }
    const std::vector<std::string>& folderList() const { return folderList_; }

private:
    void addFolderToArchive(FileSystem::ZipArchive& archive, const std::string& folder, const std::string& entryFolder,
                            bool includeSubFolders);
    void runGuardedStep(const std::string& label, const std::function<void()>& step, std::ostream* stream = nullptr);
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
};

} // namespace Trailwick
