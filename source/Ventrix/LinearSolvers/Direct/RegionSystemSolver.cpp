#include "Ventrix/LinearSolvers/Direct/RegionSystemSolver.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/LinearSolvers/Direct/RegionEquationRecord.h"
#include "Ventrix/LinearSolvers/Direct/RegionSolver.h"
#include "Ventrix/LinearSolvers/Gpu/GPUSolverCntrl.h"
#include "Ventrix/LinearSolvers/TSolver.h"

#include <functional>
#include <utility>

namespace Ventrix {
namespace {

using CFDGeometry::CsrSystem;

/// Solves the fixed rows, and takes them out of the others. The pattern stays, and a symmetric matrix stays so.
std::vector<double> eliminateFixedRows(CsrSystem& system)
{
    const auto forEachEntry = [&](auto visit) {
        for (int row = 0; row < system.rowCount(); ++row)
            for (int k = system.rowPositions[row]; k < system.rowPositions[row + 1]; ++k)
                visit(row, system.columnIndices[k], system.values[k]);
    };
    std::vector<double> fixedValues(system.rowCount());
    std::vector<bool> isFixed(system.rowCount());
    forEachEntry([&](int row, int column, double value) {
        if (row == column && isFixedCoefficient(value)) {
            isFixed[row] = true;
            fixedValues[row] = std::exchange(system.rightHandSide[row], 0) / value;
        }
    });
    forEachEntry([&](int row, int column, double& value) {
        if (isFixed[row])
            value = row == column;
        else if (isFixed[column])
            system.rightHandSide[row] -= std::exchange(value, 0) * fixedValues[column];
    });
    return fixedValues;
}

} // namespace

std::unique_ptr<RegionSystemSolver> RegionSystemSolver::create(std::string_view solverName)
{
    if (SparseRegionSystemSolver::supportsMethod(solverName))
        return std::make_unique<SparseRegionSystemSolver>();
    return std::make_unique<GpuRegionSystemSolver>();
}

std::vector<double> RegionSystemSolver::solutionOf(LinearSolverSettings& settings, CsrSystem& system)
{
    const std::vector<double> fixedValues = eliminateFixedRows(system);
    std::vector<double> x(fixedValues.size());
    if (!x.empty())
        solveSystem(settings, system, x);
    std::ranges::transform(x, fixedValues, x.begin(), std::plus());
    return x;
}

void RegionSystemSolver::correct(LinearSolverSettings& settings, ASolver& solver, ValueBounds bounds)
{
    const ProfilerTimer timer(settings.profiler);
    CsrSystem system = solver.buildCsr();
    inPrecision(solver, [&](auto& self) {
        std::ranges::copy(self.system.data.cellBlock(ASolver::residualBlock), system.rightHandSide.begin());
    });
    timer.addElapsed(GpuSection::CsrConversion);

    const std::vector<double> increment = solutionOf(settings, system);
    solver.visit([&](const auto& equations) {
        for (std::size_t cell = 0; cell < increment.size(); ++cell)
            equations.dx[cell] += increment[cell];
    });
    solver.applyCorrection(settings.scale, bounds);
}

void RegionSystemSolver::solveMatrix(LinearSolverSettings& settings, ASolver& solver)
{
    correct(settings, solver, settings.bounds);
}

void RegionSystemSolver::solveRegion(LinearSolverSettings& settings, RegionSolver& region)
{
    if (region.solver)
        correct(settings, *region.solver, {});
}

void RegionSystemSolver::solveGraph(LinearSolverSettings& settings, const CFDGeometry::MGraph& graph,
                                    RegionEquationRecord& record)
{
    const ProfilerTimer timer(settings.profiler);
    CsrSystem system = buildCsrMatrix(record, graph);
    timer.addElapsed(GpuSection::CsrConversion);

    // Both kinds of solver add the increment scaled, so that a graph's result does not hang on the device; the callers
    // take the increment itself or pass a scale of 1 (DirectSolve.cpp, RegionSolverCntrl::settingsFor).
    const std::vector<double> increment = solutionOf(settings, system);
    record.fieldValues.resize(increment.size());
    std::ranges::transform(record.fieldValues, increment, record.fieldValues.begin(), [&](double value, double step) {
        return settings.replaceSolution ? step : value + settings.scale * step;
    });
}

void GpuRegionSystemSolver::solveSystem(LinearSolverSettings& settings, const CsrSystem& system, std::span<double> x)
{
    GPUSolverCntrl* const control = settings.gpuSolverControl;
    AMGXLinearSolver* const stored = control ? control->storedSolver(settings.gpuSolverIndex) : nullptr;
    AMGXLinearSolver temporary;
    AMGXLinearSolver& solver = stored ? *stored : temporary;
    solver.name = settings.solverName;
    solver.maxIterations = settings.maxIterations;
    solver.tolerance = settings.tolerance;
    solver.settings = settings.amgxControl;
    solver.timing = settings.profiler;
    if (control)
        solver.print = [control](std::string_view line) { control->print(line); };

    if (stored) {
        if (settings.amgxControl)
            control->commonResources.initialise(*settings.amgxControl, settings.maxIterations, settings.tolerance);
        solver.setup(system);
        solver.resolveWithNewCoefficients(system.values, system.rightHandSide, x);
    } else {
        solver.solve(system, x);
    }
    settings.iterations = solver.iterations;
    settings.initialResidual = solver.initialResidual;
    settings.finalResidual = solver.finalResidual;
}

} // namespace Ventrix
