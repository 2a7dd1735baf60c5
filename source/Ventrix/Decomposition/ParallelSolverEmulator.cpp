#include "Ventrix/Decomposition/ParallelSolverEmulator.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/LinearSolvers/ASolver.h"
#include "Ventrix/LinearSolvers/AmgLevelData.h"
#include "Ventrix/LinearSolvers/MainSolve.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

using namespace CustomStreams;

void EmulatedSolution::read(const std::string& path)
{
    FileSystem::KvifstreamBinary file(path);
    std::int32_t storedAsDouble = 0, count = 0;
    if (!readBinary(file, storedAsDouble) || (storedAsDouble != 0) != isDouble)
        return;
    std::vector<float> singles;
    // A file of the right form that ends early is damaged: it is refused, where a start from a part of its values
    // would pass for the emulator's own solution.
    if (!readBinary(file, count) ||
        !(isDouble ? readBinaryArray(file, values, count) : readBinaryArray(file, singles, count)))
        throw std::runtime_error("Error reading the emulated solution in " + path + "!\n");
    if (!isDouble)
        values.assign(singles.begin(), singles.end());
}

void EmulatedSolution::write(const std::string& path) const
{
    if (values.empty())
        return;
    FileSystem::OutputFile file(path);
    writeBinary(file, std::int32_t{isDouble});
    writeBinary(file, static_cast<std::int32_t>(values.size()));
    if (isDouble)
        writeBinaryArray(file, values);
    else
        writeBinaryArray(file, std::vector<float>(values.begin(), values.end()));
    file.commit();
}

ParallelSolverEmulator::ParallelSolverEmulator(MultiLevelSolutionMatrix& matrix, Variable& temperature,
                                               const EmulatorSettings& settings)
    : LinearSolver("Emulator"), matrix_(matrix), temperature_(temperature),
      solver_(ASolver::create(settings.doublePrecision ? Precision::Double : Precision::Single)),
      solution_{settings.doublePrecision}
{
    ModelContext& model = matrix.GetProject();
    solution_.read(model.GetStore().getESolFieldFileName());
    if (temperature.usesMultigrid() && FileSystem::hasEnvironmentVariable("KV_ORVIX_AMG_LOG"))
        solver_->enableAmgLog(model.GetStore().getAmgLogFileName());
    solver_->clearLinearSolvers();
    solver_->addLinearSolver(temperature.linearSolverName());
    solver_->selectLinearSolver(temperature.linearSolverName());
    solver_->attachGraph(matrix.GetMultiLevelGrid().graph());
    if (Mpi::isParallel())
        solver_->setExchangeBuffers(model.GetParallelCntrl().buffers);
    if (!solver_->hasMultigridSolver())
        return;

    solver_->setAmgSettings(temperature.amgControl);
    solver_->setSolverLevels(Mpi::isParallel() ? readAmgDataFile(model.GetStore().getAmgDataFileName())
                                               : matrix.buildAmgLevels(temperature.amgControl.maxLevels));
    if (!Mpi::isParallel())
        partition(settings);
}

ParallelSolverEmulator::~ParallelSolverEmulator() = default;

void ParallelSolverEmulator::partition(const EmulatorSettings& settings)
{
    const ModelContext& model = matrix_.GetProject();
    solver_->partCount = settings.numberOfPartitions;
    solver_->partitionFile = model.GetStore().getPrtGraphFileName();
    std::vector<int> parts = solver_->partitionCells(settings.couplingLevel);
    if (parts.empty())
        return;
    const auto show = [&](std::string_view name, const std::vector<int>& numbers) {
        if (Variable* field = model.settings().useGenericScalar ? model.findVariable(name) : nullptr)
            field->values.assign(numbers.begin(), numbers.end());
    };
    show("Partition", parts);
    show("CellNumber", solver_->cellParts);
    permuteScatter(parts, solver_->cellParts);
    solver_->partitionSystem(settings.numberOfPartitions, parts);
}

void ParallelSolverEmulator::saveState(const std::string& path)
{
    followTemperature();
    solution_.write(path);
}

/// Wherever the two differ by more than rounding, something else has set the temperature. The emulator keeps its own
/// solution, in its precision, where taking the variable's float values back at every solve would round a double
/// solver's solution to float each time and lose what its precision is for.
void ParallelSolverEmulator::followTemperature()
{
    const double rounding = solution_.isDouble ? 4 * std::numeric_limits<float>::epsilon() : 0;
    const std::span<const float> shown = temperature_.floatValues();
    solution_.values.resize(shown.size());
    for (std::size_t cell = 0; cell < shown.size(); ++cell)
        if (double& own = solution_.values[cell]; !(std::abs(own - shown[cell]) <= rounding * std::abs(own)))
            own = shown[cell];
}

