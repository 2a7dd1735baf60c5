#include "EntityModel/CSV.h"

#include "EntityModel/Attribute.h"
#include "EntityModel/Xml.h"

#include <fmt/core.h>

#include <algorithm>
#include <map>

namespace EntityModel {

void CSVExporter::addValue(std::string_view text)
{
    if (cellsInRow_++ > 0)
        text_ += ',';
    // Semicolons and tabs are quoted too, so that no reader takes them for the separator.
    if (text.find_first_of(",;\t\"\r\n") == text.npos) {
        text_ += text;
        return;
    }
    text_ += '"';
    for (const char c : text)
        text_.append(c == '"' ? 2 : 1, c);
    text_ += '"';
}

void CSVExporter::newLine()
{
    if (cellsInRow_ == 1 && (text_.empty() || text_.back() == '\n')) // one empty cell is not an empty line
        text_ += "\"\"";
    text_ += "\r\n";
    cellsInRow_ = 0;
}

void CSVParser::autodetectSeparator(const std::string& path)
{
    const std::string text = readPlainOrZipped(path);
    std::map<char, int> counts;
    bool quoted = false;
    for (std::size_t i = text.find_first_not_of("\r\n"); i < text.size(); ++i) {
        quoted ^= text[i] == '"';
        if (!quoted && (text[i] == '\r' || text[i] == '\n'))
            break;
        counts[text[i]] += !quoted;
    }
    for (const char candidate : {',', ';', '\t'})
        if (counts[candidate] > counts[separator_])
            separator_ = candidate;
}

void CSVParser::parseFile(const std::string& path)
{
    parse(readPlainOrZipped(path), path);
}

void CSVParser::parse(std::string_view text, const std::string& name)
{
    const std::string ends{separator_, '\r', '\n'};
    std::size_t at = text.starts_with("\xef\xbb\xbf") ? 3 : 0;

    const auto takeCell = [&] {
        const std::size_t start = at;
        if (!text.substr(at).starts_with('"')) {
            at = std::min(text.find_first_of(ends, at), text.size());
            return std::string(text.substr(start, at - start));
        }
        std::string cell;
        while (at < text.size() && text[at] == '"') { // each round after the first follows a doubled quote
            const std::size_t close = text.find('"', at + 1);
            if (close == text.npos)
                break;
            cell.append(at > start ? "\"" : "").append(text.substr(at + 1, close - at - 1));
            at = close + 1;
        }
        if (at < text.size() && ends.find(text[at]) == ends.npos)
            throw ModelError(fmt::format("{}:{}: a quoted cell does not end with its quote", name,
                                         1 + std::ranges::count(text.substr(0, start), '\n')));
        return cell;
    };

    std::vector<Row> rows;
    while ((at = text.find_first_not_of("\r\n", at)) != text.npos) {
        Row& row = rows.emplace_back(Row{takeCell()});
        while (at < text.size() && text[at] == separator_) {
            ++at;
            row.push_back(takeCell());
        }
    }
    rows_ = std::move(rows);
}

std::string CSVParser::getValue(std::size_t row, std::size_t column) const
{
    return row < rows_.size() && column < rows_[row].size() ? rows_[row][column] : std::string();
}

} // namespace EntityModel
