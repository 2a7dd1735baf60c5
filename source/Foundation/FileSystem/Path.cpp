#include "Foundation/FileSystem/Path.h"

#include "Foundation/Text/Encoding.h"

#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <filesystem>

namespace FileSystem {

namespace Path {

namespace {

constexpr std::string_view separators = "/\\";
constexpr auto npos = std::string_view::npos;

bool hasDrive(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':';
}

/// The separator before the last part, unless it belongs to a network prefix.
std::size_t lastInnerSeparator(std::string_view path)
{
    const std::size_t last = findLastNonSeparator(path);
    const std::size_t separator = last == npos ? npos : path.find_last_of(separators, last);
    return separator < rootLength(path) ? npos : separator;
}

std::string replaced(std::string_view text, char from, char to)
{
    std::string result(text);
    std::ranges::replace(result, from, to);
    return result;
}

char32_t lowerCase(char32_t c)
{
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (c > 0xFFFF)
        return c;
    return unicode ? towlower_l(c, unicode) : std::towlower(c);
}

} // namespace

std::size_t rootLength(std::string_view path)
{
    if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1]))
        return 0;
    if (path.size() < 4 || !isSeparator(path[3]) || (path[2] != '?' && path[2] != '.'))
        return 2;
    return path[2] == '?' && path.size() >= 8 && path.substr(4, 3) == "UNC" && isSeparator(path[7]) ? 8 : 4;
}

/// A path that begins with a single separator is absolute too: here it starts at the root of the one file system,
/// where on Windows it would name a folder of whichever drive is current.
bool isAbsolutePath(std::string_view path)
{
    return !path.empty() && (isSeparator(path.front()) || hasDrive(path));
}

bool isDotOrDotDot(std::string_view path)
{
    const std::string_view last = path.substr(path.find_last_of(separators) + 1);
    return last == "." || last == "..";
}

std::size_t findLastNonSeparator(std::string_view path)
{
    return path.find_last_not_of(separators);
}

std::string getLastToken(std::string_view path)
{
    const std::size_t last = findLastNonSeparator(path);
    if (last == npos)
        return std::string(path.substr(0, rootLength(path)));
    const std::size_t first = lastInnerSeparator(path) + 1;
    return std::string(path.substr(first, last + 1 - first));
}

/// The folder of "/a" is the root "/", not nothing: here the root is a folder that holds files, and a caller that
/// joins a name to an empty folder would land in the current one instead.
std::string stripLastToken(std::string_view path)
{
    const std::size_t separator = lastInnerSeparator(path);
    return separator == npos ? std::string() : std::string(path.substr(0, std::max<std::size_t>(separator, 1)));
}

