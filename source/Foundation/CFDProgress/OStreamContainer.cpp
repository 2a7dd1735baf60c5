#include "Foundation/CFDProgress/OStreamContainer.h"

#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/Retry.h"

namespace CFDProgress {

std::ostream* FileOStreamContainer::open()
{
    constexpr int openTries = 10;
    const std::string nativePath = FileSystem::toNativePath(path_);
    const auto tryToOpen = [&] {
        file_.open(nativePath, std::ios::binary | mode_);
        return file_.good();
    };
    if (!FileSystem::retry(openTries, retryDelay_, tryToOpen))
        return nullptr;
    mode_ = std::ios::app;
    return &file_;
}

} // namespace CFDProgress
