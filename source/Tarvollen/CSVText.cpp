#include "Tarvollen/CSVText.h"

#include <utility>

namespace SolverExchange::CSV {
namespace {

std::string formatField(const std::string& field)
{
    if (field.find_first_of(",\"\r\n") == field.npos)
        return field;
    std::string quoted = "\"";
    for (const char letter : field)
        quoted.append(letter == '"' ? 2 : 1, letter);
    return quoted + '"';
}

} // namespace

std::string formatRow(const Row& row)
{
    std::string line;
    for (const std::string& field : row)
        line += (&field == row.data() ? "" : ",") + formatField(field);
    return line + '\n';
}

std::vector<Row> parseRows(std::string_view text)
{
    std::vector<Row> rows;
    Row row(1);
    bool quoted = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char letter = text[at];
        if (quoted && text.substr(at).starts_with("\"\""))
            row.back() += text[at++];
        else if (letter == '"' && (quoted || row.back().empty()))
            quoted = !quoted;
        else if (!quoted && letter == ',')
            row.emplace_back();
        else if (!quoted && letter == '\n')
            rows.push_back(std::exchange(row, Row(1)));
        else if (quoted || letter != '\r')
            row.back() += letter;
    }
    std::erase(rows, Row(1));
    return rows;
}

} // namespace SolverExchange::CSV
