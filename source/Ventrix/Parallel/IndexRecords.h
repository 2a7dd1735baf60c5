#pragma once

#include <iosfwd>
#include <span>
#include <string_view>
#include <vector>

/// The integers and integer lists of the parallel and multigrid files. Every reader throws a std::runtime_error whose
/// text is `error` and a line break.
namespace Ventrix::IndexRecords {

[[noreturn]] void fail(std::string_view error);

/// Takes a line of `words` words, which are not looked at, and an integer.
int readNumber(std::istream& in, int words, std::string_view error);
/// The same for the number of lines that follow, which must fit into the rest of the file.
int readCount(std::istream& in, int words, std::string_view error);
/// Takes `count` lines of `words` words and an integer.
std::vector<int> readLines(std::istream& in, int count, int words, std::string_view error);
void writeLines(std::ostream& out, std::span<const int> values);

int readBinaryNumber(std::istream& in, std::string_view error);
/// A length and its entries. A length below 1 is an empty list.
std::vector<int> readBinaryList(std::istream& in, std::string_view error);
void writeBinaryList(std::ostream& out, std::span<const int> values);

} // namespace Ventrix::IndexRecords
