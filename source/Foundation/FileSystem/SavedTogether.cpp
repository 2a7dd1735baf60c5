#include "Foundation/FileSystem/SavedTogether.h"

#include "Foundation/FileSystem/AsideFile.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/WriteFailure.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace FileSystem {

namespace {

thread_local SavedTogether* openGroup = nullptr;

constexpr std::string_view header = "Files saved together, version 1";
constexpr std::string_view finalWord = "final", periodicWord = "periodic";

std::string folderOf(const std::string& path)
{
    return Path::stripLastToken(toNativePath(path));
}

struct Record {
    SavedTogether::Kind kind = SavedTogether::Kind::Periodic;
    std::vector<std::pair<std::string, std::string>> renames;
};

/// Nothing for a record that is not one: it was written aside and renamed into place, so it is whole or absent.
std::optional<Record> readRecord(const std::string& path)
{
    std::ifstream file(toNativePath(path), std::ios::binary);
    std::string line;
    if (!file || !std::getline(file, line) || line != header || !std::getline(file, line))
        return std::nullopt;
    if (line != finalWord && line != periodicWord)
        return std::nullopt;
    Record record{line == finalWord ? SavedTogether::Kind::Final : SavedTogether::Kind::Periodic, {}};
    while (std::getline(file, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            return std::nullopt;
        std::string aside = line.substr(0, tab), destination = line.substr(tab + 1);
        // A record is data on the disk, which anyone who may write the store may have written: it renames only a
        // file put aside for its destination to that destination, both in its own folder, never a path that leads
        // out of it or names a file of the store that no save put aside.
        if (!AsideFile::isAsideNameOf(aside, destination))
            return std::nullopt;
        record.renames.emplace_back(std::move(aside), std::move(destination));
    }
    return record;
}

/// The renames that are still to be made; those made already have left nothing at their aside names.
void makeRenames(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& renames)
{
    for (const auto& [aside, destination] : renames) {
        const std::string from = Path::join(folder, aside), to = Path::join(folder, destination);
        if (File::exists(from) && !File::replace(from, to))
            throw std::runtime_error("Failed to rename " + from + " to " + to + ". " + writeFailureReason(errno));
    }
    File::syncFolderOf(Path::join(folder, "x"));
}

std::vector<std::string> recordsIn(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> records;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(toNativePath(folder), error), end; !error && entry != end;
         entry.increment(error))
        if (entry->path().filename().string().ends_with(suffix) && entry->is_regular_file(error))
            records.push_back(entry->path());
    return records;
}

} // namespace

SavedTogether::SavedTogether(std::string record, Kind kind)
    : record_(toNativePath(record)), folder_(folderOf(record_)), kind_(kind), outer_(openGroup)
{
    openGroup = this;
}

SavedTogether::~SavedTogether()
{
    openGroup = outer_;
    if (committed_)
        return;
    for (const auto& rename : renames_)
        File::remove(Path::join(folder_, rename.first));
}

SavedTogether::Apart::Apart() : group_(std::exchange(openGroup, nullptr)) {}

SavedTogether::Apart::~Apart()
{
    openGroup = group_;
}

SavedTogether* SavedTogether::takingFilesOf(const std::string& destination)
{
    return openGroup && folderOf(destination) == openGroup->folder_ ? openGroup : nullptr;
}

void SavedTogether::add(const std::string& aside, const std::string& destination)
{
    const std::string asideName = Path::getLastToken(toNativePath(aside));
    const std::string name = Path::getLastToken(toNativePath(destination));
    for (auto& rename : renames_)
        if (rename.second == name) {
            File::remove(Path::join(folder_, rename.first));
            rename.first = asideName;
            return;
        }
    renames_.emplace_back(asideName, name);
}

void SavedTogether::commit()
{
    // Once the files are all put aside, nothing more comes in: the renames are the caller's no more.
    openGroup = outer_;
    std::ostringstream text;
    text << header << '\n' << (kind_ == Kind::Final ? finalWord : periodicWord) << '\n';
    for (const auto& [aside, destination] : renames_)
        text << aside << '\t' << destination << '\n';
    {
        AsideFile file(record_);
        std::ofstream out;
        if (!file.path().empty())
            out.open(file.path(), std::ios::binary | std::ios::trunc);
        out << text.str();
        out.close();
        if (file.path().empty() || !out || !file.commit())
            throw std::runtime_error("Failed to write file " + record_ + "! " + writeFailureReason(errno));
    }
    committed_ = true;
    makeRenames(folder_, renames_);
    if (kind_ == Kind::Periodic)
        File::remove(record_);
}

std::optional<SavedTogether::Kind> SavedTogether::finish(const std::string& record)
{
    const std::string path = toNativePath(record);
    if (!File::exists(path))
        return std::nullopt;
    const std::optional<Record> found = readRecord(path);
    if (!found) {
        File::remove(path); // no save that was begun writes one so
        return std::nullopt;
    }
    makeRenames(folderOf(path), found->renames);
    if (found->kind == Kind::Periodic)
        File::remove(path);
    return found->kind;
}

void SavedTogether::forget(const std::string& record)
{
    finish(record);
    File::remove(toNativePath(record));
}

void SavedTogether::finishAllIn(const std::string& folder, const std::string& recordSuffix)
{
    for (const std::string& record : recordsIn(folder, recordSuffix))
        finish(record);
}

void SavedTogether::forgetAllIn(const std::string& folder, const std::string& recordSuffix)
{
    for (const std::string& record : recordsIn(folder, recordSuffix))
        forget(record);
}

bool SavedTogether::holdsFinalIn(const std::string& folder, const std::string& recordSuffix)
{
    return std::ranges::any_of(recordsIn(folder, recordSuffix), [](const std::string& record) {
        const std::optional<Record> found = readRecord(record);
        return found && found->kind == Kind::Final;
    });
}

} // namespace FileSystem
