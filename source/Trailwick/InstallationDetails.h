#pragma once

#include <string>
#include <vector>

/// What of the suite is installed on this computer: the records that installations leave in the data folders, and
/// the systemd units whose program lies in an installation folder.
namespace Trailwick {

struct InstalledSoftwareRecord {
    std::string publisher;
    std::string displayName;
    std::string displayVersion;
    std::string installLocation;
    std::string installedBy;
    std::string installDate;
};

struct InstalledServiceRecord {
    std::string serviceName; ///< the unit
    std::string displayName;
    std::string imagePath; ///< the program
    std::string account;
    bool user = false; ///< a unit of the user's manager
};

/// `$XDG_DATA_HOME`, then `$XDG_DATA_DIRS`, each "Orvix/installations/*.ini", by name; every publisher's. Read afresh
/// at each call, so that a window's Regenerate sees an installation made since the last one.
std::vector<InstalledSoftwareRecord> installedSoftware();
/// The units of the system and of the user whose program lies in one of the folders; an earlier folder's unit hides a
/// later one of the same name. A unit is known by its program, not by a prefix of its name: the name is whatever the
/// administrator gave it, the program is the installation's own.
std::vector<InstalledServiceRecord> productServices(const std::vector<std::string>& installationFolders);
/// Every installation folder of the suite's publisher, without its trailing "/".
std::vector<std::string> installationFolders();
bool serviceRunning(const InstalledServiceRecord& service);

} // namespace Trailwick
