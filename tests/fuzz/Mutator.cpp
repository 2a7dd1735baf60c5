#include "Mutator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace Fuzz {
namespace {

constexpr const char* digits = "0123456789";
constexpr const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";

struct Span {
    std::size_t at = 0;
    std::size_t length = 0;
};

/// The runs of those characters.
std::vector<Span> runsOf(const std::string& bytes, const std::string& first, const std::string& following)
{
    std::vector<Span> runs;
    for (std::size_t at = 0; (at = bytes.find_first_of(first, at)) != std::string::npos; at += runs.back().length)
        runs.push_back({at, std::min(bytes.find_first_not_of(following, at + 1), bytes.size()) - at});
    return runs;
}

Span lineAround(const std::string& bytes, std::size_t at)
{
    const std::size_t start = at == 0 ? 0 : bytes.rfind('\n', at - 1) + 1;
    return {start, std::min(bytes.find('\n', at), bytes.size() - 1) + 1 - start};
}

std::string shown(const std::string& bytes)
{
    return testing::PrintToString(bytes.substr(0, 60));
}

} // namespace

std::string Mutator::mutate(std::string bytes)
{
    using Change = void (Mutator::*)(std::string&);
    static constexpr Change ofText[] = {&Mutator::changeWrittenNumber, &Mutator::changeWrittenNumber,
                                        &Mutator::changeWrittenNumber, &Mutator::changeWrittenNumber,
                                        &Mutator::changeWord,          &Mutator::changeLine,
                                        &Mutator::changeBytes};
    static constexpr Change ofBinary[] = {&Mutator::changeBinaryNumber, &Mutator::changeBinaryNumber,
                                          &Mutator::changeBinaryNumber, &Mutator::changeWrittenNumber,
                                          &Mutator::changeBytes};
    const bool isText = bytes.find('\0') == std::string::npos;
    for (int left = below(4) == 0 ? 2 : 1; left > 0 && !bytes.empty(); --left)
        (this->*(isText ? oneOf(ofText) : oneOf(ofBinary)))(bytes);
    return bytes;
}

/// Counts and headers come first, so the start is chosen more often.
std::size_t Mutator::place(const std::string& bytes)
{
    return below(below(3) == 0 ? std::min<std::size_t>(bytes.size(), 256) : bytes.size());
}

void Mutator::replace(std::string& bytes, std::size_t at, std::size_t length, const std::string& replacement)
{
    const std::size_t before = std::min<std::size_t>(at, 40);
    changes_ += "\n  at " + std::to_string(at) + ", after " + shown(bytes.substr(at - before, before)) + ": " +
                shown(bytes.substr(at, length)) + " -> " + shown(replacement);
    bytes.replace(at, length, replacement);
}

void Mutator::changeWrittenNumber(std::string& bytes)
{
    const std::vector<Span> numbers = runsOf(bytes, digits, digits + std::string(".e-"));
    if (numbers.empty())
        return changeBytes(bytes);
    const Span number = oneOf(numbers);
    const long value = std::atoi(bytes.substr(number.at, std::min<std::size_t>(number.length, 9)).c_str());
    const std::string values[] = {"0",
                                  "1",
                                  "-1",
                                  "-2",
                                  "7",
                                  "2147483647",
                                  "-2147483648",
                                  "2000000000",
                                  "99999999999",
                                  "1e30",
                                  "1e300",
                                  "1e-30",
                                  "nan",
                                  "inf",
                                  std::to_string(value + 1),
                                  std::to_string(value - 1),
                                  std::to_string(2 * value)};
    replace(bytes, number.at, number.length, oneOf(values));
}

void Mutator::changeWord(std::string& bytes)
{
    const std::vector<Span> words = runsOf(bytes, letters, letters);
    if (words.empty())
        return changeBytes(bytes);
    const Span word = oneOf(words), other = oneOf(words);
    replace(bytes, word.at, word.length, bytes.substr(other.at, other.length));
}

/// Drops one, or puts a copy of it or of another before it.
void Mutator::changeLine(std::string& bytes)
{
    const Span line = lineAround(bytes, place(bytes));
    if (below(2) == 0)
        return replace(bytes, line.at, line.length, "");
    const Span copied = below(2) == 0 ? line : lineAround(bytes, place(bytes));
    replace(bytes, line.at, 0, bytes.substr(copied.at, copied.length));
}

void Mutator::changeBinaryNumber(std::string& bytes)
{
    std::int32_t value = 0;
    if (bytes.size() < sizeof value)
        return changeBytes(bytes);
    // Text lies between the arrays, so nothing is aligned. What reads as a small integer is likely a count or an index.
    std::size_t at = 0;
    for (int attempt = 0; attempt < 12 && (value <= 0 || value > 5000 || value % 256 == 0); ++attempt) {
        at = std::min(place(bytes), bytes.size() - sizeof value);
        std::memcpy(&value, &bytes[at], sizeof value);
    }
    const std::int64_t old = value;
    const std::int64_t values[] = {0,
                                   1,
                                   -1,
                                   -2,
                                   INT_MAX,
                                   INT_MIN,
                                   1'000'000,
                                   1'000'000'000,
                                   old + 1,
                                   old - 1,
                                   2 * old,
                                   std::bit_cast<std::int32_t>(NAN),
                                   std::bit_cast<std::int32_t>(INFINITY)};
    value = static_cast<std::int32_t>(oneOf(values));
    replace(bytes, at, sizeof value, std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

void Mutator::changeBytes(std::string& bytes)
{
    const std::size_t at = place(bytes), length = 1 + below(16);
    switch (below(4)) {
    case 0: return replace(bytes, at, std::string::npos, "");
    case 1: return replace(bytes, at, length, "");
    case 2: return replace(bytes, at, 0, bytes.substr(place(bytes), length));
    default: return replace(bytes, at, 1, std::string(1, static_cast<char>(bytes[at] ^ (1 << below(CHAR_BIT)))));
    }
}

} // namespace Fuzz
