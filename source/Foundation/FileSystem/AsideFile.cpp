#include "Foundation/FileSystem/AsideFile.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"

#include <fmt/core.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace FileSystem {

AsideFile::AsideFile(const std::string& destination) : destination_(toNativePath(destination))
{
    // A device or a directory must not be renamed over.
    struct stat status;
    if (destination_.empty() || (stat(destination_.c_str(), &status) == 0 && !S_ISREG(status.st_mode)))
        return;

    // Ranks on several machines may share the folder, so the process id would not make the name unique.
    std::uint64_t tag = 0;
    if (getrandom(&tag, sizeof tag, 0) != sizeof tag)
        return;
    std::string path = Path::join(Path::stripLastToken(destination_), fmt::format(".{:016x}.partial", tag));
    if (File::create(path, true))
        path_ = std::move(path);
}

AsideFile::~AsideFile()
{
    File::remove(path_);
}

bool AsideFile::commit()
{
    if (path_.empty())
        return false;
    if (struct stat old; stat(destination_.c_str(), &old) == 0)
        chmod(path_.c_str(), (old.st_mode & ACCESSPERMS) | S_IWUSR);
    // Else a power cut could leave the rename without the contents: an empty file in place of the user's.
    if (!File::sync(path_) || !File::replace(path_, destination_))
        return false;
    path_.clear();
    File::syncFolderOf(destination_); // the new file is in place whether or not this lasts
    return true;
}

} // namespace FileSystem
