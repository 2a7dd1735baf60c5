#include "SolveJob/WriteFormatCSVFiles.h"

#include "EntityModel/CSV.h"
#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/WriteFailure.h"
#include "Foundation/Streams/FileStreams.h"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>

namespace CFDSolveJob {
namespace {

using CFDProgress::AdditionalCFDProgress;
using Row = std::vector<std::string>;

Row headingsOf(const AdditionalCFDProgress& record, const Row& names)
{
    Row row = record.isTransient() ? Row{"Time (s)", "Iteration"} : Row{"Iteration"};
    row.insert(row.end(), names.begin(), names.end());
    return row;
}

Row rowOf(const AdditionalCFDProgress& record, const std::vector<double>& values)
{
    Row row;
    if (record.isTransient())
        row.push_back(fmt::format("{:g}", record.time()));
    row.push_back(std::to_string(record.data().iteration));
    for (const double value : values)
        row.push_back(value == CFDProgress::invalidValue ? "" : fmt::format("{:g}", value));
    return row;
}

Row monitorNames(const AdditionalCFDProgress& record)
{
    Row names;
    for (const auto& info : record.header().monitorInfos)
        names.push_back(fmt::format("{} ({})", info.name,
                                    info.variableName.empty() ? std::to_string(info.item) : info.variableName));
    return names;
}

} // namespace

std::string WriteFormatCSVFiles::Table::append(const Row& rowHeadings, const Row& row)
{
    if (failed)
        return {};
    EntityModel::CSVExporter csv;
    const auto add = [&](const Row& cells) {
        for (const std::string& cell : cells)
            csv.addValue(cell);
        csv.newLine();
    };
    if (rowHeadings != headings)
        add(rowHeadings);
    add(row);
    std::error_code error;
    const std::uintmax_t whole = headings.empty() ? 0 : std::filesystem::file_size(path, error);
    errno = 0;
    FileSystem::Kvofstream file(path, headings.empty() ? std::ios::trunc : std::ios::app);
    file << csv.getCSV();
    if (file.close()) {
        headings = rowHeadings;
        return {};
    }
    const std::string reason = FileSystem::writeFailureReason(errno);
    if (!error)
        std::filesystem::resize_file(path, whole, error); // shrinking needs no room
    failed = true;
    const std::string& iteration = row.at(rowHeadings.at(0) == "Iteration" ? 0 : 1);
    return "The table " + path + " could not be written, and holds the iterations before iteration " + iteration +
           (reason.empty() ? "." : ". " + reason) + " A continued solve writes it again.";
}

void WriteFormatCSVFiles::replaceEarlierTables()
{
    started_ = true;
    if (!writes_) {
        FileSystem::Directory::remove(folder_, true); // a link is removed, not followed
        return;
    }
    // The files of the folder, and no folder in it: a folder of one's own that is named for the tables keeps it.
    std::error_code error;
    if (std::filesystem::is_symlink(folder_, error))
        std::filesystem::remove(folder_, error);
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error))
        if (!entry.is_directory(error) || entry.is_symlink(error))
            std::filesystem::remove(entry.path(), error);
    FileSystem::Directory::create(folder_);
}

std::vector<std::string> WriteFormatCSVFiles::write(std::span<const Tools::Progress::ProgressInfo> records)
{
    std::vector<std::string> failures;
    for (const auto& info : records) {
        const auto* step = info.as<Tools::Progress::ProgressStepData>();
        const AdditionalCFDProgress* record = step ? AdditionalCFDProgress::of(*step) : nullptr;
        if (!record)
            continue;
        // A run that stops or fails after the replay, and before it iterates, leaves the last solve's tables.
        if (!started_ && record->data().replayed) {
            replayed_.push_back(*record);
            continue;
        }
        // Also an iteration of a flow network alone begins a new solve, whose tables these are not.
        if (!started_) {
            replaceEarlierTables();
            for (const AdditionalCFDProgress& earlier : replayed_)
                writeRows(earlier, failures);
            replayed_.clear();
        }
        writeRows(*record, failures);
    }
    return failures;
}

void WriteFormatCSVFiles::writeRows(const AdditionalCFDProgress& record, std::vector<std::string>& failures)
{
    if (!writes_ || record.getProgresstype() != CFDProgress::AdditionalCFDProgressType::FlowSolution)
        return;
    const auto keep = [&](std::string failure) {
        if (!failure.empty())
            failures.push_back(std::move(failure));
    };
    if (const auto& values = record.data().residuals; !values.empty())
        keep(residuals_.append(headingsOf(record, record.header().variableNames), rowOf(record, values)));
    if (const auto& values = record.data().monitorValues; !values.empty())
        keep(monitors_.append(headingsOf(record, monitorNames(record)), rowOf(record, values)));
}

} // namespace CFDSolveJob
