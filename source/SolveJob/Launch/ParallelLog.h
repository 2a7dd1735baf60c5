#pragma once

#include "Foundation/Streams/FileStreams.h"

#include <string>

namespace CFDSolveJob {

/// The store's "parallellog": how the solver was started, and all that it said. It opens with a header and closes with
/// a footer.
class ParallelLog : public FileSystem::Kvofstream {
public:
    explicit ParallelLog(const std::string& path);
    ~ParallelLog() override;

    /// Both copy a file, if it is there, into a section of the log.
    void logTextFile(const std::string& path, std::string_view title);
    void logBinaryFile(const std::string& path, std::string_view title, bool encrypted);
    void logText(std::string_view text, std::string_view title) { writeSection(title, text); }

private:
    void writeSection(std::string_view title, std::string_view text);
};

} // namespace CFDSolveJob
