#pragma once

#include <chrono>
#include <fstream>
#include <memory>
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

/// A file that is emptied when first opened and appended to afterwards, so that a reader can follow it. It is made, or
/// opened, once, and never through a link at its name; every later batch goes to that same file, whatever is put at
/// its name meanwhile (it lies beside a model, in a folder of someone else's perhaps).
class FileOStreamContainer final : public OStreamContainerAbstract {
public:
    explicit FileOStreamContainer(std::string path,
                                  std::chrono::milliseconds retryDelay = std::chrono::milliseconds(200))
        : path_(std::move(path)), retryDelay_(retryDelay)
    {
    }
    ~FileOStreamContainer() override;

    std::ostream* open() override;
    void close() override;

private:
    std::string path_;
    std::chrono::milliseconds retryDelay_;
    int descriptor_ = -1; ///< the file, opened for appending
    std::unique_ptr<std::streambuf> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

} // namespace CFDProgress
