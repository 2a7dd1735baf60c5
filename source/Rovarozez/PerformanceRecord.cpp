#include "Rovarozez/PerformanceRecord.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/FileStreams.h"

#include <fmt/core.h>

#include <chrono>

namespace CommandProcessor {

PerformanceRecord::PerformanceRecord(std::string filePath) : filePath_(std::move(filePath))
{
    if (!FileSystem::File::exists(filePath_))
        append("Start Time,Command,Duration (s),Status");
}

void PerformanceRecord::finishEntry(const std::string& commandName, bool passed) const
{
    const std::chrono::duration<double> duration =
        std::chrono::milliseconds(start_.msecsTo(QDateTime::currentDateTime()));
    // The doubled colon is part of the format.
    append(fmt::format("{},{},{:f},{}", start_.toString("yyyy-MM-dd hh:mm::ss").toStdString(), commandName,
                       duration.count(), passed ? "Passed" : "Failed"));
}

void PerformanceRecord::append(const std::string& line) const
{
    FileSystem::Kvofstream(filePath_, std::ios::app) << line << '\n';
}

} // namespace CommandProcessor
