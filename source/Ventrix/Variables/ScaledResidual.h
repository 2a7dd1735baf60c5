#pragma once

#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "Ventrix/Variables/Variable.h"

#include <cmath>

namespace Ventrix {

inline constexpr float smallestResidual = 1e-23f;

/// The residual over its stop level, as it is; 0 without a stop level.
inline float residualRatio(const VariableResiduals& variable)
{
    const float stopLevel = variable.residualNormaliser * variable.stopResidualSum;
    return stopLevel > smallestResidual ? variable.initialResidual / stopLevel : 0;
}

/// The residual over its stop level. Never zero, because it is plotted on a logarithmic axis.
inline float scaledResidual(const VariableResiduals& variable)
{
    const float ratio = residualRatio(variable);
    if (!(ratio > smallestResidual))
        return smallestResidual;
    return std::isinf(ratio) ? static_cast<float>(CFDProgress::invalidValue) : ratio;
}

} // namespace Ventrix
