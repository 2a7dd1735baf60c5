#include "Ventrix/LinearSolvers/Gpu/AMGXLinearSolver.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/LinearSolvers/AMGXCntrl.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"

#include <fmt/format.h>

#include <stdexcept>

namespace Ventrix {
namespace {

using ProcessorAmgx::Config;

Config withLimits(Config config, int maxIterations, double tolerance)
{
    if (maxIterations > 0)
        config.addParameters(fmt::format("config_version=2, main:max_iters={}, main:tolerance={:g}", maxIterations,
                                         static_cast<float>(tolerance)));
    return config;
}

template <class Step>
void timed(SolverProfiler* profiler, GpuSection section, Step step)
{
    const ProfilerTimer timer(profiler);
    step();
    timer.addElapsed(section);
}

std::string monitoring(int maxIterations)
{
    return fmt::format(R"("obtain_timings":1,"max_iters":{},"monitor_residual":1,"store_res_history":1,)",
                       maxIterations);
}

/// The members of the configuration's "solver".
std::string solverMembers(const std::string& name)
{
    constexpr int fewIterations = 20, manyIterations = 1000;
    const std::string scope = R"("convergence":"RELATIVE_INI_CORE","scope":"main",)";
    const std::string tolerance = R"("tolerance":1e-4,"norm":"L1")";
    if (name == LinearSolverNames::gpuDilu)
        return R"("print_grid_stats":1,"solver":"MULTICOLOR_DILU","print_solve_stats":1,)" + monitoring(fewIterations) +
               scope + tolerance;
    if (name == LinearSolverNames::gpuConjugateGradients || name == LinearSolverNames::gpuBiCgStab)
        return fmt::format(R"("preconditioner":{{"scope":"precond","solver":"MULTICOLOR_DILU"}},"solver":"{}",)"
                           R"("print_grid_stats":1,"print_solve_stats":1,)",
                           name == LinearSolverNames::gpuConjugateGradients ? "PCG" : "PBICGSTAB") +
               monitoring(fewIterations) + scope + tolerance;
    if (name == "CAMG_ON_GPU")
        return R"("print_grid_stats":1,"solver":"AMG","print_solve_stats":1,"interpolator":"D2","presweeps":1,)" +
               monitoring(manyIterations) + scope + R"("max_levels":100,"cycle":"CG",)" + tolerance +
               R"(,"postsweeps":1)";
    const bool denseCoarseSolver = name == LinearSolverNames::gpuMultigridDenseCoarse;
    return fmt::format(R"("preconditioner":{{"error_scaling":0,"print_grid_stats":1,"max_uncolored_percentage":0.05,)"
                       R"("algorithm":"AGGREGATION","solver":"AMG","smoother":"MULTICOLOR_DILU","presweeps":0,)"
                       R"("selector":"SIZE_2","coarse_solver":"{}","max_iters":1,"postsweeps":3,"min_coarse_rows":{},)"
                       R"("relaxation_factor":0.75,"scope":"amg","max_levels":100,)"
                       R"("matrix_coloring_scheme":"PARALLEL_GREEDY","cycle":"V"}},)"
                       R"("use_scalar_norm":1,"solver":"FGMRES","print_solve_stats":1,)",
                       denseCoarseSolver ? "DENSE_LU_SOLVER" : "MULTICOLOR_DILU", denseCoarseSolver ? 32 : 16) +
           monitoring(manyIterations) + R"("gmres_n_restart":10,)" + scope + tolerance;
}

} // namespace

void AMGXCommonResources::initialise(const AMGXCntrl& settings, int maxIterations, double tolerance)
{
    if (!config)
        config = withLimits(Config::fromJson(settings.buildJsonConfig()), maxIterations, tolerance);
}

std::string AMGXLinearSolver::defaultConfig() const
{
    return R"({"config_version":2,"solver":{)" + solverMembers(name) + "}}";
}

Config AMGXLinearSolver::chooseConfig() const
{
    if (sharedResources && sharedResources->config)
        return *sharedResources->config;
    return withLimits(configFromFile ? Config::fromFile(configFile)
                                     : Config::fromJson(settings ? settings->buildJsonConfig() : defaultConfig()),
                      maxIterations, tolerance);
}

void AMGXLinearSolver::solve(const CFDGeometry::CsrSystem& system, std::span<double> x)
{
    release();
    setup(system);
    runSolver(system.rightHandSide, x);
    release();
}

void AMGXLinearSolver::setup(const CFDGeometry::CsrSystem& system)
{
    if (isSetUp())
        return;
    timed(timing, GpuSection::Create, [&] { solver_ = std::make_unique<ProcessorAmgx::Solver>(chooseConfig()); });
    timed(timing, GpuSection::Upload, [&] { solver_->upload(system); });
    timed(timing, GpuSection::Setup, [&] { solver_->setUp(); });
}

void AMGXLinearSolver::resolveWithNewCoefficients(std::span<const double> values, std::span<const double> rightHandSide,
                                                  std::span<double> x)
{
    if (!isSetUp())
        throw std::logic_error("The AmgX solver has not been set up.");
    timed(timing, GpuSection::ReplaceCoeff, [&] { solver_->replaceCoefficients(values); });
    runSolver(rightHandSide, x);
}

void AMGXLinearSolver::runSolver(std::span<const double> rightHandSide, std::span<double> x)
{
    std::vector<double> residuals;
    timed(timing, GpuSection::Solve, [&] { residuals = solver_->solve(rightHandSide, x); });
    iterations = static_cast<int>(residuals.size()) - 1;
    initialResidual = residuals.front();
    finalResidual = residuals.back();
    if (print)
        print(fmt::format("{} on the processor: Rows= {} Iterations= {} Initial Residual= {:e} Final Residual= {:e}",
                          name, x.size(), iterations, initialResidual, finalResidual));
}

void AMGXLinearSolver::release()
{
    timed(timing, GpuSection::Destroy, [&] { solver_.reset(); });
}

} // namespace Ventrix
