#include "Foundation/Zip/InputFile.h"

#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Zip/ZipStream.h"

namespace FileSystem {

namespace {

bool beginsLikeArchive(std::istream& file)
{
    constexpr std::string_view signature = "PK\3\4";
    const CustomStreams::StreamMark start(file);
    std::string found(signature.size(), '\0');
    file.read(found.data(), signature.size());
    start.rewind();
    return found == signature;
}

} // namespace

InputFile::InputFile(const std::string& path) : std::istream(nullptr), source_(std::make_unique<KvifstreamBinary>(path))
{
    // A damaged archive must fail here: read as a plain file, it would pass for an old one without a header.
    zipped_ = beginsLikeArchive(*source_);
    if (zipped_)
        source_ = std::make_unique<ZipStream>(path, ZipStream::Mode::Read);
    imbue(std::locale::classic());
    rdbuf(source_->rdbuf());
    if (source_->fail())
        setstate(std::ios::failbit);
}

InputFile::~InputFile() = default;

} // namespace FileSystem
