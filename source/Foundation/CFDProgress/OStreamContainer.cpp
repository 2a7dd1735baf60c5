#include "Foundation/CFDProgress/OStreamContainer.h"

#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/Retry.h"

#include <ext/stdio_filebuf.h>

#include <fcntl.h>
#include <unistd.h>

namespace CFDProgress {

FileOStreamContainer::~FileOStreamContainer()
{
    close();
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

std::ostream* FileOStreamContainer::open()
{
    if (descriptor_ < 0) {
        constexpr int openTries = 10;
        const std::string nativePath = FileSystem::toNativePath(path_);
        const auto tryToOpen = [&] {
            descriptor_ = ::open(nativePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                                 0666);
            return descriptor_ >= 0;
        };
        if (!FileSystem::retry(openTries, retryDelay_, tryToOpen))
            return nullptr;
    }
    const int batch = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    if (batch < 0)
        return nullptr;
    buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(batch, std::ios::out | std::ios::app | std::ios::binary);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
    return stream_.get();
}

void FileOStreamContainer::close()
{
    if (stream_)
        stream_->flush();
    stream_.reset();
    buffer_.reset(); // closes the batch's descriptor
}

} // namespace CFDProgress
