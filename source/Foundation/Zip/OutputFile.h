#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace FileSystem {

class AsideFile;

/// A data file to write. It takes the place of the old file only when `commit` finds it complete, so a full disk, an
/// exception or a killed process loses nothing:
///
///     OutputFile file(store.getAttributesFileName(), OutputFile::zippedIf(binaryOutput));
///     if (!file)
///         throw std::runtime_error("Failed to open output attribute file!\n");
///     write(file);
///     file.commit();
class OutputFile : public std::ostream {
public:
    enum class Form { Plain, Zipped };
    static constexpr Form zippedIf(bool zipped) { return zipped ? Form::Zipped : Form::Plain; }

    /// The stream is failed when the file cannot be made.
    explicit OutputFile(const std::string& path, Form form = Form::Plain);
    /// Discards what was not committed.
    ~OutputFile() override;

    /// Finishes the file. Throws std::runtime_error, which names the file, when any write failed.
    void commit();
    /// Puts all of the file on the disk, failing as `commit` does, but leaves the old one in its place: `commit` then
    /// only renames. Files that belong together are thus all written before any of them replaces its old one.
    void prepare();
    /// The same for callers that have a message of their own. Either throws std::bad_alloc when it was memory that
    /// ran out.
    [[nodiscard]] bool tryCommit();
    /// After a failed commit: why the system refused the file, as a sentence (see `writeFailureReason`); may be empty.
    std::string failureReason() const;
    /// Where the committed file is: its path, or, while it waits aside for the files saved together with it
    /// (`SavedTogether`), the file that takes its place with theirs.
    const std::string& writtenPath() const { return writtenPath_.empty() ? path_ : writtenPath_; }

private:
    bool finishWriting();
    /// Keeps the reason of a failed write; throws std::bad_alloc when memory ran out. Returns false.
    bool failed();
    std::string failureText() const;

    std::string path_;
    std::string writtenPath_;
    Form form_;
    std::uint64_t failedRequestsAtStart_;
    std::unique_ptr<AsideFile> aside_;
    std::unique_ptr<std::streambuf> buffer_;
    int error_ = 0; ///< of the first write that the system refused
    bool prepared_ = false;
};

} // namespace FileSystem
