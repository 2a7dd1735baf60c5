#include "Foundation/FileSystem/Environment.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Strings.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace FileSystem {

namespace {

constexpr std::string_view suitePrefix = "KV_";

struct ProcessStart {
    std::vector<std::string> arguments;
    std::string directory;
};

const ProcessStart& processStart()
{
    static const ProcessStart start = [] {
        ProcessStart found{.directory = OSPaths::getCurrentDirectory()};
        std::ifstream commandLine("/proc/self/cmdline");
        for (std::string argument; std::getline(commandLine, argument, '\0');)
            found.arguments.push_back(argument);
        return found;
    }();
    return start;
}

} // namespace

bool hasEnvironmentVariable(const std::string& name)
{
    return std::getenv(name.c_str()) != nullptr ||
           (name.starts_with(suitePrefix) && hasEnvironmentVariable(name.substr(suitePrefix.size())));
}

std::optional<std::string> getOptionalEnvironmentVariable(const std::string& name)
{
    if (const char* value = std::getenv(name.c_str()); value && *value)
        return value;
    if (name.starts_with(suitePrefix))
        return getOptionalEnvironmentVariable(name.substr(suitePrefix.size()));
    return std::nullopt;
}

std::string getEnvironmentVariable(const std::string& name, const std::string& defaultValue)
{
    return getOptionalEnvironmentVariable(name).value_or(defaultValue);
}

bool setEnvironmentVariable(const std::string& name, const std::string& value)
{
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

const std::vector<std::string>& getArguments()
{
    return processStart().arguments;
}

std::vector<std::string> getArguments(int argc, const char* const* argv)
{
    processStart();
    return {argv, argv + argc};
}

std::string getApplicationPath()
{
    std::string path = File::getFinalPath("/proc/self/exe");
    return path.empty() && !getArguments().empty() ? fromNativePath(getArguments().front()) : path;
}

std::string getApplicationDirectory()
{
    const std::string program = getApplicationPath();
    const std::string& startDirectory = processStart().directory;
    if (const std::string directory = Path::stripLastToken(program); !directory.empty())
        return Path::makePathAbsolute(directory, startDirectory);

    if (!File::exists(Path::join(startDirectory, program)))
        for (const std::string& directory : split(getEnvironmentVariable("PATH"), ':'))
            if (File::exists(Path::join(directory, program)))
                return directory;
    return startDirectory;
}

std::string getConfigurationFolder()
{
    if (const auto folder = getEnvironmentVariable("XDG_CONFIG_HOME", ""); !folder.empty())
        return folder;
    const passwd* user = getpwuid(geteuid());
    return getEnvironmentVariable("HOME", user ? user->pw_dir : "") + "/.config";
}

} // namespace FileSystem
