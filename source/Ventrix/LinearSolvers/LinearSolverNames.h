#pragma once

// The names by which settings and command files choose the linear solvers.

namespace Ventrix::LinearSolverNames {

// The iterative solvers, which run inside a TSolver.
inline constexpr const char* jacobi = "Jacobi";
inline constexpr const char* ilu = "ILU";
inline constexpr const char* multigrid = "AMG";
inline constexpr const char* conjugateResidual = "CR";

// The direct and preconditioned solvers of a region's system.
inline constexpr const char* sparseLu = "SLU_D";
inline constexpr const char* cholesky = "CHOL_D";
inline constexpr const char* distributedCholesky = "CHOL_D_MPI";
inline constexpr const char* icholConjugateGradients = "CG_ICHOL";

// The solvers on a graphics card.
inline constexpr const char* gpuMultigrid = "AMGX";
inline constexpr const char* distributedGpuMultigrid = "AMGX_MPI";
inline constexpr const char* gpuMultigridDenseCoarse = "AGG_DLU_ON_GPU";
inline constexpr const char* gpuDilu = "DILU_ON_GPU";
inline constexpr const char* gpuConjugateGradients = "CG_ON_GPU";
inline constexpr const char* gpuBiCgStab = "BICGSTAB_ON_GPU";

} // namespace Ventrix::LinearSolverNames