/// The equation was assembled from the rounded temperatures.
void ParallelSolverEmulator::correctForOwnSolution(std::span<float> source) const
{
    const MGraph& graph = matrix_.GetMultiLevelGrid().graph();
    const MultiLevelMatrixData& coefficients = matrix_.GetMatrixData();
    const auto excess = [own = solution_.values.data(), shown = temperature_.floatValues()](int cell) {
        return own[cell] - shown[cell];
    };
    for (int face = 0; face < graph.numberOfFaces(); ++face) {
        if (!graph.isInnerFace(face))
            continue;
        const int low = graph.faceLowCell[face], high = graph.faceHighCell[face];
        const auto rise = static_cast<float>(excess(high) - excess(low));
        source[low] += coefficients.aLow[face] * rise;
        source[high] -= coefficients.aHigh[face] * rise;
    }
}

std::array<std::span<const float>, 2> ParallelSolverEmulator::mergedCoefficients()
{
    const MultiLevelMatrixData& coefficients = matrix_.GetMatrixData();
    const HybridCellCntrl* hybrid = matrix_.GetProject().GetHybridCellCntrl();
    if (!solution_.isDouble || !hybrid || hybrid->duplicateSets.empty())
        return {coefficients.aLow, coefficients.aHigh};
    std::vector<double> low(coefficients.aLow.begin(), coefficients.aLow.end()),
        high(coefficients.aHigh.begin(), coefficients.aHigh.end());
    hybrid->mergeDuplicateFaceValues(low, high);
    merged_[0].assign(low.begin(), low.end());
    merged_[1].assign(high.begin(), high.end());
    return {merged_[0], merged_[1]};
}

float ParallelSolverEmulator::solveFor(std::span<const float> residual, const LinearEquation& equation,
                                       int maxIterations, float reduction)
{
    const auto inSolverOrder = [&](std::span<const float> values) {
        std::vector<float> ordered(values.begin(), values.end());
        if (!solver_->cellParts.empty())
            permuteScatter(ordered, solver_->cellParts);
        return ordered;
    };
    const MGraph& graph = matrix_.GetMultiLevelGrid().graph();
    const auto [aLow, aHigh] = mergedCoefficients();
    std::vector<float> values = inSolverOrder(residual);
    solver_->loadEquationSingle(
        {inSolverOrder(equation.sp), values, aLow, aHigh, graph.faceLowCell, graph.faceHighCell});
    solver_->clearCorrection();
    solver_->addFaceSums();
    if (temperature_.amgControl.excludeFixValueCells)
        solver_->detectFixedRows();
    const float left = solver_->solveCorrection(maxIterations, reduction).final;

    solver_->exchangeCorrection();
    solver_->getCorrection(values);
    if (!solver_->cellParts.empty())
        permuteGather(values, solver_->cellParts);
    std::ranges::transform(equation.x, values, equation.x.begin(), std::plus());
    return left;
}

SolveResult ParallelSolverEmulator::run(const LinearEquation& equation, const SolveControls& controls)
{
    followTemperature();
    correctForOwnSolution(equation.b);
    std::vector<float> residual(equation.b.size());
    MainSolve solve(equation, controls, residual);
    SolveResult& result = solve.result;
    if (solve.limits.hasDiverged(result.initialResidual))
        return result;
    solve.storeResidual();
    solver_->appendAmgLogOuterIteration(std::max(matrix_.GetProject().GetIterationCntrl().currentIteration - 1, 0));

    if (const NetworkLink* link = equation.networkLink) {
        const IterationResult last = solve.iterateWithNetworks(
            [&](double) { solveFor(residual, equation, link->maxLocalIterations, link->localResidualReduction); });
        result.finalResidual = static_cast<float>(last.norm);
        result.iterations = last.iterations;
    } else {
        result.finalResidual = solveFor(residual, equation, controls.maxIterations, controls.relativeReduction);
        result.iterations = solver_->solverIterations();
    }
    for (std::size_t cell = 0; cell < residual.size(); ++cell)
        solution_.values[cell] += temperature_.outerLinearRelaxation * equation.x[cell];
    return result;
}

} // namespace Ventrix
