#include "Foundation/FileSystem/DeleteFileOnDestruction.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"

namespace FileSystem {

DeleteFileOnDestruction::~DeleteFileOnDestruction()
{
    if (!armed_)
        return;
    try {
        if (File::isDirectory(path_))
            Directory::remove(path_, true);
        else
            File::remove(path_);
    } catch (...) { // a file left behind is no reason to end the program
    }
}

} // namespace FileSystem
