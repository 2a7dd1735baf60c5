#pragma once

#include <chrono>
#include <fstream>
#include <string>

namespace CFDProgress {

/// Where an output writes. It is opened and closed around every batch.
class OStreamContainerAbstract {
public:
    virtual ~OStreamContainerAbstract() = default;
    /// The stream, or null when it cannot be written now.
    virtual std::ostream* open() = 0;
    virtual void close() = 0;
};

/// A stream of the caller's, flushed after every batch.
class BasicOStreamContainer final : public OStreamContainerAbstract {
public:
    explicit BasicOStreamContainer(std::ostream& stream) : stream_(stream) {}
    std::ostream* open() override { return stream_.good() ? &stream_ : nullptr; }
    void close() override { stream_.flush(); }

private:
    std::ostream& stream_;
};

/// A file that is emptied when first opened and appended to afterwards, so that a reader can follow it.
class FileOStreamContainer final : public OStreamContainerAbstract {
public:
    explicit FileOStreamContainer(std::string path,
                                  std::chrono::milliseconds retryDelay = std::chrono::milliseconds(200))
        : path_(std::move(path)), retryDelay_(retryDelay)
    {
    }

    std::ostream* open() override;
    void close() override { file_.close(); }

private:
    std::string path_;
    std::chrono::milliseconds retryDelay_;
    std::ios::openmode mode_ = std::ios::trunc;
    std::ofstream file_;
};

} // namespace CFDProgress
