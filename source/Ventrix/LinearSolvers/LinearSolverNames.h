#pragma once

// The names by which settings and command files choose the iterative solvers.

namespace Ventrix::LinearSolverNames {

inline constexpr const char* jacobi = "Jacobi";
inline constexpr const char* ilu = "ILU";
inline constexpr const char* multigrid = "AMG";
inline constexpr const char* conjugateResidual = "CR";

} // namespace Ventrix::LinearSolverNames
