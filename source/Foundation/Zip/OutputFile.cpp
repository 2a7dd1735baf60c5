#include "Foundation/Zip/OutputFile.h"

#include "Foundation/FileSystem/AsideFile.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Machine/MemoryShortage.h"
#include "Foundation/Zip/ZipStream.h"

#include <cerrno>
#include <fstream>
#include <new>
#include <stdexcept>

namespace FileSystem {

OutputFile::OutputFile(const std::string& path, Form form)
    : std::ostream(nullptr), path_(path), form_(form), failedRequestsAtStart_(failedRequests()),
      aside_(std::make_unique<AsideFile>(File::isLink(path) ? File::getFinalPath(path) : path))
{
    imbue(std::locale::classic());
    if (aside_->path().empty())
        return; // a stream without a buffer is failed

    if (form == Form::Zipped) {
        aside_.reset(); // the archive writes aside by itself
        buffer_ = std::make_unique<std::stringbuf>(std::ios::out);
    } else if (auto file = std::make_unique<std::filebuf>(); file->open(aside_->path(), std::ios::out)) {
        buffer_ = std::move(file);
    }
    rdbuf(buffer_.get());
}

OutputFile::~OutputFile() = default;

bool OutputFile::tryCommit()
{
    errno = 0;
    const bool written = !fail();
    rdbuf(nullptr); // nothing more can be written, or committed
    const bool committed =
        written &&
        (form_ == Form::Zipped ? writeZippedFile(path_, std::move(static_cast<std::stringbuf&>(*buffer_)).str())
                               : static_cast<std::filebuf&>(*buffer_).close() && aside_->commit());
    // The stream takes a failed request for memory for a failed write: it is neither the disk's fault nor the file's.
    if (!committed && (failedRequests() != failedRequestsAtStart_ || errno == ENOMEM))
        throw std::bad_alloc();
    return committed;
}

void OutputFile::commit()
{
    if (!tryCommit())
        throw std::runtime_error("Failed to write file " + path_ + "!\n");
}

} // namespace FileSystem
