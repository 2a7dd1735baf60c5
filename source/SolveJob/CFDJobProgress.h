#pragma once

#include "Foundation/CFDProgress/ToolCFDJobProgress.h"

namespace CFDSolveJob {

class WriteFormatCSVFiles;
class WriteFormatHPCProgress;

/// KV_ORVIXNESTRELDEBUGLEVEL, read once.
Tools::Progress::DebugLevel processDebugLevel();

/// The one receiver of a run. Besides the console it writes to the log in KV_ORVIXCENTRALPROGRESSDIRECTORY and to the
/// scheduler that runs the job. Outputs may be added while other threads report.
class CFDJobProgress final : public CFDProgress::ToolCFDJobProgress {
public:
    /// What a run that ends without an exit code reports.
    static constexpr int unreportedExitCode = 114;

    explicit CFDJobProgress(std::ostream& console, Tools::Progress::DebugLevel debugLevel = processDebugLevel());
    ~CFDJobProgress() override;

    /// Keeps the step records off the console.
    void setQuietOutput(bool quiet) { quiet_ = quiet; }
    /// A log with times and the debug texts.
    void setDebugFileName(const std::string& path);
    /// Writes the exit code into that file, as a line, when it is reported; removes the file now unless told not to.
    void setExitCodeFile(const std::string& path, bool removeEarlier = true);
    /// For a run that the file is not for: the one that holds its model writes it.
    void forgetExitCodeFile() { setExitCodeFile({}, false); }
    /// Tables of the residuals and the monitored values, in that folder from the first iteration on; or, for a run
    /// that writes none, the earlier run's tables removed then.
    void addCSVOutput(const std::string& folder, bool writesTables = true);

private:
    void do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& records) override;
    void addLogFile(const std::string& path, Tools::Progress::DebugLevel level);
    void addCentralLog();
    void writeExitCode(int code);

    Tools::Progress::DebugLevel debugLevel_;
    std::atomic<bool> quiet_ = false;
    std::string exitCodeFile_;
    std::unique_ptr<WriteFormatCSVFiles> csv_;
    std::unique_ptr<WriteFormatHPCProgress> scheduler_;
};

} // namespace CFDSolveJob
