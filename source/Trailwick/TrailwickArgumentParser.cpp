#include "Trailwick/TrailwickArgumentParser.h"

#include "Foundation/FileSystem/Path.h"

#include <functional>
#include <iostream>
#include <stdexcept>

namespace Trailwick {

namespace {

using FileSystem::ArgumentIterator;
using FileSystem::ArgumentList;

/// One option: a switch stores its constant, a value option the argument after it.
class OptionHandler final : public FileSystem::ArgumentHandlers::ArgumentHandlerBase {
public:
    using Read = std::function<void(ArgumentIterator&, ArgumentIterator)>;

    OptionHandler(const std::string& flag, std::string help, Read read, std::function<bool()> isSet)
        : ArgumentHandlerBase(FileSystem::CommandLineArgumentParser::createFlagsList(flag), std::move(help),
                              FileSystem::CommandLineArgumentLevel::Advanced),
          read_(std::move(read)), isSet_(std::move(isSet))
    {
    }

    void processValues(ArgumentIterator& position, ArgumentIterator end) const override
    {
        const std::string flag = *position++;
        try {
            read_(position, end);
        } catch (const std::exception& error) {
            throw std::runtime_error("Failure to process " + flag + " : " + error.what());
        } catch (...) {
            throw std::runtime_error("Failure to process " + flag + " : Unhandled Exception");
        }
    }

    void generateValues(ArgumentList& out) const override { out.push_back(mainFlag()); }
    bool isSet() const override { return isSet_(); }

private:
    Read read_;
    std::function<bool()> isSet_;
};

} // namespace

void TrailwickOptions::deriveFromArchive()
{
    if (archiveFile.empty())
        return;
    const std::string stem = FileSystem::Path::stripExtension(archiveFile);
    if (reportFile.empty())
        derivedFiles.push_back(reportFile = stem + ".html");
    if (topologyFile.empty())
        derivedFiles.push_back(topologyFile = stem + ".xml");
}

// Every option of Trailwick is one for its users: "-help" lists them all. The event logs of this system are its
// journals, and the help of "-eventlogs" and "-no-eventlogs" calls them so. Every other help text is the program's
// own, as it has always stood, "topoology" included: scripts and users' notes quote them.
TrailwickArgumentParser::TrailwickArgumentParser()
    : CommandLineArgumentParser(&std::cout, FileSystem::CommandLineArgumentLevel::Advanced)
{
    options_.reportOptions.serverReports = false;
    const auto value = [&](const char* flag, const char* help, std::string& field) {
        addHandler(std::make_unique<OptionHandler>(
            flag, help,
            [&field](ArgumentIterator& position, ArgumentIterator end) {
                field = extractArgument(position, end, "Failed to extract Value");
            },
            [&field] { return !field.empty(); }));
    };
    const auto flag = [&](const char* name, const char* help, bool& field, bool stored) {
        addHandler(std::make_unique<OptionHandler>(
            name, help, [&field, stored](ArgumentIterator&, ArgumentIterator) { field = stored; },
            [&field, stored] { return field == stored; }));
    };
    ReportOptions& report = options_.reportOptions;
    value("-archive", "Archive to be created", options_.archiveFile);
    value("-report", "Report file to be created", options_.reportFile);
    value("-topology", "Generate topoology File", options_.topologyFile);
    flag("-gui", "Launch with GUI", options_.gui, true);
    flag("-scannetwork", "Include a network scan", report.scanNetwork, true);
    flag("-no-scannetwork", "Exclude a network scan", report.scanNetwork, false);
    flag("-serverreports", "Include server reports", report.serverReports, true);
    flag("-no-serverreports", "Exclude server reports", report.serverReports, false);
    flag("-eventlogs", "Include the system journal", report.eventLogs, true);
    flag("-no-eventlogs", "Exclude the system journal", report.eventLogs, false);
    flag("-folderListing", "Include Folder Listing", report.folderListing, true);
    flag("-no-folderListing", "Exclude Folder Listing", report.folderListing, false);
    flag("-onlyCurrentVersion", "Only Current Version", report.onlyCurrentVersion, true);
}

} // namespace Trailwick
