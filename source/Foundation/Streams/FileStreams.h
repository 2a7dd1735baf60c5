#pragma once

#include <fstream>
#include <optional>
#include <string>

// File streams that take the suite's paths and ignore the global locale. A file that cannot be opened leaves the
// stream failed; nothing throws. File names here are bytes and need no wide form, so a path that is not UTF-8 is
// opened as it stands, or fails to open, in place of throwing from a conversion. The classic locale keeps the
// numbers of every file written the same, whatever locale a program or a library sets for itself.

namespace FileSystem {

/// An output file written in place, for logs and histories. To replace a data file, use `OutputFile`.
class Kvofstream : public std::ofstream {
public:
    explicit Kvofstream(const std::string& path, std::ios::openmode mode = std::ios::out);

    std::ostream& getStream() { return *this; }
    const std::ostream& getStream() const { return *this; }
    bool isGood() const { return !fail(); }
    /// True when everything that was written has reached the file.
    bool close();
};

class KvofstreamBinary : public Kvofstream {
public:
    explicit KvofstreamBinary(const std::string& path, std::ios::openmode mode = std::ios::out)
        : Kvofstream(path, mode | std::ios::binary)
    {
    }
};

/// A plain input file. For one that may be zipped, use `InputFile`.
class Kvifstream : public std::ifstream {
public:
    explicit Kvifstream(const std::string& path, std::ios::openmode mode = std::ios::in);

    std::istream& getStream() { return *this; }
    bool isGood() const { return !fail(); }
};

class KvifstreamBinary : public Kvifstream {
public:
    explicit KvifstreamBinary(const std::string& path) : Kvifstream(path, std::ios::in | std::ios::binary) {}
};

/// The bytes of a whole file; nothing when it cannot be opened.
std::optional<std::string> readWholeFile(const std::string& path);

} // namespace FileSystem
