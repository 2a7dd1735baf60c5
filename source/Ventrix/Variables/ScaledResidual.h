#pragma once

#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "Ventrix/Variables/Variable.h"

#include <cmath>

namespace Ventrix {

inline constexpr float smallestResidual = 1e-23f;

/// The residual over its stop level. Never zero, because it is plotted on a logarithmic axis.
inline float scaledResidual(const VariableResiduals& variable)
{
    const float stopLevel = variable.residualNormaliser * variable.stopResidualSum;
    const float ratio = stopLevel > smallestResidual ? variable.initialResidual / stopLevel : 0;
    if (!(ratio > smallestResidual))
        return smallestResidual;
    return std::isinf(ratio) ? static_cast<float>(CFDProgress::invalidValue) : ratio;
}

} // namespace Ventrix
