#include "Ventrix/Variables/VelocityComponent.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/Flow/Spray.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Matrix/FaceEquationInfo.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <algorithm>

namespace Ventrix {

VelocityComponent::VelocityComponent(int axis) : Variable(VariableNames::velocity.at(axis))
{
    direction = axis;
    kind = EquationKind::Flow;
}

std::unique_ptr<Variable> VelocityComponent::newInstance() const
{
    return std::make_unique<VelocityComponent>(direction);
}

// ---- Values

void VelocityComponent::resizeOtherValues(int cellCount)
{
    otherValues.assign(cellCount, initialValue);
}

void VelocityComponent::setValue(int cell, double newValue)
{
    values[cell] = static_cast<float>(newValue);
    if (!otherValues.empty())
        otherValues[cell] = values[cell];
}

void VelocityComponent::initialise()
{
    if (hasField())
        Variable::initialise();
    std::ranges::fill(otherValues, initialValue);
}

void VelocityComponent::clearMemory()
{
    Variable::clearMemory();
    std::vector<float>().swap(otherValues);
}

// ---- The momentum equation

void VelocityComponent::selectLinearSolver(SolverList solvers)
{
    linearSolver = firstSolver(solvers);
}

void VelocityComponent::solve()
{
    if (!isSolvable() || model().settings().freezeFlow)
        return;
    if (solutionMatrix->GetKind() != MatrixKind::MultiLevel && !model().settings().useFaceVelocitySolver) {
        assemble();
        solutionMatrix->UpdateDvelDp();
        solveAssembledEquation();
        return;
    }
    assembleEquation();
    // The residual scale is checked before the step's residual is taken, as when it is worked out on its own, and one
    // that has diverged leaves the velocities unstepped, as when it is checked before the step.
    if (const auto sums = solutionMatrix->UpdateDvelDpAndVelocityWithScale()) {
        try {
            setResidualScale(std::max<double>(Mpi::sum(sums->scale), forceScale()));
        } catch (...) {
            solutionMatrix->UndoFaceVelocityStep();
            throw;
        }
        initialResidual = static_cast<float>(Mpi::sum(sums->residual));
        finalResidual = 0;
    } else {
        updateNormalisation();
        solutionMatrix->UpdateDvelDpAndVelocityExplicitly();
    }
}

// Where gravity acts along the component, the pressure force and the weight of the air balance each other in air at
// rest, and what the rounding of floats leaves of their sum on a face is all its residual; the flow's terms, which the
// scale is, are then that residual too, and still air would never converge. So the stop asks no less than a few times
// the rounding of the two forces, each counted by its own magnitude. Where the air moves, the flow's scale is the
// larger, and the stop is what it was.
void VelocityComponent::updateNormalisation()
{
    const double scale = solutionMatrix->ResidualNorm();
    setResidualScale(std::max(scale, forceScale()));
}

double VelocityComponent::forceScale()
{
    forceFlow_ = 0;
    std::optional<SolutionMatrix::FaceForceSums> sums = solutionMatrix->FaceForceMagnitudes();
    if (!sums)
        return 0;
    Mpi::sumAll(sums->force, sums->flow);
    forceFlow_ = sums->flow;
    return roundingScale(sums->force);
}

void VelocityComponent::assemble()
{
    assembleEquation();
    updateNormalisation();
}

void VelocityComponent::assembleEquation()
{
    SolutionMatrix& matrix = *solutionMatrix;
    matrix.BeginMomentumEquationWithFalseTimeStep(*this);
    matrix.AddTransientTerm();
    updateCoefficients();
    matrix.StoreFaceEquationValues(FaceEquationStage::Initial);
    timed(MatrixSection::DiffusionSource, [&] {
        matrix.SetAllDiffusionConductances();
        matrix.AssembleFaceMomentumEquations();
        matrix.StoreFaceEquationValues(FaceEquationStage::Transport);
    });
    timed(MatrixSection::BoundarySource, [&] {
        applyBoundarySources();
        matrix.AddBoundaryFieldSources();
        matrix.StoreFaceEquationValues(FaceEquationStage::Boundaries);
        matrix.AddFaceForces();
        matrix.AddSSMethodTerms();
    });
    matrix.FixReferenceValues();
    if (matrix.GetKind() != MatrixKind::MultiLevel) // whose equations are on the faces, not in the cell rows
        matrix.AssembleCentralCoefficients();
}

void VelocityComponent::applyBoundarySources()
{
    Variable::applyBoundarySources();
    solutionMatrix->AddMovingZoneSources();
    solutionMatrix->AddVolumeResistanceMomentumSources();
    solutionMatrix->AddHybridCellWallFriction();
}

void VelocityComponent::updateBoundarySources()
{
    for (BndrySource& source : boundarySources) {
        if (source.kind != RegionAttributeType::FixFlow || !isFixedCoefficient(source.coefficient))
            continue;
        const Region& region = *source.region;
        const FixFlow& fixFlow = *region.attribute<FixFlow>();
        float volumeFlow = fixFlow.flow;
        if (fixFlow.useMassFlow) {
            // A fixed value is that of a flow without an environment, such as a fan in the air stream: its mass flow
            // is of the model's air. One that has an environment takes the air of its environment.
            const auto* environment = region.attribute<Environment>();
            volumeFlow = fixFlow.massFlow /
                         (environment ? environment->ambientDensity() : model().firstMaterial()->constantDensity());
        }
        // A region left without area (every face of it blocked) is given no speed, where the flow over its area
        // would be infinite.
        source.value = region.GetSize() > 0 ? volumeFlow / region.GetSize() : 0;
    }
}

void VelocityComponent::setFaceRegionBoundary(FaceRegion& region, BndrySource& source)
{
    SolutionMatrix& matrix = *solutionMatrix;
    switch (source.kind) {
    case RegionAttributeType::FixFlow:
        matrix.AddFixFlowMomentumSources(matrix.FixedFlowFaceVelocity(region, source), region,
                                         *region.attribute<FixFlow>());
        break;
    case RegionAttributeType::FixPressure:
        matrix.AddFixPressureMomentumSources(source.currentValue(), region, region.attribute<FixPressure>());
        break;
    case RegionAttributeType::Friction: matrix.AddWallShearSources(region); break;
    case RegionAttributeType::FaceResistance: matrix.AddFaceResistanceSources(region); break;
    default: break;
    }
}

void VelocityComponent::addAttributeSource(VolumeRegion& region, BndrySource& source)
{
    if (source.kind != RegionAttributeType::Spray || region.volume <= 0)
        return;
    // The nozzle is of a fixed size, so its speed follows its flow.
    const Spray& spray = *region.attribute<Spray>();
    const float multiplier = spray.flowMultiplier();
    const float thrust = (spray.massFlow * multiplier) * (spray.speed * multiplier) * spray.direction[direction];
    solutionMatrix->AddSprayMomentumSources(thrust / region.volume, region);
}

// ---- Comparison

bool VelocityComponent::equals(const Variable& other) const
{
    const auto* component = dynamic_cast<const VelocityComponent*>(&other);
    return component && Variable::equals(other) && otherValues == component->otherValues;
}

bool VelocityComponent::compareWithinTolerance(const Variable& other, float tolerance, float& relativeDifference,
                                               std::string& message, bool withLocation) const
{
    const bool valuesAgree =
        Variable::compareWithinTolerance(other, tolerance, relativeDifference, message, withLocation);
    const auto* component = dynamic_cast<const VelocityComponent*>(&other);
    if (!component) {
        message += " Trying to compare a Velocity Component with some other Variable type!\n";
        return false;
    }
    float otherDifference = relativeDifference;
    std::string otherMessage;
    const bool othersAgree =
        compareValues(otherValues, component->otherValues, tolerance, otherDifference, otherMessage, withLocation);
    if (!otherMessage.empty())
        message += "      Other " + otherMessage;
    relativeDifference = std::max(relativeDifference, otherDifference);
    return valuesAgree && othersAgree;
}

} // namespace Ventrix
