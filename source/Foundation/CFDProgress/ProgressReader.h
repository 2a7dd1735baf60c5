#pragma once

#include "Foundation/CFDProgress/ProgressRecords.h"

namespace CFDProgress {

/// Reads a progress stream in any data form as it arrives. A half-written record waits for its rest.
class ProgressReader {
public:
    /// Takes the next bytes and returns the records that they complete. Throws `std::runtime_error` when the stream
    /// is damaged.
    std::vector<Tools::Progress::ProgressInfo> feed(std::string_view bytes);

private:
    std::string pending_;
    std::optional<ProgressRecords> records_;
};

/// Follows a progress file that another process is writing.
class ProgressFileReader {
public:
    explicit ProgressFileReader(std::string path) : path_(std::move(path)) {}

    /// The records completed since the last call; none while the file is missing. A file that has shrunk belongs to a
    /// new run, and is read from its start.
    std::vector<Tools::Progress::ProgressInfo> readNew();
    /// As `readNew`, from the file open on `descriptor` (one that the caller has checked), not by the path.
    std::vector<Tools::Progress::ProgressInfo> readNew(int descriptor);

private:
    std::string path_;
    std::int64_t position_ = 0;
    ProgressReader reader_;
};

} // namespace CFDProgress
