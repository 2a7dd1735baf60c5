#pragma once

#include "Ventrix/LinearSolvers/AMGLinearSolver.h"
#include "Ventrix/LinearSolvers/BoxProblem.h"
#include "Ventrix/LinearSolvers/Direct/DirectSolve.h"

#include <Eigen/SparseLU>

// The table of solvers that both the serial and the parallel tests run against a direct solve.

inline std::vector<double> directSolution(const BoxProblem& problem)
{
    std::vector<Eigen::Triplet<double>> entries;
    Eigen::VectorXd b(problem.cellCount());
    for (int cell = 0; cell < problem.cellCount(); ++cell) {
        const double scale = problem.sp[cell] >= 1e10 ? 1e-10 : 1;
        entries.emplace_back(cell, cell, problem.sp[cell] * scale);
        b[cell] = problem.su[cell] * scale;
    }
    const auto couple = [&](int row, int column, double a) {
        if (problem.sp[row] < 1e10)
            entries.insert(entries.end(), {{row, row, a}, {row, column, -a}});
    };
    for (int face = 0; face < problem.graph.numberOfFaces(); ++face) {
        couple(problem.graph.faceLowCell[face], problem.graph.faceHighCell[face], problem.aLow[face]);
        couple(problem.graph.faceHighCell[face], problem.graph.faceLowCell[face], problem.aHigh[face]);
    }
    Eigen::SparseMatrix<double> matrix(b.size(), b.size());
    matrix.setFromTriplets(entries.begin(), entries.end());
    const Eigen::VectorXd x = Eigen::SparseLU<Eigen::SparseMatrix<double>>(matrix).solve(b);
    return {x.begin(), x.end()};
}

struct SystemCase {
    const char* label;
    const char* solver;
    Ventrix::AMGCntrl::Cycle cycle = Ventrix::AMGCntrl::Cycle::Adaptive;
    bool excludeFixedCells = false;
};

inline constexpr SystemCase systemCases[] = {{"jacobi", "Jacobi"},
                                             {"ilu", "ILU"},
                                             {"cr", "CR"},
                                             {"amg", "AMG"},
                                             {"amg-v", "AMG", Ventrix::AMGCntrl::Cycle::V},
                                             {"amg-excluding", "AMG", Ventrix::AMGCntrl::Cycle::Adaptive, true},
                                             {"amg-v-excluding", "AMG", Ventrix::AMGCntrl::Cycle::V, true}};

inline constexpr std::pair<Ventrix::Precision, double> precisionsAndTolerances[] = {{Ventrix::Precision::Single, 1e-3},
                                                                                    {Ventrix::Precision::Double, 1e-8}};

inline void solveCase(Ventrix::ASolver& solver, const SystemCase& test)
{
    solver.setAmgSettings({.type = test.cycle});
    if (test.excludeFixedCells)
        solver.detectFixedRows();
    solver.solveUpdate(5000, solver.precision() == Ventrix::Precision::Double ? 1e-11f : 2e-5f);
}

struct MainCase {
    const char* label;
    int solver; ///< its place in createLinearSolvers()
    Ventrix::AMGCntrl amg;
};

inline constexpr MainCase mainCases[] = {
    {"ilu", 0},
    {"cr", 1},
    {"per-region", 2},
    {"amg", 3},
    {"amg-v", 3, {.type = Ventrix::AMGCntrl::Cycle::V}},
    {"amg-interpolating", 3, {.prolongationType = Ventrix::AMGCntrl::Prolongation::Interpolation}},
    {"amg-inertia", 3, {.prolongationType = Ventrix::AMGCntrl::Prolongation::CoarseInertia}}};

/// One multigrid solve is one cycle, so it is repeated, each time from the last solution.
inline void solveCase(Ventrix::LinearSolver& solver, Ventrix::LinearEquation equation, const MainCase& test)
{
    const std::vector<float> source(equation.b.begin(), equation.b.end());
    equation.amgSettings = &test.amg;
    for (int repeats = test.solver == 3 ? 7 : 1; repeats > 0; --repeats) {
        std::ranges::copy(source, equation.b.begin());
        solver.solve(equation, {500, 2e-5f});
    }
}

/// The solvers that work outside a TSolver.
inline constexpr const char* outsideSolvers[] = {"SLU_D",          "CHOL_D",      "CHOL_D_MPI", "CG_ICHOL",
                                                 "AMGX",           "DILU_ON_GPU", "CG_ON_GPU",  "BICGSTAB_ON_GPU",
                                                 "AGG_DLU_ON_GPU", "CAMG_ON_GPU"};

inline void solveCase(Ventrix::DirectSolve& direct, Ventrix::ASolver& solver, const char* name)
{
    Ventrix::LinearSolverSettings settings{.solverName = name, .tolerance = 1e-11, .maxIterations = 500};
    Ventrix::DirectSolve::prepare(solver);
    direct.solve("test", settings, solver);
}
