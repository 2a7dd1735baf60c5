#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace FNSolver {

struct EquationTerm {
    std::size_t variable;
    double coefficient;
};

/// The sum of the terms equals the right-hand side.
struct HydraulicEquation {
    std::size_t variable = 0; ///< the unknown that it belongs to
    std::vector<EquationTerm> terms;
    double rightHandSide = 0;

    double leftHandSide(std::span<const double> solution) const;
    bool holds(std::span<const double> solution, double tolerance) const;
};

// Both solve a square system by LU decomposition. One that is singular throws Ventrix::UnderConstrainedError.
// Each takes the equations as lists of terms and builds its own matrix, in place of a matrix object of either kind
// that the solver keeps and clears between iterations: so the dense and the sparse solve are handed exactly the same
// system, whichever the size chooses, and neither leaves its eliminated form behind for the next iteration to read.
// Neither changes the equations, which the residual is then measured against.
std::vector<double> solveDense(std::span<const HydraulicEquation> equations);
std::vector<double> solveSparse(std::span<const HydraulicEquation> equations);

} // namespace FNSolver
