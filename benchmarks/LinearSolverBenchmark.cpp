// The cost of the linear solvers' kernels and of whole solves, in products. "+forward" is the factorisation with the
// first forward substitution, "sweep" one pipelined sweep of defect correction.
//     LinearSolverBenchmark [nx ny nz]
// Fails when a product costs more than 1.5 or an application of ILU(0) more than 4.
#include "Ventrix/LinearSolvers/BoxProblem.h"
#include "Ventrix/LinearSolvers/TSolver.h"
#include "Yardstick.h"

#include <fmt/core.h>

using namespace Ventrix;
using Benchmark::leastSeconds;

namespace {

constexpr double productLimit = 1.5;
constexpr double iluLimit = 4;

template <class T>
bool timeKernels(std::string_view label, TMatrixData<T>& matrix, const BoxProblem& problem, double product)
{
    const std::vector<T> sp(problem.sp.begin(), problem.sp.end()), x(problem.su.begin(), problem.su.end());
    std::vector<T> y(x.size());
    const auto cost = [&](auto work) { return leastSeconds(101, work) / product; };
    const double diagonal = cost([&] { matrix.assembleCentralCoefficients(sp); });
    const double factorise = cost([&] { matrix.factorize(); });
    const double multiply = cost([&] { matrix.multiplyFactorized(y, x); });
    const double residual = cost([&] { matrix.residualFactorized(y, sp, x); });
    const double ilu = cost([&] { matrix.solveFactorized(y, x); });
    // A sweep of defect correction as the solvers pipeline it, where the matrix splits its substitution: the backward
    // half with the correction added, then the residual with the next forward half.
    std::vector<T> r(x.size()), z(x.size()), solution(x.size());
    const double forwardInFactorisation = cost([&] { matrix.factorizeAndForward(z, x); });
    const double sweep = cost([&] {
        matrix.backwardFactorizedAndAdd(z, solution);
        matrix.residualAndForwardFactorized(r, z, x, solution);
    });
    fmt::print("{:20}{:10.2f}{:10.2f}{:10.2f}{:10.2f}{:10.2f}{:10.2f}{:10.2f}\n", label, diagonal, factorise, multiply,
               residual, ilu, forwardInFactorisation, sweep);
    return multiply <= productLimit && ilu <= iluLimit;
}

template <class T>
bool timeGraphKernels(std::string_view label, Precision precision, const BoxProblem& problem, double product)
{
    const auto solver = problem.solver(precision, "CR");
    return timeKernels<T>(label, static_cast<TSolver<T>&>(*solver).system, problem, product);
}

void timeSolves(std::string_view title, const BoxProblem& problem, double product)
{
    const struct {
        const char* label;
        const char* solver;
        AMGCntrl settings;
    } cases[] = {{"ILU", "ILU"},
                 {"CR", "CR"},
                 {"AMG adaptive", "AMG"},
                 {"AMG V", "AMG", {.type = AMGCntrl::Cycle::V, .relaxations = 1}}};

    fmt::print("\n{:32}{:>10}{:>12}{:>10}\n", title, "products", "iterations", "reached");
    for (const Precision precision : {Precision::Single, Precision::Double})
        for (const auto& test : cases) {
            const auto solver = problem.solver(precision, test.solver);
            solver->setAmgSettings(test.settings);
            solver->detectFixedRows();
            ResidualNorms norms;
            const auto reset = [&] {
                solver->clearCorrection();
                solver->loadEquation(problem.su, problem.sp, problem.aLow, problem.aHigh);
            };
            const double seconds = leastSeconds(5, reset, [&] { norms = solver->solveCorrection(200, 0.15f); });
            fmt::print("{:20}{:12}{:10.1f}{:12}{:10.3f}\n", test.label,
                       precision == Precision::Single ? "float" : "double", seconds / product,
                       solver->solverIterations(), norms.final / norms.initial);
        }
}

} // namespace

int main(int argc, char** argv)
{
    std::array size{64, 32, 48};
    for (int axis = 0; axis < 3 && argc == 4; ++axis)
        size[axis] = std::max(std::atoi(argv[1 + axis]), 1);
    const BoxProblem poisson({.size = size, .peclet = 0});
    const double product = Benchmark::secondsPerProduct(size);
    fmt::print("{} cells, {:.2f} ns a cell for one product\n\n", poisson.cellCount(),
               product / poisson.cellCount() * 1e9);

    fmt::print("{:20}{:>10}{:>10}{:>10}{:>10}{:>10}{:>10}{:>10}\n", "", "diagonal", "factorise", "multiply", "residual",
               "ILU(0)", "+forward", "sweep");
    StructuredMatrixData structured = poisson.structured(0, size[0] - 1);
    bool fastEnough = timeGraphKernels<float>("graph, float", Precision::Single, poisson, product);
    fastEnough &= timeGraphKernels<double>("graph, double", Precision::Double, poisson, product);
    fastEnough &= timeKernels<float>("structured", structured, poisson, product);

    timeSolves("Poisson, to 0.15", poisson, product);
    timeSolves("Convection-diffusion, to 0.15", BoxProblem({.size = size}), product);
    return fastEnough ? 0 : 1;
}
