#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Strings.h"
#include "Foundation/Zip/AesAuthentication.h"
#include "Foundation/Zip/OutputFile.h"
#include "Foundation/Zip/ZipArchive.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <array>

namespace FileSystem {

namespace {

using FileInfo = ZipArchive::FileInfo;

/// The file type among the Unix attributes, or 0 for an entry from a system that has none.
mode_t unixType(const FileInfo& entry)
{
    return entry.host == ZIP_OPSYS_UNIX || entry.host == ZIP_OPSYS_OS_X ? entry.attributes >> 16 & S_IFMT : 0;
}

bool staysInside(const std::string& name)
{
    const std::vector<std::string> steps = Path::getTokens(name);
    return !Path::isAbsolutePath(name) && std::ranges::find(steps, "..") == steps.end();
}

/// Whether the way from `directory` down to `relative` passes a link that is already on the disk.
bool passesLink(std::string directory, const std::string& relative)
{
    return std::ranges::any_of(Path::getTokens(relative), [&](const std::string& step) {
        return step != "." && File::isLink(directory = Path::join(directory, step));
    });
}

std::optional<FileInfo> firstOf(std::vector<FileInfo> entries)
{
    return entries.empty() ? std::nullopt : std::optional(std::move(entries.front()));
}

} // namespace

bool FileInfo::isDirectory() const
{
    constexpr std::uint32_t dosDirectory = 0x10;
    const bool hasDosAttributes =
        host == ZIP_OPSYS_DOS || host == ZIP_OPSYS_WINDOWS_NTFS || host == ZIP_OPSYS_VFAT || host == ZIP_OPSYS_UNIX;
    return !name.empty() &&
           (name.ends_with('/') || (hasDosAttributes && (attributes & dosDirectory)) || unixType(*this) == S_IFDIR);
}

bool FileInfo::isLink() const
{
    return unixType(*this) == S_IFLNK;
}

std::optional<FileInfo> ZipArchive::entryAt(const ZipLocation& location) const
{
    zip_stat_t status;
    if (!isReading() || zip_stat_index(handle_.get(), location.index, 0, &status) != 0)
        return std::nullopt;

    FileInfo entry;
    entry.name = status.name;
    entry.index = location.index;
    entry.size = status.size;
    entry.modified = status.mtime;
    entry.isEncrypted = status.encryption_method != ZIP_EM_NONE;
    entry.usesAes = status.encryption_method >= ZIP_EM_AES_128 && status.encryption_method <= ZIP_EM_AES_256;
    zip_uint32_t length = 0;
    if (const char* comment = zip_file_get_comment(handle_.get(), location.index, &length, 0))
        entry.comment.assign(comment, length);
    zip_file_get_external_attributes(handle_.get(), location.index, 0, &entry.host, &entry.attributes);
    return entry;
}

std::vector<FileInfo> ZipArchive::listEntries(const EntryFilter& accept) const
{
    std::vector<FileInfo> entries;
    const zip_int64_t count = isReading() ? zip_get_num_entries(handle_.get(), 0) : 0;
    for (zip_int64_t i = 0; i < count; ++i)
        if (auto entry = entryAt({.index = static_cast<std::uint64_t>(i)}); entry && (!accept || accept(*entry)))
            entries.push_back(std::move(*entry));
    return entries;
}

std::vector<FileInfo> ZipArchive::listFiles() const
{
    return listEntries([](const FileInfo& entry) { return !entry.isDirectory(); });
}

std::vector<std::string> ZipArchive::fileNames() const
{
    std::vector<std::string> names;
    for (FileInfo& entry : listFiles())
        names.push_back(std::move(entry.name));
    return names;
}

std::uint64_t ZipArchive::unpackedSize(const EntryFilter& accept) const
{
    std::uint64_t unpacked = 0;
    for (const FileInfo& entry : listEntries(accept))
        if (!entry.isDirectory())
            unpacked = entry.size > UINT64_MAX - unpacked ? UINT64_MAX : unpacked + entry.size;
    return unpacked;
}

std::optional<FileInfo> ZipArchive::findEntry(const std::string& name) const
{
    if (!isReading() || name.empty())
        return std::nullopt;
    const std::string bare = Path::stripTrailingSlash(name);
    for (const std::string& candidate : {name, bare + '/', bare})
        for (const zip_flags_t flags : {0u, ZIP_FL_NOCASE})
            if (const zip_int64_t index = zip_name_locate(handle_.get(), candidate.c_str(), flags); index >= 0)
                return entryAt({.index = static_cast<std::uint64_t>(index)});
    return std::nullopt;
}

std::optional<FileInfo> ZipArchive::findFileNameInZip(const std::string& fileName) const
{
    return firstOf(listEntries([&](const FileInfo& entry) {
        return !entry.isDirectory() && Utilities::equalsIgnoringCase(Path::getLastToken(entry.name), fileName);
    }));
}

std::optional<FileInfo> ZipArchive::findFileWithExtensionInZip(const std::string& extension) const
{
    const std::string wanted = Path::toLowerUtf8(extension);
    return firstOf(listEntries(
        [&](const FileInfo& entry) { return !entry.isDirectory() && Path::getExtension(entry.name) == wanted; }));
}

bool ZipArchive::streamEntry(const FileInfo& entry, const std::string& password,
                             const std::function<void(std::string_view)>& sink)
{
    if (entry.isDirectory())
        return fail(entry.name + " is a directory");
    if (entry.isEncrypted && password.find('\0') != std::string::npos) {
        if (!entry.usesAes)
            return fail(entry.name + " is not encrypted with AES, and so cannot be opened with a password that holds a "
                                     "zero byte");
        const std::optional<std::string> bytes = readAesEntry(handle_.get(), entry.index, password);
        if (!bytes || bytes->size() != entry.size)
            return fail(entry.name + ": wrong password or damaged data");
        sink(*bytes);
        return true;
    }
    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
        zip_fopen_index_encrypted(handle_.get(), entry.index, 0, password.empty() ? nullptr : password.c_str()),
        zip_fclose);
    if (!file)
        return failInLibrary();

