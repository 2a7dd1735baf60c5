#pragma once

#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "Foundation/Progress/Progress.h"

#include <span>
#include <string>
#include <vector>

namespace CFDSolveJob {

/// Writes "Residuals.csv" and "Monitors.csv" as the solve goes, a row for each outer iteration of the flow solution. A
/// residual is given as a multiple of its stop level. A table that cannot be written, as on a full disk, is cut back to
/// its last whole row and passed over for the rest of the run, which is told once, so that it holds each iteration up
/// to there and no part of one; a continued solve writes it again from the store's history.
///
/// The folder holds the tables of the last solve until this one reports its first iteration: a run that is refused,
/// only checks, or fails before it solves leaves them. Then the folder is made anew, or only removed when the run
/// writes no tables. The history that a continued solve replays first is held until then, and written ahead of it.
class WriteFormatCSVFiles {
public:
    enum class Tables { Write, RemoveOnly };

    explicit WriteFormatCSVFiles(const std::string& folder, Tables tables = Tables::Write)
        : folder_(folder),
          writes_(tables == Tables::Write), residuals_{folder + "/Residuals.csv"}, monitors_{folder + "/Monitors.csv"}
    {
    }

    /// Returns what could not be written, a text for each table when it fails.
    std::vector<std::string> write(std::span<const Tools::Progress::ProgressInfo> records);

private:
    void replaceEarlierTables();
    void writeRows(const CFDProgress::AdditionalCFDProgress& record, std::vector<std::string>& failures);

    using Row = std::vector<std::string>;

    struct Table {
        std::string path;
        Row headings; ///< the latest; they are written again when they change
        bool failed = false;

        /// Returns why the row could not be written, once; empty otherwise.
        std::string append(const Row& rowHeadings, const Row& row);
    };

    std::string folder_;
    bool writes_;
    bool started_ = false;
    Table residuals_;
    Table monitors_;
    std::vector<CFDProgress::AdditionalCFDProgress> replayed_; ///< until the first iteration of this run
};

} // namespace CFDSolveJob
