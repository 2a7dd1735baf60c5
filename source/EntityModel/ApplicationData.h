#pragma once

#include <string>

/// Where the suite runs from.
namespace RuntimeEnvironment {
/// The folder of the programs, which holds "config".
std::string installPath();
/// KV_ORVIX_DEV_ROOT: a tree that keeps each tool's definitions in "source/<tool>/config". Usually empty.
std::string devRoot();
/// Whether there is such a tree and KV_ORVIX_DEV_STUDIO is set.
bool inDevStudio();
} // namespace RuntimeEnvironment

namespace EntityModel {

struct InstallationSettings {
    std::string settingsSuiteName; ///< the suite's folder in the user's configuration folder
    std::string versionId;         ///< "1.0"

    static const InstallationSettings& current();
};

/// The user's folders and files. None is made here.
namespace ApplicationData {
/// "~/.config/Orvix", or the same under XDG_CONFIG_HOME.
std::string getApplicationFolder(const InstallationSettings& settings = InstallationSettings::current());
/// Its sub-folder for this release, which holds the files below.
std::string getVersionFolder();
std::string getUserPreferenceFile(const std::string& program);
std::string getSuitePreferenceFile();
/// The attributes that the user gives entity types (see `GenericAttributeManager`): "<name>UserDefinedAttributes.xml"
/// of the version folder; the suite's own is that of an empty name.
std::string getUserDefinedAttributesFile(const std::string& name);
std::string getServerListFile(const std::string& serverType, const std::string& service);
/// The names that the user gave the iButton loggers, by serial.
std::string getIButtonSerialMapFile();
/// The solver queues that the user gave the scheduler server: "SchedulerSuitePreferences.xml" of the version folder.
std::string getSchedulerSuitePreferencesFile();
/// "$XDG_DATA_HOME/Orvix/ModelStore", or the same under "~/.local/share": the model store's cache when the user chose
/// none.
std::string getDefaultModelStoreDownloadFolder();
/// "$XDG_DATA_HOME/Orvix/Logs/<name>.log", or the same under "~/.local/share"; the folder is made when `create`.
std::string getServiceLogFile(const std::string& name, bool create);
} // namespace ApplicationData

} // namespace EntityModel
