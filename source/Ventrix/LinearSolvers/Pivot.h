#pragma once

#include "Ventrix/LinearSolvers/Equations.h"

namespace Ventrix {

/// Added to every pivot of an incomplete factorisation, so that an empty row does not divide by zero.
inline constexpr float pivotGuard = 1e-23f;

/// 0 for a fixed row, which so drops out of both substitutions.
template <class T>
T inversePivot(T diagonal, T pivot)
{
    return isFixedCoefficient(diagonal) ? T(0) : T(1) / (pivot + T(pivotGuard));
}

} // namespace Ventrix