std::vector<std::string> getTokens(std::string_view path)
{
    std::vector<std::string> tokens;
    for (std::size_t start = 0, from = rootLength(path); start < path.size(); from = start) {
        const std::size_t end = std::min(path.find_first_of(separators, from), path.size());
        if (end > start)
            tokens.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

std::string join(std::string_view folder, std::string_view name)
{
    std::string result(folder);
    if (!result.empty() && !isSeparator(result.back()))
        result += '/';
    return result.append(name);
}

std::string getExtension(std::string_view path)
{
    const std::string name = getLastToken(path);
    const std::size_t dot = name.rfind('.');
    return dot == npos || isDotOrDotDot(name) ? std::string() : toLowerUtf8(name.substr(dot));
}

bool hasExtension(std::string_view path)
{
    return !getExtension(path).empty();
}

std::string stripExtension(std::string_view path)
{
    std::string result = stripTrailingSlash(path);
    if (hasExtension(result))
        result.erase(result.rfind('.'));
    return result;
}

std::string stripTrailingSlash(std::string_view path)
{
    if (rootLength(path) >= path.size())
        return std::string(path);
    return std::string(path.substr(0, std::max<std::size_t>(findLastNonSeparator(path) + 1, 1)));
}

std::string stripLeadingSlash(std::string_view path)
{
    return std::string(path.substr(std::min(path.find_first_not_of(separators), path.size())));
}

std::string stripEndSpaces(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    return first == npos ? std::string() : std::string(text.substr(first, text.find_last_not_of(" \t") + 1 - first));
}

std::string makeGoodFileName(std::string_view name)
{
    constexpr std::string_view unsafe = R"(?[]/\=+<>:;,*|^~#%&{}.")";
    std::string result = stripEndSpaces(name);
    std::ranges::replace_if(
        result, [&](char c) { return unsafe.find(c) != npos; }, '_');
    return result;
}

std::string makeBackSlashes(std::string_view path)
{
    return replaced(path, '/', '\\');
}

std::string makeForwardSlashes(std::string_view path)
{
    return replaced(path, '\\', '/');
}

std::string makePathAbsolute(std::string_view path, std::string_view base)
{
    if (base.empty() || isAbsolutePath(path))
        return std::string(path);
    if (path == "." || (path.starts_with('.') && isSeparator(path[1])))
        path.remove_prefix(1);
    return join(base, stripLeadingSlash(path));
}

/// Every "." and ".." goes as the file system resolves them, not only a "/.." with the name before it: "a/./b" and
/// "a/b" then normalise alike, and a ".." above the root stays at the root, as opening the path would. A normalised
/// path thus names the file that opening the original opens, which is what the callers compare and show.
std::string removeRedundentRelativeSegments(std::string_view path)
{
    std::size_t root = rootLength(path);
    if (root == 0 && !path.empty() && isSeparator(path.front()))
        root = 1;

    std::vector<std::string> parts;
    const std::size_t fixedParts = root == 0 && hasDrive(path) ? 1 : 0; // the drive
    for (std::string& part : getTokens(stripLeadingSlash(path.substr(root)))) {
        if (part == ".." && parts.size() > fixedParts && parts.back() != "..")
            parts.pop_back();
        else if (part != "." && !(part == ".." && isAbsolutePath(path)))
            parts.push_back(std::move(part));
    }

    std::string result = makeForwardSlashes(path.substr(0, root));
    for (const std::string& part : parts)
        result = join(result, part);
    return !path.empty() && isSeparator(path.back()) ? join(result, "") : result;
}

std::string normalisePath(std::string_view path)
{
    if (isAbsolutePath(path))
        return removeRedundentRelativeSegments(path);
    return removeRedundentRelativeSegments(makePathAbsolute(path, OSPaths::getCurrentDirectory()));
}

std::string convertFromUNCPath(std::string_view path)
{
    if (!path.starts_with(R"(\\?\)") && !path.starts_with("//?/"))
        return std::string(path);
    return rootLength(path) == 8 ? path[7] + std::string(path.substr(7)) : std::string(path.substr(4));
}

std::string replaceFirst(std::string_view text, std::string_view what, std::string_view with)
{
    std::string result(text);
    if (const std::size_t position = result.find(what); position != npos)
        result.replace(position, what.size(), with);
    return result;
}

std::string toLowerUtf8(std::string_view text)
{
    using namespace Utilities::EncodingHelpers;
    std::string result;
    while (!text.empty()) {
        if (const auto c = takeCodePoint(text)) {
            appendCodePoint(result, lowerCase(*c));
        } else {
            result += text.front();
            text.remove_prefix(1);
        }
    }
    return result;
}

bool compare(std::string_view a, std::string_view b)
{
    struct stat first;
    struct stat second;
    return stat(toNativePath(a).c_str(), &first) == 0 && stat(toNativePath(b).c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace Path

std::string OSPaths::getCurrentDirectory()
{
    std::error_code error;
    return std::filesystem::current_path(error).string();
}

std::string toNativePath(std::string_view path)
{
    return path.empty() ? std::string() : Path::normalisePath(path);
}

std::string fromNativePath(std::string_view path)
{
    return Path::makeForwardSlashes(Path::convertFromUNCPath(path));
}

} // namespace FileSystem
