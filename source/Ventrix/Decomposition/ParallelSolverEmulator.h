#pragma once

#include "Ventrix/Decomposition/EmulatorSettings.h"
#include "Ventrix/LinearSolvers/LinearSolver.h"

#include <memory>
#include <string>
#include <vector>

namespace Ventrix {

class ASolver;
class MultiLevelSolutionMatrix;
class Variable;

/// The file "esolfield": the emulator's temperature of each cell.
struct EmulatedSolution {
    bool isDouble = false;
    std::vector<double> values{};

    /// Stays as it is when the file is missing or of the other precision. Throws when it is cut short.
    void read(const std::string& path);
    /// Writes nothing without values.
    void write(const std::string& path) const;
};

/// Takes the place of the temperature's linear solver, to try out in one process what a number of ranks would do: it
/// divides the multigrid levels as they would, and relaxes each part by itself. In a parallel run the parts are the
/// ranks. It keeps the temperature in a precision of its own. With KV_ORVIX_AMG_LOG set, its multigrid solver logs to
/// the store's "amglog".
class ParallelSolverEmulator final : public LinearSolver {
public:
    /// The matrix is initialised, and assembles into its own arrays.
    ParallelSolverEmulator(MultiLevelSolutionMatrix& matrix, Variable& temperature, const EmulatorSettings& settings);
    ~ParallelSolverEmulator() override;

    void saveState(const std::string& path);

private:
    SolveResult run(const LinearEquation& equation, const SolveControls& controls) override;
    void partition(const EmulatorSettings& settings);
    void followTemperature();
    void correctForOwnSolution(std::span<float> source) const;
    /// The face coefficients, those of faces that join the same two cells summed on the first of them.
    std::array<std::span<const float>, 2> mergedCoefficients();
    /// Adds to the equation's correction what it gives with that residual. Returns the residual that is left.
    float solveFor(std::span<const float> residual, const LinearEquation& equation, int maxIterations, float reduction);

    MultiLevelSolutionMatrix& matrix_;
    Variable& temperature_;
    std::unique_ptr<ASolver> solver_; ///< once partitioned, it numbers the cells part by part
    EmulatedSolution solution_;
    std::array<std::vector<float>, 2> merged_; ///< aLow and aHigh
};

} // namespace Ventrix
