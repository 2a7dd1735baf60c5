#pragma once

#include <vector>

namespace Ventrix {

/// The per-cell arrays of the equation being solved, when no TSolver holds it. (The linear solvers keep their own
/// scratch vectors.)
struct SolverWorkArrays {
    std::vector<float> correctionField; ///< the unknown of the linear solve
    std::vector<float> apField;         ///< the part of the diagonal that is not a sum of face coefficients
    std::vector<float> sourceField;     ///< the right-hand side

    /// All three become `cellCount` zeros.
    void resize(std::size_t cellCount)
    {
        for (auto* field : {&correctionField, &apField, &sourceField})
            field->assign(cellCount, 0.0f);
    }

    void zero() { resize(apField.size()); }
};

} // namespace Ventrix
