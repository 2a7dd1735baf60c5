#include "Ventrix/LinearSolvers/LinearSolver.h"

#include "Ventrix/LinearSolvers/AMGLinearSolver.h"
#include "Ventrix/LinearSolvers/MainSolve.h"

#include <stdexcept>

namespace Ventrix {
namespace {

/// A whole solve by `iterate(system, norm, limits, forwardReady)`, with the networks in the loop when they are linked.
/// A system that pipelines its sweeps runs the first forward substitution, of z from r, in the pass of its
/// factorisation, and `forwardReady` tells the first call of `iterate` so.
template <class Iterate>
SolveResult solveWith(const LinearEquation& equation, const SolveControls& controls, IterationVectors<float>& vectors,
                      Iterate iterate)
{
    vectors.resize(equation.matrix.ap.size());
    MainSolve solve(equation, controls, vectors.r);
    SolveResult& result = solve.result;
    if (solve.limits.hasDiverged(result.initialResidual))
        return result;
    solve.storeResidual();
    const NetworkLink* link = equation.networkLink;
    const bool forwardReady = !link && solve.system.pipelines();
    // The factors are made afresh at every call and serve the iterations only, so a call that will run none (a limit
    // of 0 iterations, or a first residual already at the target) leaves them unmade, with the same x and statistics.
    if (solve.limits.allow(0, result.initialResidual)) {
        if (forwardReady)
            solve.system.factorizeForPipeline(vectors.z, vectors.r);
        else
            solve.system.factorize();
    }

    const IterationResult last = timeIterations(result.times, [&] {
        if (!link)
            return iterate(solve.system, result.initialResidual, solve.limits, forwardReady);
        return solve.iterateWithNetworks([&](double norm) {
            iterate(solve.system, norm, {link->maxLocalIterations, norm * link->localResidualReduction}, false);
        });
    });
    result.finalResidual = static_cast<float>(last.norm);
    result.iterations = last.iterations;
    return result;
}

} // namespace

LinearSolver::LinearSolver(std::string name)
    : name_(std::move(name)), vectors_(std::make_shared<IterationVectors<float>>())
{
}

LinearSolver::~LinearSolver() = default;

SolveResult LinearSolver::solve(const LinearEquation& equation, const SolveControls& controls)
{
    const std::size_t cells = equation.matrix.ap.size();
    // Beyond the solvers' own behaviour, which raises no error: vectors of another length would be read past their end.
    if (equation.x.size() != cells || equation.b.size() != cells)
        throw std::runtime_error("The vectors of a linear system do not match its matrix!\n");

    const FlushDenormals flush;
    const SolveResult result = run(equation, controls);
    times_ += result.times;
    return result;
}

SolveResult ILU0_LinearSolver::run(const LinearEquation& equation, const SolveControls& controls)
{
    SolveResult result =
        solveWith(equation, controls, vectors(),
                  [&](const auto& system, double norm, const IterationLimits& limits, bool forwardReady) {
                      return iterateIlu<float>(system, equation.x, equation.b, vectors(), norm, limits, forwardReady);
                  });
    if (equation.networkLink)
        result.iterations.reset();
    return result;
}

SolveResult CR_ILU0_LinearSolver::run(const LinearEquation& equation, const SolveControls& controls)
{
    return solveWith(equation, controls, vectors(),
                     [&](const auto& system, double norm, const IterationLimits& limits, bool forwardReady) {
                         return iterateConjugateResidual(system, equation.x, vectors(), norm, limits, forwardReady);
                     });
}

std::vector<std::unique_ptr<LinearSolver>> createLinearSolvers()
{
    std::vector<std::unique_ptr<LinearSolver>> solvers;
    solvers.push_back(std::make_unique<ILU0_LinearSolver>());
    solvers.push_back(std::make_unique<CR_ILU0_LinearSolver>());
    solvers.push_back(std::make_unique<CR_ILU0_MR_LinearSolver>());
    solvers.push_back(std::make_unique<AMGLinearSolver>());
    for (const auto& solver : solvers)
        solver->vectors_ = solvers.front()->vectors_;
    return solvers;
}

} // namespace Ventrix
