// Solving in the linear system, and the multigrid levels of the multi-level grid.

#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/LinearSolvers/AMGLinearSolver.h"
#include "Ventrix/LinearSolvers/AmgLevelData.h"
#include "Ventrix/LinearSolvers/Direct/DirectSolve.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Matrix/ResistorNetworks.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/RegionSolvers/FlowRegionSolvers.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/Variable.h"

#include <map>

namespace Ventrix {

void MultiLevelSolutionMatrix::SolveCurrentEquation()
{
    Variable& variable = *currentVariable;
    const std::string& method = variable.linearSolverSetting;
    if (!isIterativeSolverName(method))
        return SolveWithDirectSolver();

    ASolver& system = *linearSolver;
    system.selectLinearSolver(method);
    // The system holds one set of multigrid levels for every variable (on several processes read only when the
    // temperature uses multigrid). Where the temperature is solved by multigrid, its settings are the ones those levels
    // are cycled by, so every multigrid variable takes them; a variable's own serve only where it is solved otherwise.
    if (variable.usesMultigrid()) {
        const Variable* temperature = temperatureVariable();
        system.setAmgSettings(temperature && temperature->usesMultigrid() ? temperature->amgControl
                                                                          : variable.amgControl);
    }
    if (variable.amgControl.excludeFixValueCells)
        system.detectFixedRows();
    if (!variable.errorField.empty())
        system.getResidual(variable.errorField);
    if (system.amgLogEnabled())
        system.appendAmgLogOuterIteration(std::max(project.GetIterationCntrl().currentIteration - 1, 0));

    // The temperature's correction is solved unrelaxed and unbounded, by the networks' own coupled loop where their
    // links sit in the solve. Each two-resistor junction and each balanced solid body is then moved as a whole by what
    // closes its own heat balance, since the rounding of the linear solve leaves part of their heat behind and it
    // would never reach the results; only then are the relaxation and the bounds applied, once and for every path, so
    // the bounds hold on the value that is kept and not on one that the balances move again.
    const int iterations = variable.maximumInnerIterations;
    const float reduction = variable.linearSolverResidualReduction;
    const bool balancesJunctions =
        variable.isTemperature() && !project.GetRegionCntrl().twoResistorRegions.empty();
    const std::vector<double> junctionSources =
        balancesJunctions ? SpreadTwoResistorJunctionSources() : std::vector<double>();
    const std::vector<VolumeRegion*> bodies =
        variable.isTemperature() ? BalancedSolidBodies() : std::vector<VolumeRegion*>();
    const std::vector<double> bodySources = SumSolidBodySources(bodies);
    ResistorNetworks* const linked = GetLinkedNetworks();
    const ResidualNorms norms =
        linked ? linked->solveLinked(system, iterations, reduction) : system.solveCorrection(iterations, reduction);
    if (balancesJunctions)
        BalanceTwoResistorJunctions(junctionSources);
    if (!bodies.empty())
        BalanceSolidBodies(bodies, bodySources);
    system.applyCorrection(variable.outerLinearRelaxation, {variable.minimumBound, variable.maximumBound});
    takeSolution(norms.initial, norms.final, system.solverIterations());
}

void MultiLevelSolutionMatrix::takeSolution(double initialResidual, double finalResidual, int iterations)
{
    Variable& variable = *currentVariable;
    variable.initialResidual = static_cast<float>(initialResidual);
    variable.finalResidual = static_cast<float>(finalResidual);
    variable.lastInnerIterations = iterations;
    variable.totalInnerIterations += iterations;
    CheckDivergence();

    linearSolver->exchangeSolution();
    variable.visitValues([&](auto values) { linearSolver->getSolution(values); });
}

void MultiLevelSolutionMatrix::SolveWithDirectSolver()
{
    Variable& variable = *currentVariable;
    // The direct and region solvers take the system as it stands, without the links of the networks' nodes, and would
    // solve the temperature as though no network touched it: a run that asks for that stops here instead.
    if (variable.isTemperature() && HasNetworkRegions())
        throw std::runtime_error(
            "Thermal resistor networks need the linear solver CR, ILU or AMG for the temperature!\n");
    if (!variable.errorField.empty())
        linearSolver->getResidual(variable.errorField);
    const std::string& method = variable.linearSolverSetting;
    LinearSolverSettings settings{.solverName = method,
                                  .tolerance = variable.linearSolverResidualReduction,
                                  .maxIterations = variable.maximumInnerIterations,
                                  .scale = variable.outerLinearRelaxation,
                                  .bounds = {variable.minimumBound, variable.maximumBound},
                                  .gpuSolverControl = project.GetGPUSolverCntrl(),
                                  .amgxControl =
                                      method == LinearSolverNames::gpuMultigrid ? &variable.amgxControl : nullptr,
                                  .initialResidual = DirectSolve::prepare(*linearSolver)};
    // Equations that have run away are a divergence, and no failure of the solver.
    variable.initialResidual = static_cast<float>(settings.initialResidual);
    CheckDivergence();

    const IterationCntrl& iteration = project.GetIterationCntrl();
    if (project.settings().useExternalLinearSolvers && !Mpi::isParallel() &&
        iteration.currentIteration == iteration.baseIteration + 1) {
        FileSystem::Kvofstream file(project.GetStore().getFileName(variable.name + "_mtx"));
        linearSolver->writeMatrixMarket(file);
    }
    directSolve->solve(variable.name, settings, *linearSolver);
    takeSolution(settings.initialResidual, settings.finalResidual, settings.iterations);
}

void MultiLevelSolutionMatrix::SolveWithRegionSolvers()
{
    if (!currentVariable->errorField.empty())
        linearSolver->getResidual(currentVariable->errorField);
    const SolveStatistics result = project.GetRegionSolvers()->solve(*currentVariable, *linearSolver);
    takeSolution(result.initialResidual, result.finalResidual, result.iterations);
}

void MultiLevelSolutionMatrix::WriteMainRecordFiles()
{
    if (linearSolver)
        directSolve->writeMainRecordFiles(project.GetStore(), *linearSolver, project.GetParallelCntrl());
}

int MultiLevelSolutionMatrix::AgglomerationType() const
{
    return project.settings().agglomerationType;
}

std::vector<std::int64_t> MultiLevelSolutionMatrix::GetMaterialKeys() const
{
    std::map<const Material*, std::int64_t> numbers;
    std::vector<std::int64_t> keys;
    keys.reserve(cellMaterials.size());
    for (const Material* material : cellMaterials)
        keys.push_back(numbers.try_emplace(material, numbers.size()).first->second);
    return keys;
}

std::vector<AmgLevelData> MultiLevelSolutionMatrix::buildAmgLevels(int levelLimit) const
{
    if (AgglomerationType() == 0)
        return amgLevelsFromMaps(grid.graph(), grid.buildAmgLevels(levelLimit));

    GraphLevels levels = grid.agglomerate(grid.graph(), GetMaterialKeys());
    grid.selectAgglomeratedLevels(levels);
    if (levelLimit > 0 && std::ssize(levels.maps) > levelLimit)
        levels.maps.resize(levelLimit);
    return amgLevelsFromMaps(grid.graph(), std::move(levels.maps));
}

void MultiLevelSolutionMatrix::BuildLevelMatrixData(AMGLinearSolver& solver, int levelLimit)
{
    solver.buildLevels(buildAmgLevels(levelLimit));
}

bool MultiLevelSolutionMatrix::ReadAmgData(AMGLinearSolver& solver)
{
    solver.buildLevels(readAmgDataFile(project.GetStore().getAmgDataFileName()));
    return true;
}

void MultiLevelSolutionMatrix::BuildAmgLevelsInSystem(int levelLimit)
{
    if (linearSolver && linearSolver->hasMultigridSolver())
        linearSolver->setSolverLevels(buildAmgLevels(levelLimit));
}

void MultiLevelSolutionMatrix::ReadAmgLevelsIntoSystem()
{
    const std::string path = project.GetStore().getAmgDataFileName();
    const Variable* temperature = temperatureVariable();
    if (linearSolver && temperature && temperature->usesMultigrid() && FileSystem::File::exists(path))
        linearSolver->setSolverLevels(readAmgDataFile(path));
}

void MultiLevelSolutionMatrix::SetParallelBuffersInSystem()
{
    // The coarse levels bring their own buffers.
    if (linearSolver)
        linearSolver->setExchangeBuffers(project.GetParallelCntrl().buffers);
}

} // namespace Ventrix
