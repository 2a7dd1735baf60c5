#pragma once

namespace Trailwick {

/// What a report run includes beyond this computer's sections.
struct ReportOptions {
    bool serverReports = true;       ///< fetch and keep the reports of other computers' servers
    bool scanNetwork = false;        ///< look for servers on the network while building the topology
    bool eventLogs = true;           ///< put the journal into the archive
    bool folderListing = true;       ///< list the installation folders at the end of the machine sections
    bool onlyCurrentVersion = false; ///< the topology skips installations of other releases

    bool operator==(const ReportOptions&) const = default;
};

} // namespace Trailwick
