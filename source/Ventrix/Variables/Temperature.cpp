#include "Ventrix/Variables/Temperature.h"

#include "Foundation/FeatureNotBuilt.h"
#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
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
    prepareMatrix();
    matrix.AddFalseTimeStepTerm();
    matrix.AddTransientTerm();
    timed(MatrixSection::DiffusionSource, [&] { setDiffusionCoefficients(); });
    timed(MatrixSection::ConvectionSource, [&] { matrix.AddConvectionTerms(); });
    timed(MatrixSection::BoundarySource, [&] {
        applyBoundarySources();
        matrix.AddBoundaryFieldSources();
    });
    finishAssembly();
}

void Temperature::setDiffusionCoefficients()
{
    SolutionMatrix& matrix = *solutionMatrix;
    if (matrix.HasAnisotropicConduction()) {
        for (int axis = 0; axis < 3; ++axis) {
            matrix.SetDirectionalDiffusionCoefficients(axis);
            matrix.SetDiffusionConductances(axis);
            matrix.AddDiffusionTerms(axis);
        }
        if (model().settings().applyAnisotropicCorrection != 0 && matrix.HasFullTensorConductivity())
            featureNotBuilt("The anisotropic conduction correction");
    } else {
        updateCoefficients();
        addDiffusion();
    }
    matrix.ComputeHeatFluxFields();
}

void Temperature::applyBoundarySources()
{
    Variable::applyBoundarySources();
    const RegionCntrl& regions = model().GetRegionCntrl();
    if (!regions.genericResistorRegions.empty())
        featureNotBuilt("A thermal resistor network");
    solutionMatrix->AddFlowNetworkInflowHeatSources();
    solutionMatrix->AddSurfaceTemperatureSources();
    solutionMatrix->AddLatentHeatSources();
    solutionMatrix->AddCompactHeatSinkSources();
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
