#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace SolverExchange::CSV {

using Row = std::vector<std::string>;

/// One line. A field with a comma, a quote or a line break is quoted, and its quotes are doubled.
std::string formatRow(const Row& row);
/// Leaves out empty lines, and a last line that has no end yet.
std::vector<Row> parseRows(std::string_view text);

} // namespace SolverExchange::CSV
