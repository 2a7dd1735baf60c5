#include "Foundation/Zip/ZipStream.h"

#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/SuiteSettings.h"
#include "Foundation/Zip/ZipArchive.h"

#include <algorithm>
#include <utility>

namespace FileSystem {

namespace {

constexpr std::string_view streamTag = "ZipStream-1";
constexpr std::size_t longestAesPassword = 128;

std::string streamPassword(std::string password, const std::string& entryName, bool usesAes)
{
    if (password.empty()) {
        static const std::string suffix = suiteSetting("ZipPasswordSuffix");
        password = Path::getLastToken(entryName);
        std::ranges::reverse(password);
        password += suffix;
    }
    return usesAes ? password.substr(0, longestAesPassword) : password;
}

} // namespace

std::optional<std::string> readZippedFile(const std::string& path, const std::string& password)
{
    ZipArchive archive(path, ZipArchive::OpenMode::Read);
    std::optional<ZipArchive::FileInfo> entry = archive.findEntry(Path::getLastToken(path));
    if (!entry) // the file was renamed
        if (const auto files = archive.listFiles(); files.size() == 1)
            entry = files.front();
    if (!entry || entry->commentTail().value_or(std::string(streamTag)) != streamTag)
        return std::nullopt;
    if (!entry->isEncrypted)
        return archive.readEntry(*entry);
    const std::string key = streamPassword(password, entry->name, entry->usesAes);
    if (std::optional<std::string> bytes = archive.readEntry(*entry, key))
        return bytes;
    // Some writers count the password's closing zero byte in the key.
    return archive.readEntry(*entry, key + '\0');
}

bool writeZippedFile(const std::string& path, std::string bytes, const std::string& password)
{
    const std::string name = Path::getLastToken(path);
    ZipArchive archive(path, ZipArchive::OpenMode::Create);
    if (archive.addData(name, std::move(bytes), streamPassword(password, name, true), streamTag))
        return archive.close();
    archive.discard();
    return false;
}

ZipStream::ZipStream(const std::string& path, Mode mode, const std::string& password)
    : path_(path), password_(password), mustWrite_(mode == Mode::Write), exceptionsAtStart_(std::uncaught_exceptions())
{
    imbue(std::locale::classic());
    if (mode != Mode::Read)
        return;
    if (std::optional<std::string> bytes = readZippedFile(path, password))
        str(std::move(*bytes));
    else
        setstate(std::ios::badbit);
}

ZipStream::~ZipStream()
{
    try {
        if (std::uncaught_exceptions() <= exceptionsAtStart_)
            close();
    } catch (...) { // a caller that needs to know closes the stream itself
    }
}

bool ZipStream::close()
{
    if (!std::exchange(mustWrite_, false))
        return true;
    return !fail() && writeZippedFile(path_, std::move(*this).str(), password_);
}

} // namespace FileSystem
