#include "Ventrix/Variables/Pressure.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/ASolver.h"
#include "Ventrix/LinearSolvers/LinearSolver.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/BoundaryFieldBuffer.h"
#include "Ventrix/Regions/Objects/DeviceResistancePath.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <algorithm>

namespace Ventrix {
namespace {

/// The share by which the diagonal of a closed space is raised; without it the system is singular.
constexpr double closedRegionStiffening = 1e-4;
/// kg/s; less than this through all the faces gives the residual no scale.
constexpr float negligibleFlow = 1e-20f;

} // namespace

Pressure::Pressure() : Variable(VariableNames::pressure)
{
    kind = EquationKind::Flow;
    linearSolverResidualReduction = 0.1f;
}

std::unique_ptr<Variable> Pressure::newInstance() const
{
    return std::make_unique<Pressure>();
}

void Pressure::selectLinearSolver(SolverList solvers)
{
    linearSolver = namedSolver(solvers, LinearSolverNames::conjugateResidual);
    // Only the structured matrix can work on the cells of one solution region at a time.
    if (!solutionMatrix || solutionMatrix->GetKind() != MatrixKind::Structured || solutionMatrix->UsesHybridCells())
        return;
    const SolutionRegionCntrl& regions = model().GetSolutionRegionCntrl();
    if (regions.enabled && regions.solutionRegions.size() > 1) {
        LinearSolver* byRegion = findLinearSolver<CR_ILU0_MR_LinearSolver>(solvers);
        linearSolver = byRegion ? byRegion : firstSolver(solvers);
    }
}

// ---- The pressure-correction equation

void Pressure::assemble()
{
    SolutionMatrix& matrix = *solutionMatrix;
    {
        // Nothing before the continuity touches the face coefficients, so its walk may write them in place of a clear.
        const SolutionMatrix::FaceCoefficientSettler settle{matrix};
        matrix.BeginEquationBeforeDiffusion(*this);
        timed(MatrixSection::ConvectionSource, [&] {
            matrix.ScaleFlowPatterns();
            matrix.AssemblePressureEquationWithNewFluxes();
        });
    }
    timed(MatrixSection::BoundarySource, [&] {
        updateFaceResistances();
        applyBoundarySources();
        matrix.AddBoundaryFieldSources();
    });
    finishAssembly();
    relaxClosedRegions();
}

void Pressure::relaxClosedRegions()
{
    ASolver* system = solutionMatrix->GetLinearSystem();
    const std::span<float> diagonal = solutionMatrix->GetCentralCoefficients();
    for (const auto& region : model().GetSolutionRegionCntrl().solutionRegions) {
        if (region->hasFixFlow || region->hasFixPressure)
            continue;
        if (system)
            system->scaleDiagonalOnCells(region->cells, closedRegionStiffening);
        else
            for (const int cell : region->cells)
                diagonal[cell] *= static_cast<float>(1 + closedRegionStiffening);
    }
}

// Still air carries no flow to be measured against, only what the rounding of the balance between its pressure and
// its weight leaves, and that is the size of its residual too. So, where gravity acts, the stop asks no less than a few
// times the rounding of the flow that those two forces would each drive alone in a step, as the momentum's stop asks
// no less than a few times the rounding of the forces themselves.
void Pressure::updateNormalisation()
{
    const float flow = solutionMatrix->SumConvectionFluxes();
    double forceFlow = 0;
    for (const VelocityComponent* component : model().GetVariableCntrl().velocity)
        if (component)
            forceFlow += component->forceFlow();
    const auto totalFlow = static_cast<float>(std::max<double>(flow, roundingScale(forceFlow)));
    setResidualScale(totalFlow < negligibleFlow ? 0 : totalFlow);
}

void Pressure::solve()
{
    if (!solutionMatrix)
        return;
    SolutionMatrix& matrix = *solutionMatrix;
    if (isSolvable() && !model().settings().freezeFlow) {
        assemble();
        if (matrix.HasLinearSystem() && matrix.UsesRegionSolvers())
            timed(MatrixSection::LinearSolver, [&] { matrix.SolveWithRegionSolvers(); });
        else
            solveAssembledEquation();
        matrix.AdjustClusterPressureLevels();
        matrix.CorrectFaceVelocities();
        // The other equations can live with the fluxes from before the correction. But those start at zero, and water
        // that evaporates into air which seems to stand still drives the moist-air properties out of their range.
        if (model().GetVariableCntrl().humidity())
            matrix.UpdateConvectionFluxes();
        if (model().settings().useGenericScalar)
            copyUserVelocities();
        matrix.AverageFlowPatternRegionValues();
        updateBoundaryFlows();
        levelAgainstOpenings();
        return;
    }
    updateBoundaryFlows();
}

void Pressure::copyUserVelocities()
{
    const VariableCntrl& solved = model().GetVariableCntrl();
    for (const std::string_view componentName : VariableNames::velocity) {
        const Variable* component = solved.findVariable(componentName);
        Variable* copy = solved.findVariable("User " + std::string(componentName));
        if (component && copy)
            copy->values = component->values;
    }
}

// ---- The flows through the boundaries

void Pressure::updateBoundaryFlows()
{
    balanceFlowPaths(); // first: it overrides the flows that the next step spreads over the faces
    updateFixFlows();
    completeFixFlows();
    updateFixPressureFlows(true);
}

void Pressure::updateFixFlows()
{
    std::vector<FaceRegion*> regions;
    for (const BndrySource& source : boundarySources)
        if (source.kind == RegionAttributeType::FixFlow && source.region->asFace())
            regions.push_back(source.region->asFace());
        else if (source.kind == RegionAttributeType::FixFlow)
            source.region->ApplyFixFlow(model());
    applyFixFlows(regions, model());
}

void Pressure::balanceFlowPaths()
{
    applyDeviceResistances(*this);
}

void Pressure::completeFixFlows()
{
    for (const BndrySource& source : boundarySources)
        if (source.kind == RegionAttributeType::FixFlow)
            source.region->UpdateFixFlowState();
}

void Pressure::updateFixPressureFlows(bool final)
{
    updateFaceResistances();
    for (const BndrySource& source : boundarySources)
        if (source.kind == RegionAttributeType::FixPressure)
            source.region->ComputePressureBoundaryFlows(source, final);
}

void Pressure::updateFaceResistances()
{
    solutionMatrix->ApplyControlledFaceOpenAreas();
    collectFaceResistanceCoefficients();
}

// The pressure gathers these, and not the solution matrix, since it is their first user and must see them again after
// every change of the controlled open areas (`updateFaceResistances`); the walk is the same on every kind of grid.
void Pressure::collectFaceResistanceCoefficients()
{
    using Buffer = BoundaryFieldBuffer;
    Buffer& buffer = model().GetBoundaryFieldBuffer();
    if (buffer.isEmpty(Buffer::Type::FaceResistance))
        return;
    buffer.fill(Buffer::Type::FaceResistance, 0);
    const std::span<float> quadratic = buffer.valuesOfType(Buffer::Type::FaceResistance, Buffer::quadraticCoefficients);
    const std::span<float> linear = buffer.valuesOfType(Buffer::Type::FaceResistance, Buffer::linearCoefficients);
    // A model without a material takes the density of air, 1.19 kg/m³, and no viscosity.
    const Material* fluid = model().firstMaterial();
    const float density = fluid ? fluid->constantDensity() : 1.19f;
    const float viscosity = fluid ? fluid->viscosityValue() : 0.0f;
    const ComputationalGrid& grid = solutionMatrix->GetGrid();

    for (const FaceRegion* region : model().GetRegionCntrl().faceResistanceRegions) {
        if (region->entryIndices.empty() || region->has(RegionAttributeType::FlowNetwork))
            continue;
        const LossCoefficients loss = region->attribute<FaceResistance>()->computeResistance(density, viscosity);
        if (loss.inertial <= 0 && loss.viscous <= 0)
            continue;
        for (int i = 0; i < region->size(); ++i)
            if (const int entry = region->entryIndices[i]; entry >= 0 && grid.isFlowCell(region->cells[i])) {
                quadratic[entry] += static_cast<float>(loss.inertial);
                linear[entry] += static_cast<float>(loss.viscous);
            }
    }
}

} // namespace Ventrix
