#pragma once

#include "Ventrix/LinearSolvers/Equations.h"

#include <limits>

namespace Ventrix {

/// Added to every pivot of an incomplete factorisation, so that an empty row does not divide by zero.
inline constexpr float pivotGuard = 1e-23f;

/// 0 for a fixed row, which so drops out of both substitutions. So does a row whose pivot is lost in rounding: the
/// last one of a singular system, such as the pressure of a space whose boundaries are all fixed flows.
template <class T>
T inversePivot(T diagonal, T pivot)
{
    // Formed whether it is kept or not, so that the choice takes no branch.
    const T inverse = T(1) / (pivot + T(pivotGuard));
    const bool vanishes = std::abs(pivot) <= std::numeric_limits<T>::epsilon() * diagonal;
    return isFixedCoefficient(diagonal) | vanishes ? T(0) : inverse;
}

} // namespace Ventrix
