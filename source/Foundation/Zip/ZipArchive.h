#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace FileSystem {

/// A zip archive, open either to read or to add to. What is added is written by `close`, aside, and then takes the
/// place of the old file: so the source files must stay as they are until then, and its result must be checked.
class ZipArchive {
public:
    enum class OpenMode { Create = 0, Append = 1, Read = 2 };

    struct ZipLocation {
        std::string name;
        std::uint64_t index = 0;
    };

    struct FileInfo : ZipLocation {
        std::string comment;
        std::uint64_t size = 0;       ///< bytes, uncompressed
        std::int64_t modified = 0;    ///< seconds since 1970
        std::uint32_t attributes = 0; ///< as the `host` system understands them
        std::uint8_t host = 0;
        bool isEncrypted = false;
        bool usesAes = false;

        bool isDirectory() const;
        bool isLink() const;
        /// What follows the suite's mark and version in the comment; nothing for another tool's entry.
        std::optional<std::string> commentTail() const;
    };

    using PathFilter = std::function<bool(const std::string& path)>;
    using EntryFilter = std::function<bool(const FileInfo&)>;
    using Paths = std::vector<std::string>;

    /// `attempts` is how often a source file is tried, 200 ms apart.
    explicit ZipArchive(int attempts = 1);
    ZipArchive(const std::string& path, OpenMode mode, int attempts = 1);
    /// Closes the archive; but while an exception is passing, what was added is dropped.
    ~ZipArchive();

    /// Does nothing to an archive that is open.
    bool open(const std::string& path, OpenMode mode);
    /// To read an archive that is held in memory, such as an entry of another; `name` stands for it in messages.
    bool openData(std::string bytes, const std::string& name);
    /// False when the archive could not be written whole; the old file is then as it was.
    bool close();
    /// Closes without writing anything.
    void discard();
    bool isOpen() const { return handle_ != nullptr; }
    explicit operator bool() const { return isOpen(); }
    /// Why the last operation that failed did so.
    const std::string& error() const { return error_; }

    // Adding

    /// 0 stores, 1 to 9 deflate.
    void setCompressionLevel(int level);
    /// `extension` has its dot.
    void addIgnoreFileExtensionOnZip(const std::string& extension);
    void addFilter(PathFilter filter) { filters_.push_back(std::move(filter)); }

    /// Adds a file or a tree under its own name inside `folder`; a file whose name is taken is skipped. True when
    /// there was something to add and all of it can be read.
    bool addToZip(const std::string& source, const std::string& folder = {}, const PathFilter& filter = {});
    /// The same under the given name, which for a directory may be empty (for a file that throws).
    bool addToZipAs(const std::string& source, const std::string& name, const PathFilter& filter = {});
    /// Adds a file in the place of any entry of that name.
    bool replaceInZip(const std::string& source, const std::string& name);
    /// Adds an entry from memory, encrypted with AES-256 when there is a password.
    bool addData(const std::string& name, std::string bytes, const std::string& password = {},
                 std::string_view commentTail = {});

    // Reading. Unless the mode is `Read`, these find nothing.

    std::vector<FileInfo> listEntries(const EntryFilter& accept = {}) const;
    std::vector<FileInfo> listFiles() const;
    std::vector<std::string> fileNames() const;
    /// The bytes that the files accepted unpack into, by the sizes that their entries give (to which their read keeps
    /// them), at most UINT64_MAX: what an archive of a few kilobytes may claim before anything is unpacked.
    std::uint64_t unpackedSize(const EntryFilter& accept = {}) const;
    /// Ignores case when it must, and finds a directory with or without its "/".
    std::optional<FileInfo> findEntry(const std::string& name) const;
    std::optional<FileInfo> entryAt(const ZipLocation& location) const;
    /// The first file of that name in any folder.
    std::optional<FileInfo> findFileNameInZip(const std::string& fileName) const;
    std::optional<FileInfo> findFileWithExtensionInZip(const std::string& extension) const;

    /// Nothing for a directory, a wrong password or damaged data.
    std::optional<std::string> readEntry(const ZipLocation& location, const std::string& password = {});

    // Extraction replaces existing files, each in one step.

    bool extractFileFromZip(const std::string& name, const std::string& targetPath);
    bool extractFileFromZip(const ZipLocation& location, const std::string& targetPath);
    /// The paths that were made, or nothing on failure. When an entry would lead out of the directory (an absolute
    /// name, a ".." step, a link), nothing is extracted.
    std::optional<Paths> extractFromZip(const std::string& targetDirectory, const EntryFilter& accept = {});
    /// The same for the folder `name` of the archive, whose content goes straight into the directory.
    std::optional<Paths> extractFromZipAs(const std::string& name, const std::string& targetDirectory);

private:
    struct Discard {
        void operator()(zip* handle) const;
    };
    struct SourceFile {
        std::string path;
        std::uint64_t size = 0;
    };
    using Extraction = std::vector<std::pair<FileInfo, std::string>>; ///< entries and their relative targets

    bool isReading() const { return handle_ && mode_ == OpenMode::Read; }
    bool isWriting() const { return handle_ && mode_ != OpenMode::Read; }
    bool fail(std::string reason);
    bool failInLibrary();

    bool finish();
    bool accepts(const std::string& path) const;
    bool holds(const std::string& name) const;
    bool addFile(const std::string& source, const std::string& name);
    bool addDirectory(const std::string& name);
    bool describe(std::int64_t index, std::string_view commentTail = {});

    bool streamEntry(const FileInfo& entry, const std::string& password,
                     const std::function<void(std::string_view)>& sink);
    std::optional<Paths> extract(const Extraction& entries, const std::string& targetDirectory);

    std::vector<std::unique_ptr<std::string>> buffers_; ///< of `addData`; the library reads them when it closes
    std::unique_ptr<zip, Discard> handle_;
    std::string path_;
    OpenMode mode_ = OpenMode::Read;
    std::vector<SourceFile> sources_;
    std::set<std::string> ignoredExtensions_;
    std::vector<PathFilter> filters_;
    int compressionLevel_ = 1;
    int attempts_;
    int exceptionsAtStart_;
    std::string error_;
};

namespace ZipHelper {
/// The entries directly in `directory` under which the extracted `paths` lie, each once.
std::vector<std::string> extractTopLevel(const std::vector<std::string>& paths, const std::string& directory);
} // namespace ZipHelper

} // namespace FileSystem
