#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace Fuzz {

/// Damages valid input in the ways that readers get wrong. One seed always does the same damage.
class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    /// From 0 to `count` - 1.
    std::size_t below(std::size_t count) { return random_() % count; }
    template <class Range>
    const auto& oneOf(const Range& range)
    {
        return *std::next(std::begin(range), below(std::size(range)));
    }

    /// Makes one change, or sometimes two.
    std::string mutate(std::string bytes);
    /// The changes so far, for the report.
    const std::string& changes() const { return changes_; }

private:
    std::size_t place(const std::string& bytes);
    void replace(std::string& bytes, std::size_t at, std::size_t length, const std::string& replacement);

    void changeWrittenNumber(std::string& bytes);
    void changeWord(std::string& bytes);
    void changeLine(std::string& bytes);
    void changeBinaryNumber(std::string& bytes);
    void changeBytes(std::string& bytes);

    std::mt19937_64 random_;
    std::string changes_;
};

} // namespace Fuzz
