#pragma once

#include <string_view>

namespace CFDGenerator {

/// The state of a model's solution. Its number is kept in the solution control and in the model's version.
struct ModelStatus {
    bool hasResults = false;
    bool converged = false;
    bool transient = false;
    bool diverged = false;
    bool resultsCleared = false; ///< the fields were removed; the entities keep their results

    static constexpr ModelStatus fromValue(int value)
    {
        const auto bit = [value](int number) { return (value >> number & 1) != 0; };
        return {bit(0), bit(1), bit(2), bit(3), bit(4)};
    }
    constexpr int getValue() const
    {
        return hasResults | converged << 1 | transient << 2 | diverged << 3 | resultsCleared << 4;
    }
    constexpr std::string_view getStringValue() const
    {
        if (diverged)
            return "Diverged";
        if (!hasResults)
            return "Not Solved";
        return converged ? "Converged" : "Not Converged";
    }
};

} // namespace CFDGenerator
