#include "Foundation/Streams/FileStreams.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/Path.h"

#include <iterator>

namespace FileSystem {

Kvofstream::Kvofstream(const std::string& path, std::ios::openmode mode)
{
    imbue(std::locale::classic());
    open(toNativePath(path), mode);
}

bool Kvofstream::close()
{
    if (is_open())
        std::ofstream::close();
    return isGood();
}

Kvifstream::Kvifstream(const std::string& path, std::ios::openmode mode)
{
    imbue(std::locale::classic());
    if (Directory::exists(path)) // the system would open it, and fail only the first read
        setstate(std::ios::failbit);
    else
        open(toNativePath(path), mode);
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    KvifstreamBinary file(path);
    if (!file)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace FileSystem
