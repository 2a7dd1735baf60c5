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
std::vector<double> solveDense(std::span<const HydraulicEquation> equations);
std::vector<double> solveSparse(std::span<const HydraulicEquation> equations);

} // namespace FNSolver
