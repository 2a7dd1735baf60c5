#include "Ventrix/Variables/Temperature.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/JouleHeating/JouleHeating.h"
#include "Ventrix/Matrix/ResistorNetworks.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Monitors/TerminationFactor.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/EnergyResidual.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Ventrix {
namespace {

/// A temperature field that moves by no more than this share of its range in an iteration stands still, a few units
/// of the last place of floats; and it has settled once it has done so for `stillRun` iterations in a row.
constexpr double stillShare = 1e-5;
constexpr int stillRun = 3;

} // namespace

Temperature::Temperature() : Variable(VariableNames::temperature)
{
    kind = EquationKind::Energy;
    linearSolverResidualReduction = 0.15f;
}

std::unique_ptr<Variable> Temperature::newInstance() const
{
    return std::make_unique<Temperature>();
}

void Temperature::selectLinearSolver(SolverList solvers)
{
    linearSolver = namedSolver(solvers, linearSolverSetting);
}

void Temperature::assemble()
{
    SolutionMatrix& matrix = *solutionMatrix;
    {
        // Nothing before the diffusion touches the face coefficients, so its pass may write them in place of a clear.
        const SolutionMatrix::FaceCoefficientSettler settle{matrix};
        matrix.BeginEquationWithFalseTimeStep(*this);
        matrix.AddTransientTerm();
        timed(MatrixSection::DiffusionSource, [&] { setDiffusionCoefficients(); });
    }
    timed(MatrixSection::ConvectionSource, [&] { matrix.AddConvectionTerms(); });
    timed(MatrixSection::BoundarySource, [&] {
        applyBoundarySources();
        matrix.AddBoundaryFieldSources();
        model().AddRadiationSources();
        if (ResistorNetworks* networks = matrix.GetNetworks())
            networks->SolveNetworks();
    });
    finishAssembly();
}

void Temperature::setDiffusionCoefficients()
{
    SolutionMatrix& matrix = *solutionMatrix;
    ResistorNetworks* const networks = matrix.GetNetworks();
    if (matrix.HasAnisotropicConduction()) {
        for (int axis = 0; axis < 3; ++axis) {
            matrix.SetDirectionalDiffusionCoefficients(axis);
            matrix.SetDiffusionConductances(axis);
            if (networks)
                networks->LimitNetworkLinkConductances(axis);
            matrix.AddDiffusionTerms(axis);
        }
        matrix.ApplyAnisotropicCorrection();
    } else {
        updateCoefficients();
        matrix.SetAllDiffusionConductances();
        if (networks)
            networks->LimitNetworkLinkConductances();
        matrix.AddAllDiffusionTerms();
    }
    matrix.ComputeHeatFluxFields();
}

void Temperature::applyBoundarySources()
{
    Variable::applyBoundarySources();
    solutionMatrix->AddFlowNetworkInflowHeatSources();
    solutionMatrix->AddSurfaceTemperatureSources();
    solutionMatrix->AddLatentHeatSources();
    solutionMatrix->AddCompactHeatSinkSources();
    if (JouleHeating* jouleHeating = model().GetJouleHeating())
        jouleHeating->addHeatSources();
}

void Temperature::updateNormalisation()
{
    const EnergyResidualScale scale = energyResidualScale(*solutionMatrix, referenceTemperature);
    // In a time step the stored heat sets the scale, and the steps go on whatever the last one left.
    watchesMoves_ = scale.atRounding && !model().isTransient();
    if (!watchesMoves_)
        stillIterations_ = 0;
    setResidualScale(watchesMoves_ && stillIterations_ < stillRun ? scale.flows : scale.scale);
}

void Temperature::takeMoves(std::span<const double> before, bool balanced)
{
    const ComputationalGrid& grid = solutionMatrix->GetGrid();
    double largestMove = 0, lowest = HUGE_VAL, highest = -HUGE_VAL;
    visitValues([&](auto now) {
        for (int cell = 0; cell < std::ssize(now); ++cell) {
            if (grid.isDummyCell(cell) || grid.isHaloCell(cell))
                continue;
            const double value = now[cell];
            largestMove = std::max(largestMove, std::abs(value - before[cell]));
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    });
    Mpi::Reduction().max(largestMove, highest).min(lowest).run();
    const bool still = balanced && highest >= lowest && largestMove <= stillShare * (highest - lowest);
    stillIterations_ = still ? stillIterations_ + 1 : 0;
}

void Temperature::solve()
{
    if (!isSolvable())
        return;
    assemble();
    std::vector<double> before;
    bool balanced = true;
    if (watchesMoves_) {
        visitValues([&](auto values) { before.assign(values.begin(), values.end()); });
        balanced = solutionMatrix->SolidBodiesBalance(
            solutionMatrix->BalancedSolidBodies(),
            static_cast<double>(model().GetTerminationFactor().factor) * stopResidualSum);
    }
    solveAssembledEquation();
    if (watchesMoves_)
        takeMoves(before, balanced);
    // Added to the steps of the solve: the heat that the relaxation of the resistor networks still keeps out of the
    // equation counts as a residual, so that the run does not stop before the networks have settled.
    if (ResistorNetworks* networks = solutionMatrix->GetNetworks()) {
        initialResidual += networks->unsettledHeat();
        networks->UpdateNetworkLinkResults();
    }
    updateAfterSolve();
}

void Temperature::updateAfterSolve()
{
    solutionMatrix->UpdateRegionsForVariable();
    model().UpdateReferenceTemperature();
    model().GetSolutionRegionCntrl().updateReferenceTemperatures();
    solutionMatrix->SetHeatSinkMaximumTemperatures();
    solutionMatrix->UpdateColdPlateHeatSources();
    solutionMatrix->UpdateTwoResistorTemperatures();
    if (JouleHeating* jouleHeating = model().GetJouleHeating())
        jouleHeating->afterTemperatureSolve();
}

void Temperature::adjustMinimumBound()
{
    if (!solutionMatrix)
        return;
    float coldest = referenceTemperature;
    for (const Region* region : model().GetRegionCntrl().allRegions) {
        const auto* fixFlow = region->attribute<FixFlow>();
        const auto* environment = region->attribute<Environment>();
        if (fixFlow && fixFlow->flowValue > 0 && environment)
            coldest = std::min(coldest, environment->valueOf(name).value_or(coldest));
    }
    minimumBound = coldest - adjustmentDelta;
}

} // namespace Ventrix
