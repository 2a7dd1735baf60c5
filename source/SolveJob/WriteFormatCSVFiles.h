#pragma once

#include "Foundation/Progress/Progress.h"

#include <span>
#include <vector>

namespace CFDSolveJob {

/// Writes "Residuals.csv" and "Monitors.csv" as the solve goes, a row for each outer iteration of the flow solution. A
/// residual is given as a multiple of its stop level. A file that cannot be written is passed over.
class WriteFormatCSVFiles {
public:
    explicit WriteFormatCSVFiles(const std::string& folder)
        : residuals_{folder + "/Residuals.csv"}, monitors_{folder + "/Monitors.csv"}
    {
    }

    void write(std::span<const Tools::Progress::ProgressInfo> records);

private:
    using Row = std::vector<std::string>;

    struct Table {
        std::string path;
        Row headings; ///< the latest; they are written again when they change

        void append(const Row& rowHeadings, const Row& row);
    };

    Table residuals_;
    Table monitors_;
};

} // namespace CFDSolveJob
