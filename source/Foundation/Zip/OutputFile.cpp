#include "Foundation/Zip/OutputFile.h"

#include "Foundation/FileSystem/AsideFile.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/SavedTogether.h"
#include "Foundation/FileSystem/WriteFailure.h"
#include "Foundation/Machine/MemoryShortage.h"
#include "Foundation/Zip/ZipStream.h"

#include <cerrno>
#include <fstream>
#include <new>
#include <stdexcept>
#include <utility>

namespace FileSystem {

namespace {

/// A file's buffer that keeps the reason of the first write that the system refused: the stream keeps only that one
/// failed, and a later call may have changed errno by the time the file is committed.
class ReasonKeepingFile final : public std::filebuf {
public:
    int error() const { return error_; }
    void keep(int error)
    {
        if (error_ == 0)
            error_ = error;
    }

protected:
    int_type overflow(int_type c) override
    {
        errno = 0;
        const int_type result = std::filebuf::overflow(c);
        if (traits_type::eq_int_type(result, traits_type::eof()))
            keep(errno);
        return result;
    }
    std::streamsize xsputn(const char_type* text, std::streamsize count) override
    {
        errno = 0;
        const std::streamsize written = std::filebuf::xsputn(text, count);
        if (written < count)
            keep(errno);
        return written;
    }
    int sync() override
    {
        errno = 0;
        const int result = std::filebuf::sync();
        if (result != 0)
            keep(errno);
        return result;
    }

private:
    int error_ = 0;
};

} // namespace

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
    } else if (auto file = std::make_unique<ReasonKeepingFile>(); file->open(aside_->path(), std::ios::out)) {
        buffer_ = std::move(file);
    }
    rdbuf(buffer_.get());
}

OutputFile::~OutputFile() = default;

/// Whether all that was written is in the file, which nothing more can be written to.
bool OutputFile::finishWriting()
{
    const bool written = !fail();
    rdbuf(nullptr);
    auto* const file = form_ == Form::Plain ? static_cast<ReasonKeepingFile*>(buffer_.get()) : nullptr;
    return written && (!file || file->close());
}

bool OutputFile::failed()
{
    auto* const file = form_ == Form::Plain ? static_cast<ReasonKeepingFile*>(buffer_.get()) : nullptr;
    error_ = file && file->error() != 0 ? file->error() : errno;
    // The stream takes a failed request for memory for a failed write: it is neither the disk's fault nor the file's.
    if (failedRequests() != failedRequestsAtStart_ || error_ == ENOMEM)
        throw std::bad_alloc();
    return false;
}

bool OutputFile::tryCommit()
{
    errno = 0;
    const bool written = std::exchange(prepared_, false) || finishWriting();
    // A file saved together with others waits aside on the disk, whole, for the rename of them all. A zipped file,
    // which the archive writes aside by itself, takes its place at once.
    if (SavedTogether* group = form_ == Form::Plain ? SavedTogether::takingFilesOf(aside_->destination()) : nullptr;
        group && written) {
        std::string kept = aside_->keepAside();
        if (kept.empty())
            return failed();
        group->add(kept, aside_->destination());
        writtenPath_ = std::move(kept);
        return true;
    }
    const bool committed =
        written &&
        (form_ == Form::Plain ? aside_->commit()
                              : writeZippedFile(path_, std::move(static_cast<std::stringbuf&>(*buffer_)).str()));
    return committed || failed();
}

void OutputFile::commit()
{
    if (!tryCommit())
        throw std::runtime_error(failureText());
}

void OutputFile::prepare()
{
    if (form_ == Form::Zipped) // made whole by its commit
        return;
    errno = 0;
    prepared_ = finishWriting() && File::sync(aside_->path());
    if (!prepared_ && !failed())
        throw std::runtime_error(failureText());
}

std::string OutputFile::failureText() const
{
    return "Failed to write file " + path_ + "!" + (error_ != 0 ? ' ' + writeFailureReason(error_) : std::string()) +
           '\n';
}

std::string OutputFile::failureReason() const
{
    return writeFailureReason(error_);
}

} // namespace FileSystem
