#pragma once

#include <string>
#include <string_view>
#include <vector>

// Paths are UTF-8 text. Both "/" and "\" separate their parts, because model files travel between systems.

namespace FileSystem {

namespace Path {

constexpr bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

/// The length of a network ("//"), long-path or device prefix: 0, 2, 4 or 8.
std::size_t rootLength(std::string_view path);
/// True after a leading separator or a drive letter.
bool isAbsolutePath(std::string_view path);
/// Whether the last part is "." or "..".
bool isDotOrDotDot(std::string_view path);
std::size_t findLastNonSeparator(std::string_view path);

/// The last part: "b" of "/a/b/".
std::string getLastToken(std::string_view path);
/// The folder of the last part: "/a" of "/a/b/", "/" of "/a", and nothing of "a".
std::string stripLastToken(std::string_view path);
/// The parts that are not empty; a network prefix stays on the first.
std::vector<std::string> getTokens(std::string_view path);
/// `name` inside `folder`, with one separator between them; `name` alone when the folder is empty.
std::string join(std::string_view folder, std::string_view name);

/// In lower case and with its dot; empty when there is none.
std::string getExtension(std::string_view path);
bool hasExtension(std::string_view path);
std::string stripExtension(std::string_view path);

/// A root ("/" or "//") stays as it is.
std::string stripTrailingSlash(std::string_view path);
std::string stripLeadingSlash(std::string_view path);
/// Without the blanks and tabs at both ends.
std::string stripEndSpaces(std::string_view text);
/// `name` trimmed, with "_" for every character that is unsafe in a file name (the dot included).
std::string makeGoodFileName(std::string_view name);
std::string makeBackSlashes(std::string_view path);
std::string makeForwardSlashes(std::string_view path);

std::string makePathAbsolute(std::string_view path, std::string_view base);
/// With "/" separators, and without doubled separators, "." parts and the ".." parts that can be resolved.
std::string removeRedundentRelativeSegments(std::string_view path);
/// The same, made absolute against the current directory first.
std::string normalisePath(std::string_view path);
/// Without a long-path prefix.
std::string convertFromUNCPath(std::string_view path);

std::string replaceFirst(std::string_view text, std::string_view what, std::string_view with);
/// Bytes that are not valid UTF-8 are kept as they are.
std::string toLowerUtf8(std::string_view text);

/// Whether both paths lead to the same existing file or directory.
bool compare(std::string_view a, std::string_view b);

} // namespace Path

namespace OSPaths {
/// Empty when it cannot be found.
std::string getCurrentDirectory();
} // namespace OSPaths

/// The form that is handed to the system: absolute and normalised. Empty in, empty out. The system takes a name's
/// bytes as they are, so there is no wide form, and a name that is not valid UTF-8 is no error here. Qt takes these
/// paths as UTF-8, so text for Qt needs no conversion either.
std::string toNativePath(std::string_view path);
/// A path from the system, or from another one, with "/" separators and no long-path prefix.
std::string fromNativePath(std::string_view path);

} // namespace FileSystem
