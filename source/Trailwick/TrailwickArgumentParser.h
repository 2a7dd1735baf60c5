#pragma once

#include "Foundation/FileSystem/CommandLineArgumentParser.h"
#include "Trailwick/ReportOptions.h"

#include <string>
#include <vector>

namespace Trailwick {

/// What the command line asks of a run. Empty file names were not given.
struct TrailwickOptions {
    ReportOptions reportOptions;
    std::string archiveFile;
    std::string reportFile;
    std::string topologyFile;
    bool gui = false;
    /// The names that `deriveFromArchive` gave, which the command line did not.
    std::vector<std::string> derivedFiles;

    /// The report and topology that an archive holds lie beside it, unless they were named.
    void deriveFromArchive();
};

/// Trailwick's thirteen options. Server reports are off on the command line unless "-serverreports" asks for them;
/// the last of repeated or opposite switches decides.
class TrailwickArgumentParser : public FileSystem::CommandLineArgumentParser {
public:
    TrailwickArgumentParser();

    TrailwickOptions& options() { return options_; }

private:
    TrailwickOptions options_;
};

} // namespace Trailwick
