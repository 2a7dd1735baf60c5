#include "Foundation/Text/Strings.h"

#include <algorithm>

namespace Utilities {

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string toLower(std::string_view text)
{
    std::string result(text);
    std::ranges::transform(result, result.begin(), lower);
    return result;
}

std::string toUpper(std::string_view text)
{
    std::string result(text);
    std::ranges::transform(result, result.begin(), upper);
    return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, {}, lower, lower);
}

} // namespace Utilities

namespace FileSystem {

std::vector<std::string> split(std::string_view text, const std::vector<std::string>& separators)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t position = 0; position < text.size();) {
        std::size_t matched = 0;
        for (const std::string& separator : separators)
            if (text.substr(position).starts_with(separator))
                matched = std::max(matched, separator.size());
        if (matched == 0) {
            ++position;
            continue;
        }
        pieces.emplace_back(text.substr(start, position - start));
        start = position += matched;
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::vector<std::string> split(std::string_view text, const std::string& separator)
{
    return split(text, std::vector{separator});
}

std::vector<std::string> split(std::string_view text, char separator)
{
    return split(text, std::string(1, separator));
}

} // namespace FileSystem
