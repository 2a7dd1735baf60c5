#include "SolveJob/CFDJobProgress.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Numbers.h"
#include "Foundation/Zip/OutputFile.h"
#include "SolveJob/WriteFormatCSVFiles.h"
#include "SolveJob/WriteFormatHPCProgress.h"

#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace CFDSolveJob {

using namespace CFDProgress;
using namespace Tools::Progress;

namespace {

std::string centralLogName(const SchedulerInfo& scheduler)
{
    const std::string process = std::to_string(::getpid());
    if (!scheduler.isActive())
        return "NestrelJob-" + process + ".log";
    const bool isServer =
        scheduler.type == SchedulerType::SolverServer || scheduler.type == SchedulerType::QuorvaneSolver;
    // The job's name comes from whoever started the run: a separator in it would put the log in another folder.
    std::string job = isServer ? process : scheduler.jobId;
    std::ranges::replace(job, '/', '_');
    std::ranges::replace(job, '\\', '_');
    return "NestrelJob-" + schedulerTypeName(scheduler.type) + "-Job-" + job + ".log";
}

} // namespace

DebugLevel processDebugLevel()
{
    static const DebugLevel level = [] {
        const int number = Utilities::textToInt(FileSystem::getEnvironmentVariable("KV_ORVIXNESTRELDEBUGLEVEL"), 0);
        return number < 0 || number > 5 ? DebugLevel::L5 : static_cast<DebugLevel>(number);
    }();
    return level;
}

CFDJobProgress::CFDJobProgress(std::ostream& console, DebugLevel debugLevel)
    : ToolCFDJobProgress(false, &console), debugLevel_(debugLevel)
{
    if (WriteFormatAbstract* output = streamOutput())
        output->options.filter = [this](const ProgressInfo& record) {
            return debugLevelOf(record.kind()) <= debugLevel_ && !(quiet_ && isDisplayOnly(record.kind()));
        };
    addCentralLog();
    const SchedulerInfo& scheduler = SchedulerInfo::instance();
    if (WriteFormatHPCProgress::serves(scheduler.type) && !std::getenv("KV_ORVIX_NO_HPC_PROGRESS"))
        scheduler_ = std::make_unique<WriteFormatHPCProgress>(scheduler.type, scheduler.jobId);
}

CFDJobProgress::~CFDJobProgress()
{
    if (!isExitCodeReported())
        reportExitCode(unreportedExitCode, isCancelled());
}

void CFDJobProgress::addLogFile(const std::string& path, DebugLevel level)
{
    auto output = createWriteFormat(ProgressDataFormat::Standard, std::make_unique<FileOStreamContainer>(path), true);
    output->options.debugLevel = level;
    writer().addOutput(std::move(output), OutputFormatConfiguration::Log);
}

void CFDJobProgress::addCentralLog()
{
    const auto directory = FileSystem::getOptionalEnvironmentVariable("KV_ORVIXCENTRALPROGRESSDIRECTORY");
    if (directory && FileSystem::Directory::create(*directory))
        addLogFile(*directory + '/' + centralLogName(SchedulerInfo::instance()), DebugLevel::None);
}

void CFDJobProgress::setDebugFileName(const std::string& path)
{
    addLogFile(path, debugLevel_);
}

void CFDJobProgress::setExitCodeFile(const std::string& path, bool removeEarlier)
{
    whileNoneReports([&] {
        exitCodeFile_ = path;
        if (removeEarlier)
            FileSystem::File::remove(path); // a killed run must not pass for the one before it
    });
}

void CFDJobProgress::addCSVOutput(const std::string& folder, bool writesTables)
{
    auto csv = std::make_unique<WriteFormatCSVFiles>(folder, writesTables ? WriteFormatCSVFiles::Tables::Write
                                                                          : WriteFormatCSVFiles::Tables::RemoveOnly);
    whileNoneReports([&] { csv_ = std::move(csv); });
}

void CFDJobProgress::writeExitCode(int code)
{
    // Beside the model, in a folder of someone else's perhaps (a queue solves its users' models as its own account):
    // a link put at the name is not followed.
    const std::string text = std::to_string(code) + "\n";
    const int file = ::open(FileSystem::toNativePath(exitCodeFile_).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    const bool written = file >= 0 && ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (file < 0 || ::close(file) != 0 || !written)
        warning("Failed to write the exit code to " + exitCodeFile_);
}

void CFDJobProgress::do_handleProgress(const std::vector<ProgressInfo>& records)
{
    ToolCFDJobProgress::do_handleProgress(records);
    if (csv_)
        for (const std::string& failure : csv_->write(records))
            warning(failure);
    if (scheduler_)
        scheduler_->write(records);
    for (const ProgressInfo& record : records)
        if (const auto* exit = record.as<ExitCode>(); exit && !exitCodeFile_.empty())
            writeExitCode(exit->getData().first);
}

} // namespace CFDSolveJob
