#pragma once

#include <QImage>

#include <string>
#include <vector>

namespace Ostrevan {

/// A table of histories: the first column is the time or the iteration, the others are values, empty where missing.
struct History {
    std::vector<std::string> headings;
    std::vector<std::vector<double>> rows; ///< NaN for an empty cell
};

/// Reads a table that a solve wrote ("Monitors.csv", "Residuals.csv"). Throws std::runtime_error when it cannot.
History readHistory(const std::string& path);

/// A line chart of the columns whose headings begin with one of `series` (all when it is empty), against the first
/// column, with axes and a legend. Throws std::runtime_error when no column matches.
QImage drawChart(const History& history, const std::vector<std::string>& series, const std::string& title, QSize size);

} // namespace Ostrevan
