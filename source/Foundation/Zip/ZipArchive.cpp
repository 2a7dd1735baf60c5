#include "Foundation/Zip/ZipArchive.h"

#include "Foundation/FileSystem/AsideFile.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/Retry.h"
#include "Foundation/FileSystem/WriteFailure.h"
#include "Foundation/Text/Version.h"
#include "Foundation/Zip/OutputFile.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

namespace FileSystem {

namespace {

constexpr std::string_view commentMagic = "OrvixZip-";
constexpr std::chrono::milliseconds openDelay(200);

std::string libraryError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

/// The library would remove the file instead.
bool writeEmptyArchive(const std::string& path)
{
    std::string endRecord = "PK\5\6";
    endRecord.resize(22);
    OutputFile file(path);
    file << endRecord;
    return file.tryCommit();
}

} // namespace

std::optional<std::string> ZipArchive::FileInfo::commentTail() const
{
    if (!comment.starts_with(commentMagic))
        return std::nullopt;
    const std::size_t versionEnd = comment.find('-', commentMagic.size());
    return versionEnd == comment.npos ? std::string() : comment.substr(versionEnd + 1);
}

void ZipArchive::Discard::operator()(zip* handle) const
{
    zip_discard(handle);
}

ZipArchive::ZipArchive(int attempts) : attempts_(attempts), exceptionsAtStart_(std::uncaught_exceptions()) {}

ZipArchive::ZipArchive(const std::string& path, OpenMode mode, int attempts) : ZipArchive(attempts)
{
    open(path, mode);
}

ZipArchive::~ZipArchive()
{
    if (std::uncaught_exceptions() <= exceptionsAtStart_)
        close();
}

bool ZipArchive::fail(std::string reason)
{
    error_ = std::move(reason);
    return false;
}

bool ZipArchive::failInLibrary()
{
    std::string text = zip_strerror(handle_.get());
    // The library gives the system's reason in the language and the encoding of the locale.
    zip_error_t* error = zip_get_error(handle_.get());
    if (zip_error_system_type(error) == ZIP_ET_SYS) {
        const int code = zip_error_code_system(error);
        if (const std::string ending = std::string(": ") + std::strerror(code); text.ends_with(ending))
            text = text.substr(0, text.size() - ending.size()) + ": " + writeFailureReason(code);
    }
    return fail(text);
}

bool ZipArchive::open(const std::string& path, OpenMode mode)
{
    if (handle_)
        return true;
    path_ = File::exists(path) ? File::getFinalPath(path) : toNativePath(path);
    mode_ = mode;
    // The library would find out only when it closes.
    if (mode != OpenMode::Read && AsideFile(path_).path().empty())
        return fail("Cannot create " + path);

    const int flags = mode == OpenMode::Read     ? ZIP_RDONLY
                      : mode == OpenMode::Append ? ZIP_CREATE
                                                 : ZIP_CREATE | ZIP_TRUNCATE;
    int code = 0;
    handle_.reset(zip_open(path_.c_str(), flags, &code));
    return handle_ || fail(libraryError(code));
}

bool ZipArchive::openData(std::string bytes, const std::string& name)
{
    if (handle_)
        return true;
    path_ = name;
    mode_ = OpenMode::Read;
    // The library reads the bytes where they lie, until the archive is closed.
    auto& kept = *buffers_.emplace_back(std::make_unique<std::string>(std::move(bytes)));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(kept.data(), kept.size(), 0, &error);
    if (source) {
        handle_.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
        if (!handle_)
            zip_source_free(source);
    }
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (handle_)
        return true;
    buffers_.clear();
    return fail(reason);
}

bool ZipArchive::close()
{
    const bool complete = !isWriting() || finish();
    discard();
    return complete;
}

void ZipArchive::discard()
{
    handle_.reset();
    buffers_.clear();
    sources_.clear();
}

bool ZipArchive::finish()
{
    for (const SourceFile& source : sources_)
        if (const auto now = File::getData(source.path); !now || now->size != source.size)
            return fail(source.path + " changed while it was being archived");

    if (zip_get_num_entries(handle_.get(), 0) == 0)
        return writeEmptyArchive(path_) || fail("Cannot write " + path_);
    if (zip_close(handle_.get()) != 0)
        return failInLibrary();
    static_cast<void>(handle_.release()); // freed by the close
    // The library writes aside and renames, but leaves the flushing to the system.
    if (!File::sync(path_))
        return fail("Cannot write " + path_ + " to the disk");
    File::syncFolderOf(path_);
    return true;
}

void ZipArchive::setCompressionLevel(int level)
{
    compressionLevel_ = std::clamp(level, 0, 9);
}

void ZipArchive::addIgnoreFileExtensionOnZip(const std::string& extension)
{
    ignoredExtensions_.insert(Path::toLowerUtf8(extension));
}

bool ZipArchive::accepts(const std::string& path) const
{
    return !Path::compare(path, path_) && !ignoredExtensions_.contains(Path::getExtension(path)) &&
           std::ranges::all_of(filters_, [&](const PathFilter& filter) { return filter(path); });
}

bool ZipArchive::holds(const std::string& name) const
{
    return zip_name_locate(handle_.get(), name.c_str(), 0) >= 0;
}

bool ZipArchive::addToZip(const std::string& source, const std::string& folder, const PathFilter& filter)
{
    return addToZipAs(source, Path::join(Path::stripTrailingSlash(folder), Path::getLastToken(source)), filter);
}

bool ZipArchive::addToZipAs(const std::string& source, const std::string& name, const PathFilter& filter)
{
    if (!isWriting())
        return fail("The archive is not open for writing");
    const std::string rootPath = toNativePath(Path::stripTrailingSlash(source));
    const std::string rootName = Path::stripLeadingSlash(Path::stripTrailingSlash(Path::makeForwardSlashes(name)));
    if (rootName.empty() && !Directory::exists(rootPath))
        throw std::runtime_error("A file cannot have an empty path in zip.");

    const auto entryName = [&](const std::string& path) {
        const std::string below = Path::stripLeadingSlash(path.substr(rootPath.size()));
        return below.empty() ? rootName : Path::join(rootName, below);
    };
    std::map<std::string, std::string> plan; // sorted, so that the same tree gives the same archive
    const auto planFile = [&](const std::string& path) {
        if (!holds(entryName(path)))
            plan[entryName(path)] = path;
        return true;
    };
    const auto planDirectory = [&](const std::string& path) {
        if (!entryName(path).empty())
            plan[entryName(path) + '/'] = path;
        return Directory::canRead(path) || fail("Failed to open for Reading : " + path);
    };
    const auto isWanted = [&](const std::string& path) { return accepts(path) && (!filter || filter(path)); };
    if (!fileCrawler(rootPath, {.onFile = planFile, .onDirectoryEnter = planDirectory, .filter = isWanted}))
        return false;

    if (plan.empty())
        return fail("Nothing to add from " + source);
    return std::ranges::all_of(plan, [this](const auto& planned) {
        const auto& [entry, path] = planned;
        return entry.ends_with('/') ? addDirectory(entry) : addFile(path, entry);
    });
}

bool ZipArchive::replaceInZip(const std::string& source, const std::string& name)
{
    return isWriting() ? addFile(toNativePath(source), name) : fail("The archive is not open for writing");
}

/// A directory that the archive holds already keeps its one entry: two entries of one name would leave each reader to
/// choose between them.
bool ZipArchive::addDirectory(const std::string& name)
{
    return holds(name) || describe(zip_dir_add(handle_.get(), name.c_str(), ZIP_FL_ENC_GUESS));
}

/// The library reads the file only when the archive is finished, so a file that changes before then fails `close`
/// (and the old archive stays), not this call. Names are marked as UTF-8 where they are not plain ASCII.
bool ZipArchive::addFile(const std::string& source, const std::string& name)
{
    const std::optional<FileData> data = File::getData(source);
    if (!data || !retry(attempts_, openDelay, [&] { return openCFile(source, "rb") != nullptr; }))
        return fail("Failed to open for Reading : " + source);

    zip_source_t* content = zip_source_file(handle_.get(), source.c_str(), 0, -1);
    if (!content)
        return failInLibrary();
    const zip_int64_t index = zip_file_add(handle_.get(), name.c_str(), content, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
    if (index < 0)
        zip_source_free(content);
    else
        sources_.push_back({source, data->size});
    return describe(index);
}

bool ZipArchive::addData(const std::string& name, std::string bytes, const std::string& password,
                         std::string_view commentTail)
{
    if (!isWriting())
        return fail("The archive is not open for writing");
    const std::string& kept = *buffers_.emplace_back(std::make_unique<std::string>(std::move(bytes)));
    zip_source_t* content = zip_source_buffer(handle_.get(), kept.data(), kept.size(), 0);
    if (!content)
        return failInLibrary();
    const zip_int64_t index = zip_file_add(handle_.get(), name.c_str(), content, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
    if (index < 0)
        zip_source_free(content);
    if (!describe(index, commentTail))
        return false;

    const auto entry = static_cast<zip_uint64_t>(index);
    if (password.empty() || zip_file_set_encryption(handle_.get(), entry, ZIP_EM_AES_256, password.c_str()) == 0)
        return true;
    failInLibrary();
    zip_delete(handle_.get(), entry); // rather than store it in the clear
    return false;
}

/// Gives a new entry its comment and its compression; a negative `index` is the library's refusal of that entry.
bool ZipArchive::describe(std::int64_t index, std::string_view commentTail)
{
    const std::string comment =
        fmt::format("{}{}-{}", commentMagic, fmt::join(Utilities::programVersion().parts, "."), commentTail);
    const auto entry = static_cast<zip_uint64_t>(index);
    const zip_int32_t method = compressionLevel_ == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (index < 0 ||
        zip_file_set_comment(handle_.get(), entry, comment.data(), static_cast<zip_uint16_t>(comment.size()), 0) != 0 ||
        zip_set_file_compression(handle_.get(), entry, method, static_cast<zip_uint32_t>(compressionLevel_)) != 0)
        return failInLibrary();
    return true;
}

} // namespace FileSystem
