#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Utilities {

/// White space as the classic locale knows it.
constexpr bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr std::string_view trimLeft(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

constexpr std::string_view trimRight(std::string_view text)
{
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

constexpr std::string_view trim(std::string_view text)
{
    return trimRight(trimLeft(text));
}

/// Takes the next word from `text`; empty when only white space is left.
constexpr std::string_view takeWord(std::string_view& text)
{
    text = trimLeft(text);
    std::size_t length = 0;
    while (length < text.size() && !isSpace(text[length]))
        ++length;
    const std::string_view word = text.substr(0, length);
    text.remove_prefix(length);
    return word;
}

/// These three know the case of ASCII letters only; `FileSystem::Path::toLowerUtf8` knows the others.
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

/// The lines that open and close a section of a tagged keyword file.
inline std::string xmlOpenTag(std::string_view name)
{
    return '<' + std::string(name) + '>';
}

inline std::string xmlCloseTag(std::string_view name)
{
    return "</" + std::string(name) + '>';
}

} // namespace Utilities

namespace FileSystem {

/// The pieces of `text` between separators, empty ones included. Where several separators match, the longest wins.
std::vector<std::string> split(std::string_view text, const std::vector<std::string>& separators);
std::vector<std::string> split(std::string_view text, const std::string& separator);
std::vector<std::string> split(std::string_view text, char separator);

} // namespace FileSystem
