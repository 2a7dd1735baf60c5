#pragma once

#include <string>
#include <string_view>
#include <vector>

// Comma-separated text as RFC 4180 has it, in UTF-8.

namespace EntityModel {

class CSVExporter {
public:
    void addValue(std::string_view text);
    void newLine();
    const std::string& getCSV() const { return text_; }

private:
    std::string text_;
    std::size_t cellsInRow_ = 0;
};

/// Rows of cells. A byte order mark and empty lines are skipped, and lines may end in any of the usual ways.
class CSVParser {
public:
    using Row = std::vector<std::string>;

    explicit CSVParser(char separator = ',') : separator_(separator) {}

    /// Takes the most frequent of comma, semicolon and tab in the first row of the file.
    void autodetectSeparator(const std::string& path);
    /// Throws `ModelError`, with the file and the line, for a missing file or a quote that is not closed properly.
    void parseFile(const std::string& path);
    void parse(std::string_view text, const std::string& name = "CSV");

    const std::vector<Row>& getRows() const { return rows_; }
    /// Empty beyond the end of a row.
    std::string getValue(std::size_t row, std::size_t column) const;

private:
    char separator_;
    std::vector<Row> rows_;
};

} // namespace EntityModel
