#include "Foundation/CFDProgress/ProgressReader.h"

#include "Foundation/Streams/FileStreams.h"

#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace CFDProgress {

using Tools::Progress::ProgressInfo;

std::vector<ProgressInfo> ProgressReader::feed(std::string_view bytes)
{
    pending_ += bytes;
    if (!records_) {
        const auto lineEnd = pending_.find('\n');
        if (lineEnd == pending_.npos)
            return {};
        records_ = ProgressRecords::fromHeaderLine(std::string_view(pending_).substr(0, lineEnd + 1));
        pending_.erase(0, lineEnd + 1);
    }

    std::vector<ProgressInfo> complete;
    std::istringstream input(pending_);
    std::size_t consumed = 0;
    while (auto record = records_->decode(input)) {
        complete.push_back(std::move(*record));
        input.clear();
        consumed = input.tellg();
    }
    pending_.erase(0, consumed);
    return complete;
}

std::vector<ProgressInfo> ProgressFileReader::readNew()
{
    FileSystem::Kvifstream file(path_, std::ios::binary | std::ios::ate);
    const std::int64_t size = file.tellg();
    if (size < 0)
        return {};
    if (size < position_) {
        position_ = 0;
        reader_ = {};
    }
    std::string bytes(size - position_, '\0');
    file.seekg(position_).read(bytes.data(), std::ssize(bytes));
    bytes.resize(file.gcount());
    position_ += file.gcount();
    return reader_.feed(bytes);
}

std::vector<ProgressInfo> ProgressFileReader::readNew(int descriptor)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return {};
    const std::int64_t size = info.st_size;
    if (size < position_) {
        position_ = 0;
        reader_ = {};
    }
    std::string bytes(size - position_, '\0');
    std::size_t read = 0;
    while (read < bytes.size()) {
        const ssize_t got = ::pread(descriptor, bytes.data() + read, bytes.size() - read,
                                    static_cast<off_t>(position_ + static_cast<std::int64_t>(read)));
        if (got <= 0)
            break;
        read += static_cast<std::size_t>(got);
    }
    bytes.resize(read);
    position_ += static_cast<std::int64_t>(read);
    return reader_.feed(bytes);
}

} // namespace CFDProgress
