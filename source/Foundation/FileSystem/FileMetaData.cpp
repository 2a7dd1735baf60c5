#include "Foundation/FileSystem/FileMetaData.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"

namespace FileSystem {

FileMetaData::FileMetaData(const std::string& path)
{
    constexpr std::string_view marker = ".so.";
    const std::string name = Path::getLastToken(File::getFinalPath(path));
    if (const std::size_t position = name.find(marker); position != name.npos)
        version_ = Utilities::Version<4, int>::parse(name.substr(position + marker.size()));
}

} // namespace FileSystem
