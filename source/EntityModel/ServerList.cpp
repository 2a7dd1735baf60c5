#include "EntityModel/ServerList.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/Xml.h"
#include "Foundation/FileSystem/OwnFiles.h"

#include <QtGlobal>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <utility>

namespace EntityModel {
namespace {

std::string_view trimmed(std::string_view text)
{
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view text, std::string_view word)
{
    return std::ranges::equal(text, word, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

/// The whole cell as a number, or nothing.
bool readNumber(std::string_view cell, long long& number)
{
    if (!cell.empty() && cell.front() == '+')
        cell.remove_prefix(1);
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), number);
    return error == std::errc() && end == cell.data() + cell.size() && !cell.empty();
}

/// Every row with a host, in order; a port that is missing or out of range reads 0.
std::vector<ListedServer> rowsWithAHost(const std::string& path)
{
    std::vector<ListedServer> servers;
    for (const CSVParser::Row& row : readServerListRows(path)) {
        const auto cell = [&](std::size_t column) {
            return column < row.size() ? trimmed(row[column]) : std::string_view();
        };
        if (cell(0).empty())
            continue;
        long long port = 0;
        if (!readNumber(cell(1), port) || port < 1 || port > highestPort)
            port = 0;
        servers.push_back({std::string(cell(0)), static_cast<int>(port), isSecureFlagSet(cell(2)),
                           isIgnoreSslErrorsFlagSet(cell(3))});
    }
    return servers;
}

} // namespace

std::vector<CSVParser::Row> readServerListRows(const std::string& path)
{
    // A list that another account may have written would send this user's logins and models to its servers.
    if (!FileSystem::OwnFiles::distrust(path).empty())
        return {};
    std::string text;
    try {
        text = readPlainOrZipped(path);
    } catch (const std::exception&) {
        return {};
    }
    std::vector<CSVParser::Row> rows;
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = std::string_view(text).substr(at, end - at);
        at = end + 1;
        ++number;
        CSVParser parser(',');
        try {
            parser.parse(line, path);
        } catch (const std::exception&) {
            qWarning("%s:%zu: a quoted cell does not end with its quote; the row is skipped", path.c_str(), number);
            continue;
        }
        for (const CSVParser::Row& row : parser.getRows())
            rows.push_back(row);
    }
    return rows;
}

bool isSecureFlagSet(std::string_view cell)
{
    cell = trimmed(cell);
    long long number = 0;
    if (readNumber(cell, number))
        return number != 0;
    return equalsIgnoringCase(cell, "true") || equalsIgnoringCase(cell, "yes");
}

bool isIgnoreSslErrorsFlagSet(std::string_view cell)
{
    cell = trimmed(cell);
    return cell == "1" || equalsIgnoringCase(cell, "true") || equalsIgnoringCase(cell, "yes");
}

std::vector<ListedServer> readServerList(const std::string& path)
{
    std::vector<ListedServer> servers = rowsWithAHost(path);
    std::erase_if(servers, [](const ListedServer& server) { return server.port == 0; });
    return servers;
}

std::optional<ListedServer> firstListedServer(const std::string& path)
{
    std::vector<ListedServer> servers = rowsWithAHost(path);
    if (servers.empty())
        return std::nullopt;
    return std::move(servers.front());
}

std::string modelStoreListFile()
{
    return ApplicationData::getServerListFile("ModelStoreServer", "WebAPI");
}

std::optional<ListedServer> listedModelStore()
{
    return firstListedServer(modelStoreListFile());
}

} // namespace EntityModel
