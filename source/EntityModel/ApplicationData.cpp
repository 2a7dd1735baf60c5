#include "EntityModel/ApplicationData.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/Text/Version.h"

#include <fmt/core.h>

#include <filesystem>

#include <pwd.h>
#include <unistd.h>

std::string RuntimeEnvironment::installPath()
{
    return FileSystem::getApplicationDirectory();
}

std::string RuntimeEnvironment::devRoot()
{
    return FileSystem::getEnvironmentVariable("KV_ORVIX_DEV_ROOT");
}

bool RuntimeEnvironment::inDevStudio()
{
    return !devRoot().empty() && FileSystem::hasEnvironmentVariable("KV_ORVIX_DEV_STUDIO");
}

namespace EntityModel {

const InstallationSettings& InstallationSettings::current()
{
    const auto& version = Utilities::programVersion().parts;
    static const InstallationSettings settings{"Orvix", fmt::format("{}.{}", version[0], version[1])};
    return settings;
}

namespace ApplicationData {

std::string getApplicationFolder(const InstallationSettings& settings)
{
    return FileSystem::getConfigurationFolder() + '/' + settings.settingsSuiteName;
}

std::string getVersionFolder()
{
    return getApplicationFolder() + '/' + InstallationSettings::current().versionId;
}

std::string getUserPreferenceFile(const std::string& program)
{
    return fmt::format("{}/{}User.xml", getVersionFolder(), program);
}

std::string getSuitePreferenceFile()
{
    return getVersionFolder() + "/Suite.xml";
}

std::string getUserDefinedAttributesFile(const std::string& name)
{
    return fmt::format("{}/{}UserDefinedAttributes.xml", getVersionFolder(), name);
}

std::string getSchedulerSuitePreferencesFile()
{
    return getVersionFolder() + "/SchedulerSuitePreferences.xml";
}

std::string getServerListFile(const std::string& serverType, const std::string& service)
{
    return fmt::format("{}/{}{}List.csv", getVersionFolder(), serverType, service);
}

std::string getIButtonSerialMapFile()
{
    return getVersionFolder() + "/iButtonSerialMap.csv";
}

namespace {

std::string dataFolder()
{
    std::string data = FileSystem::getEnvironmentVariable("XDG_DATA_HOME", "");
    if (data.empty()) {
        const passwd* user = getpwuid(geteuid());
        data = FileSystem::getEnvironmentVariable("HOME", user ? user->pw_dir : "") + "/.local/share";
    }
    return data + '/' + InstallationSettings::current().settingsSuiteName;
}

} // namespace

std::string getDefaultModelStoreDownloadFolder()
{
    return dataFolder() + "/ModelStore";
}

std::string getServiceLogFile(const std::string& name, bool create)
{
    const std::string folder = dataFolder() + "/Logs";
    if (create) {
        std::error_code failed; // then the log cannot be opened, which its writer reports
        std::filesystem::create_directories(folder, failed);
    }
    return folder + '/' + name + ".log";
}

} // namespace ApplicationData

} // namespace EntityModel
