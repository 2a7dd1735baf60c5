#include "Ventrix/Variables/Temperature.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/JouleHeating/JouleHeating.h"
#include "Ventrix/Matrix/ResistorNetworks.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/EnergyResidual.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>

namespace Ventrix {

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
    setResidualScale(energyResidualScale(*solutionMatrix, referenceTemperature));
}

void Temperature::solve()
{
    if (!isSolvable())
        return;
    assemble();
    solveAssembledEquation();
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
