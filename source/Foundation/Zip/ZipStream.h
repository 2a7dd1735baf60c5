#pragma once

#include <optional>
#include <sstream>
#include <string>

// A zipped data file is an archive of one encrypted entry, named like the file. Unless a password is given, it is
// made from that name and the installation's ZipPasswordSuffix; a missing setting throws std::runtime_error.

namespace FileSystem {

/// Nothing when the file is no such archive, is damaged, or has another password. A wrong password or a damaged
/// entry is a failure like the others, not an empty file: a reader that took it for one would go on with no settings
/// or data and never say why.
std::optional<std::string> readZippedFile(const std::string& path, const std::string& password = {});
/// On failure the old file is as it was.
[[nodiscard]] bool writeZippedFile(const std::string& path, std::string bytes, const std::string& password = {});

/// A zipped data file as a stream in memory. For files that may be plain too, use `InputFile` and `OutputFile`.
class ZipStream : public std::stringstream {
public:
    enum class Mode { Read = 1, Write = 2 };

    /// The stream is bad when the file was to be read and could not be.
    ZipStream(const std::string& path, Mode mode, const std::string& password = {});
    /// Closes the stream; but while an exception is passing, what was written is dropped.
    ~ZipStream() override;

    std::iostream& getStream() { return *this; }
    /// The first call on a stream for writing writes the file, and says whether it could.
    bool close();

private:
    std::string path_;
    std::string password_;
    bool mustWrite_;
    int exceptionsAtStart_;
};

} // namespace FileSystem
