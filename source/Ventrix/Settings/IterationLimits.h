#pragma once

#include <string_view>

namespace Ventrix {

class SettingsText;

/// When the outer and the inner iterations of an auxiliary solve stop.
struct IterationLimits {
    int maxIterations = 10;
    float terminationCriterion = 1e-4f;
    int maxInnerIterations = 100;
    float innerTerminationCriterion = 0.01f; ///< the residual reduction asked of the linear solver

    /// Four lines, present or absent together. `owner` names the solve in messages.
    void describe(const SettingsText& text, std::string_view owner);
};

} // namespace Ventrix
