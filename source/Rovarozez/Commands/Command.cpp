#include "Rovarozez/Commands/Command.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Zip/OutputFile.h"
#include "HPCServices/SettingsFile.h"
#include "Rovarozez/Commands/Download.h"

#include <filesystem>

namespace CommandProcessor {

using namespace FileSystem;

bool Command::boolOption(const char* key, bool absent) const
{
    return options_.contains(key) ? options_[key].toBool() : absent;
}

int Command::intOption(const char* key, int absent) const
{
    return options_.contains(key) ? options_[key].toInt() : absent;
}

std::string Command::fileOption(const char* key, CommandResult* result) const
{
    const std::string text = textOption(key);
    if (text.empty() || File::exists(text))
        return toNativePath(text);
    if (isRemote(text)) {
        CommandResult unheard;
        return downloadFile(text, result ? *result : unheard);
    }
    return toNativePath(Path::isAbsolutePath(text) ? text : Path::join(commandFileFolder, text));
}

// Three refusals are added to a plain download, each a failed download: an address whose last part is no plain file
// name ("..", a name with a separator in it, or none) would write outside the command file's folder, or onto it; the
// command file itself is never written over; and a file that cannot be written is said so, where a command that went
// on would read an earlier file of that name as if it were the download. The path given back after a failure names
// the address without its password, as every text shown of it does.
std::string Command::downloadFile(const std::string& address, CommandResult& result) const
{
    result.addMessage("Downloading file from " + withoutPassword(address));
    try {
        const std::string name = remoteFileName(address);
        if (!HPCServices::isPlainName(name))
            throw std::runtime_error("The address does not end in a file name.");
        const std::string target = toNativePath(Path::join(commandFileFolder, name));
        if (isOwnCommandFile(target))
            throw std::runtime_error("It would be saved over this command file, " + displayPath(target) + ".");
        const std::string content = download(address);
        result.addMessage("Save downloaded file to " + displayPath(target));
        OutputFile file(target);
        file << content;
        file.commit();
        return target;
    } catch (const std::runtime_error& error) {
        result.addError(std::string("Failed to download. ") + error.what());
        return toNativePath(withoutPassword(address));
    }
}

bool Command::isOwnCommandFile(const std::string& path) const
{
    if (commandFile.empty() || path.empty())
        return false;
    std::error_code failed;
    return std::filesystem::equivalent(std::filesystem::path(path), std::filesystem::path(commandFile), failed);
}

std::string Command::ownCommandFileError(const std::string& path, const char* key) const
{
    return "The output file " + displayPath(path) + " is this command file: give \"" + key + "\" another name";
}

bool Command::writesOverCommandFile(const std::string& path, const char* key, CommandResult& result) const
{
    return isOwnCommandFile(path) && !result.fail(ownCommandFileError(path, key));
}

std::string Command::displayPath(const std::string& path) const
{
    return testing ? Path::getLastToken(path) : path;
}

} // namespace CommandProcessor
