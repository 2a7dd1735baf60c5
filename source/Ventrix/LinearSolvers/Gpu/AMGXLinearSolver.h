#pragma once

#include "Ventrix/LinearSolvers/Gpu/ProcessorAmgx.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"

#include <functional>
#include <optional>

namespace Ventrix {

struct AMGXCntrl;
class SolverProfiler;

/// The configuration that the stored solvers of a run share.
struct AMGXCommonResources {
    std::optional<ProcessorAmgx::Config> config;

    /// Only the first call has an effect.
    void initialise(const AMGXCntrl& settings, int maxIterations, double tolerance);
};

/// Solves a sparse system by the AmgX configuration of a file, of `settings` or of its name, whichever is given first.
/// A solve that reaches its iteration limit is no failure; one that breaks down throws.
class AMGXLinearSolver {
public:
    std::string name = LinearSolverNames::gpuMultigrid;
    int maxIterations = 0; ///< when above 0, it and the tolerance replace those of the configuration
    double tolerance = 0.1;
    int iterations = 0;
    double initialResidual = 0;
    double finalResidual = 0;
    bool configFromFile = false;
    std::string configFile;
    const AMGXCntrl* settings = nullptr;
    SolverProfiler* timing = nullptr;
    const AMGXCommonResources* sharedResources = nullptr; ///< its configuration serves in place of this solver's
    std::function<void(std::string_view)> print;          ///< takes a line for each solve

    /// Sets up, solves from the values of `x`, and keeps nothing.
    void solve(const CFDGeometry::CsrSystem& system, std::span<double> x);
    /// Keeps the matrix and its preconditioner for later solves. Only the first call has an effect.
    void setup(const CFDGeometry::CsrSystem& system);
    bool isSetUp() const { return solver_ != nullptr; }
    /// Solves with other values in the pattern of `setup`.
    void resolveWithNewCoefficients(std::span<const double> values, std::span<const double> rightHandSide,
                                    std::span<double> x);
    void release();

    /// The fixed configuration of `name`.
    std::string defaultConfig() const;

private:
    ProcessorAmgx::Config chooseConfig() const;
    void runSolver(std::span<const double> rightHandSide, std::span<double> x);

    std::unique_ptr<ProcessorAmgx::Solver> solver_;
};

} // namespace Ventrix
