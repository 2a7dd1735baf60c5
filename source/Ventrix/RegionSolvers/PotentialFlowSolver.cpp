#include "Ventrix/RegionSolvers/PotentialFlowSolver.h"

#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <fmt/format.h>

namespace Ventrix {
namespace {

using FileSystem::Kvofstream;

/// Gives a variable its settings back at the end of a scope, and the residuals of one that has not been solved.
class SettingsScope {
public:
    explicit SettingsScope(Variable& variable) : variable_(variable), settings_(variable), residuals_(variable) {}
    ~SettingsScope()
    {
        static_cast<VariableSettings&>(variable_) = settings_;
        static_cast<VariableResiduals&>(variable_) = residuals_;
    }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

private:
    Variable& variable_;
    VariableSettings settings_;
    VariableResiduals residuals_;
};

} // namespace

PotentialFlowSolver::PotentialFlowSolver(ModelContext& model, Pressure& pressure, const PotentialFlowSettings& settings)
    : model_(model), matrix_(*model.GetSolutionMatrix()), pressure_(pressure), settings_(settings),
      linearSolverName_(settings.linearSolverName.empty() ? LinearSolverNames::conjugateResidual
                                                          : settings.linearSolverName)
{
    collectBoundaries();
}

void PotentialFlowSolver::collectBoundaries()
{
    const ComputationalGrid& grid = matrix_.GetGrid();
    for (const BndrySource& source : pressure_.boundarySources) {
        FaceRegion* const region = source.region->asFace();
        const bool isOpening = source.kind == RegionAttributeType::FixPressure;
        const bool isFlow = source.kind == RegionAttributeType::FixFlow;
        if (!region || !(isOpening || (isFlow && !region->attribute<FixFlow>()->flowPattern)))
            continue;
        const double outside = isOpening ? source.currentValue() : 0;
        region->faceFlows.resize(region->size());
        Boundary& boundary = boundaries_.emplace_back(Boundary{region});
        for (int i = 0; i < region->size(); ++i) {
            if (!grid.isFlowCell(region->cells[i]) || (isOpening && !region->ownsFace(i)))
                continue;
            const auto [area, halfWidth] = grid.faceAreaAndHalfWidth(region->faces[i], region->cells[i]);
            boundary.positions.push_back(i);
            boundary.cells.push_back(region->cells[i]);
            boundary.values.push_back(isOpening ? outside : region->faceFlows[i]);
            boundary.coefficients.push_back(isOpening ? area / halfWidth : 0);
        }
    }
}

void PotentialFlowSolver::updateOpeningFlows()
{
    for (const auto& [region, positions, cells, values, coefficients] : boundaries_)
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (coefficients[i] > 0)
                region->faceFlows[positions[i]] =
                    static_cast<float>(coefficients[i] * (values[i] - pressure_.value(cells[i])));
}

// ---- The solve

void PotentialFlowSolver::solve()
{
    const ProfilerTimer timer;
    const SettingsScope scope(pressure_);
    matrix_.currentVariable = &pressure_;
    pressure_.fill(0);
    summary_.residualFactor = settings_.limits.terminationCriterion;
    summary_.residualScale = 0;
    // The region systems are built on the cell graph of the multi-level grid; a structured grid asked for region
    // solvers solves the whole field, as it does when no region holds a fixed flow or pressure.
    if (settings_.useRegionSolvers && matrix_.GetKind() == MatrixKind::MultiLevel)
        setUpRegionSolvers();
    if (regionSolvers_.empty())
        prepareWholeField();
    profiler_.phaseSeconds(ProfilerPhase::Initialising) = timer.elapsedSeconds();

    const ProfilerTimer solveTimer = profiler_.startTimer();
    if (!regionSolvers_.empty() && settings_.useCoarseRegionSolvers) {
        summary_.residualScale = static_cast<float>(solveCoarseRegions(settings_.velocityOnly));
        if (settings_.velocityOnly)
            return matrix_.UpdateCellVelocities();
    }
    for (int iteration = 0;; ++iteration) {
        iterate(iteration);
        const double residual = normalisedResidual(summary_);
        const bool cancelled = listener && listener(iteration, {&residual, 1});
        if (cancelled || isConverged() || iteration >= settings_.limits.maxIterations)
            break;
    }
    solveTimer.addToPhase(ProfilerPhase::SolvingEquations);

    matrix_.ComputePotentialFlowFaceVelocities();
    updateOpeningFlows();
    profiler_.phaseSeconds(ProfilerPhase::Solving) = timer.elapsedSeconds();
    writeMassBalanceAndFooter();
}

void PotentialFlowSolver::iterate(int iteration)
{
    if (regionSolvers_.empty())
        solveWholeField();
    else
        solveRegions();
    if (iteration == 0) {
        if (summary_.residualScale == 0)
            summary_.residualScale = summary_.residual;
        writeConvergenceHeader();
    }
    writeIterationRecord(iteration);
}

bool PotentialFlowSolver::isConverged() const
{
    return summary_.residualScale < SolutionRegion::leastResidualScale ||
           summary_.residual < summary_.residualScale * summary_.residualFactor;
}

/// The pressure's own way of solving serves, with the settings of the potential.
void PotentialFlowSolver::prepareWholeField()
{
    constexpr int mostLevels = 20;
    const VariableSettings defaults;
    pressure_.maximumInnerIterations = settings_.limits.maxInnerIterations;
    pressure_.linearSolverResidualReduction = settings_.limits.innerTerminationCriterion;
    pressure_.outerLinearRelaxation = defaults.outerLinearRelaxation;
    pressure_.minimumBound = defaults.minimumBound;
    pressure_.maximumBound = defaults.maximumBound;
    if (ASolver* system = matrix_.GetLinearSystem()) {
        pressure_.linearSolverSetting = linearSolverName_;
        system->addLinearSolver(linearSolverName_);
        if (linearSolverName_ == LinearSolverNames::multigrid)
            matrix_.BuildAmgLevelsInSystem(mostLevels);
    }
}

void PotentialFlowSolver::solveWholeField()
{
    pressure_.prepareMatrix();
    matrix_.AssemblePotentialFlowEquation();
    matrix_.VisitEquation([&](const auto& equation) {
        for (const Boundary& boundary : boundaries_)
            for (std::size_t i = 0; i < boundary.cells.size(); ++i)
                if (boundary.coefficients[i] > 0)
                    equation.addFixedValue(boundary.cells[i], boundary.coefficients[i], boundary.values[i]);
                else
                    equation.addSu(boundary.cells[i], boundary.values[i]);
    });
    pressure_.finishAssembly();
    pressure_.solveAssembledEquation();
    summary_.residual = pressure_.initialResidual;
    summary_.newResidual = pressure_.finalResidual;
    summary_.iterations = pressure_.lastInnerIterations;
    summary_.totalIterations += summary_.iterations;
}

// ---- The convergence file

std::string PotentialFlowSolver::convergenceFile() const
{
    return model_.GetStore().getFileName("flowpotentialconvergence");
}

void PotentialFlowSolver::writeConvergenceHeader() const
{
    const ComputationalGrid& grid = matrix_.GetGrid();
    int flowCells = 0;
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        flowCells += grid.isOwnedFlowCell(cell);

    Kvofstream out(convergenceFile());
    writeConvergenceHeading(out, "Flow Potential Convergence", model_.settings());
    out << "Solution Procedure : " << (settings_.useRegionSolvers ? "Flow Regions" : "Whole Field")
        << "\nPrecision : " << (settings_.doublePrecision ? "Double" : "Single")
        << "\nLinear Solver : " << linearSolverName_ << "\n\nNumber Of Flow Regions= 1\n";
    writeRegionScale(out, 0, summary_, flowCells);
    out << "\nStarting Solution For Flow Potential...\n\n";
}

void PotentialFlowSolver::writeIterationRecord(int iteration) const
{
    Kvofstream out(convergenceFile(), std::ios::app);
    out << "  Outer Iteration= " << iteration << '\n';
    if (summary_.residualScale > SolutionRegion::leastResidualScale)
        out << fmt::format("    Region 0 Residual= {:e}  Normalised Residual= {:e}  New Residual= {:e}  Number of "
                           "Iterations= {}  Total Number of Iterations= {}\n",
                           summary_.residual, normalisedResidual(summary_), summary_.newResidual, summary_.iterations,
                           summary_.totalIterations);
}

void PotentialFlowSolver::writeMassBalanceAndFooter() const
{
    double inflow = 0, outflow = 0;
    for (const Boundary& boundary : boundaries_)
        for (const int position : boundary.positions) {
            const float flow = boundary.region->faceFlows[position];
            (flow > 0 ? inflow : outflow) += std::abs(flow);
        }

    Kvofstream out(convergenceFile(), std::ios::app);
    out << "\nMass Balance Info:\n  Total Flow In= " << inflow << "  Total Flow Out= " << outflow << '\n';
    writeConvergenceVerdict(out, isConverged());
    out << "CPU statistics:\nInitialising Data   - " << profiler_.phaseSeconds(ProfilerPhase::Initialising)
        << " sec.\nSolving Equation    - " << profiler_.phaseSeconds(ProfilerPhase::SolvingEquations)
        << " sec.\nSolving Project     - " << profiler_.phaseSeconds(ProfilerPhase::Solving) << " sec.\n\n";
}

} // namespace Ventrix