    // The checksum and the authentication code are tested by the read that finds the end.
    std::array<char, 65536> chunk;
    std::uint64_t total = 0;
    while (const zip_int64_t count = zip_fread(file.get(), chunk.data(), chunk.size())) {
        if (count < 0)
            return (total == entry.size && isAuthenticWithoutChecksum(handle_.get(), entry.index, password)) ||
                   fail(zip_file_strerror(file.get()));
        total += static_cast<std::uint64_t>(count);
        if (total > entry.size)
            break;
        sink({chunk.data(), static_cast<std::size_t>(count)});
    }
    return total == entry.size || fail(entry.name + " does not have the size that the archive gives");
}

std::optional<std::string> ZipArchive::readEntry(const ZipLocation& location, const std::string& password)
{
    const std::optional<FileInfo> entry = entryAt(location);
    std::string bytes;
    if (!entry || !streamEntry(*entry, password, [&](std::string_view chunk) { bytes += chunk; }))
        return std::nullopt;
    return bytes;
}

bool ZipArchive::extractFileFromZip(const std::string& name, const std::string& targetPath)
{
    const std::optional<FileInfo> entry = findEntry(name);
    return entry ? extractFileFromZip(*entry, targetPath) : fail("The archive has no entry " + name);
}

bool ZipArchive::extractFileFromZip(const ZipLocation& location, const std::string& targetPath)
{
    const std::optional<FileInfo> entry = entryAt(location);
    if (!entry || entry->isLink())
        return fail("The archive has no file " + location.name);

    Directory::create(Path::stripLastToken(targetPath));
    OutputFile file(targetPath);
    if (file && !streamEntry(*entry, {}, [&](std::string_view chunk) { file << chunk; }))
        return false;
    if (!file.tryCommit())
        return fail("Cannot write " + targetPath);
    File::setTimes(targetPath, FileTimestamp{entry->modified}, std::nullopt);
    return true;
}

std::optional<ZipArchive::Paths> ZipArchive::extractFromZip(const std::string& targetDirectory,
                                                            const EntryFilter& accept)
{
    Extraction entries;
    for (const FileInfo& entry : listEntries(accept))
        entries.emplace_back(entry, entry.name);
    return extract(entries, targetDirectory);
}

std::optional<ZipArchive::Paths> ZipArchive::extractFromZipAs(const std::string& name,
                                                              const std::string& targetDirectory)
{
    const std::string folder = Path::join(Path::makeForwardSlashes(name), "");
    Extraction entries;
    for (const FileInfo& entry : listEntries())
        if (Path::makeForwardSlashes(entry.name).starts_with(folder))
            entries.emplace_back(entry, entry.name.substr(folder.size()));
    if (entries.empty()) {
        fail("The archive has no folder " + name);
        return std::nullopt;
    }
    return extract(entries, targetDirectory);
}

std::optional<ZipArchive::Paths> ZipArchive::extract(const Extraction& entries, const std::string& targetDirectory)
{
    const auto isSafe = [&](const Extraction::value_type& item) {
        const auto& [entry, relative] = item;
        return (staysInside(relative) && !entry.isLink() && !passesLink(targetDirectory, relative)) ||
               fail("The entry " + entry.name + " leads out of the folder that it is extracted to");
    };
    const auto makeDirectory = [this](const std::string& path) {
        return Directory::create(path) || fail("Cannot create " + path);
    };
    if (!isReading() || !std::ranges::all_of(entries, isSafe) || !makeDirectory(targetDirectory))
        return std::nullopt;

    Paths paths;
    for (const auto& [entry, relative] : entries) {
        const std::string path =
            Path::stripTrailingSlash(Path::join(targetDirectory, Path::makeForwardSlashes(relative)));
        if (!(entry.isDirectory() ? makeDirectory(path) : extractFileFromZip(entry, path)))
            return std::nullopt;
        if (!relative.empty())
            paths.push_back(path);
    }
    return paths;
}

std::vector<std::string> ZipHelper::extractTopLevel(const std::vector<std::string>& paths, const std::string& directory)
{
    const std::string folder = Path::join(Path::normalisePath(directory), "");
    std::set<std::string> topLevel;
    for (const std::string& path : paths)
        if (const std::string full = Path::normalisePath(path); full.starts_with(folder) && full != folder)
            topLevel.insert(Path::join(directory, Path::getTokens(full.substr(folder.size())).front()));
    return {topLevel.begin(), topLevel.end()};
}

} // namespace FileSystem
