#include "EntityModel/ApplicationData.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/Text/Version.h"

#include <fmt/core.h>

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

std::string getServerListFile(const std::string& serverType, const std::string& service)
{
    return fmt::format("{}/{}{}List.csv", getVersionFolder(), serverType, service);
}

std::string getDefaultModelStoreDownloadFolder()
{
    std::string data = FileSystem::getEnvironmentVariable("XDG_DATA_HOME", "");
    if (data.empty()) {
        const passwd* user = getpwuid(geteuid());
        data = FileSystem::getEnvironmentVariable("HOME", user ? user->pw_dir : "") + "/.local/share";
    }
    return data + '/' + InstallationSettings::current().settingsSuiteName + "/ModelStore";
}

} // namespace ApplicationData

} // namespace EntityModel
