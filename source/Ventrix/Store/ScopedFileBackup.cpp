#include "Ventrix/Store/ScopedFileBackup.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"

#include <stdexcept>

namespace Ventrix {

namespace File = FileSystem::File;
namespace Path = FileSystem::Path;

ScopedFileBackup::ScopedFileBackup(std::string path) : path_(std::move(path))
{
    if (!File::exists(path_) || File::isDirectory(path_))
        return;
    const std::string name = Path::getLastToken(path_);
    backupPath_ = path_.substr(0, path_.size() - name.size()) + '_' + name;
    // A backup that an earlier run left behind is older than the file, and must not come back in its place.
    if (!File::replace(path_, backupPath_))
        throw std::runtime_error("Failed to back up file: " + path_ + "\n");
}

ScopedFileBackup::~ScopedFileBackup()
{
    if (!backupPath_.empty() && !File::exists(path_))
        File::rename(backupPath_, path_);
}

} // namespace Ventrix
