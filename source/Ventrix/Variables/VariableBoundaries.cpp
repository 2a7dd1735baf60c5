#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Flow/FlowDevice.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Regions/Objects/FlowPaths.h"
#include "Ventrix/Regions/Objects/ThinSolid.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Variables/Inflow.h"
#include "Ventrix/Variables/InletTurbulenceProfile.h"

#include <cmath>

namespace Ventrix {
namespace {

/// The wind that sets the turbulence of an inlet which specifies none of its own.
std::optional<LogarithmicWind> windOf(const FaceRegion& region, const Environment& environment)
{
    const auto* device = region.attribute<FlowDevice>();
    const auto profile = device ? device->logarithmicProfile() : std::nullopt;
    if (!profile || environment.inletTurbulence.specification != InletTurbulence::Specification::Default)
        return {};
    const auto component = [&](int axis) { return environment.valueOf(VariableNames::velocity[axis]).value_or(0); };
    return LogarithmicWind{std::hypot(component(0), component(1), component(2)), profile->referenceHeight,
                           profile->roughnessLength};
}

/// k or epsilon, from the speed at each face of the inlet.
void addTurbulenceInflow(SolutionMatrix& matrix, const FaceRegion& region, const BndrySource& source)
{
    const auto* environment = region.attribute<Environment>();
    if (!environment)
        throw std::runtime_error("Inlet face region " + region.name + " without environment!\n");
    const Turbulence* model = matrix.turbulence;
    const std::optional<LogarithmicWind> wind = model ? windOf(region, *environment) : std::nullopt;
    const float density = environment->material->constantDensity();
    const auto quantity = source.variable->name == VariableNames::kineticEnergy ? &TurbulenceValues::kineticEnergy
                                                                                : &TurbulenceValues::dissipation;
    const auto& velocity = region.faceVelocities;

    // The three velocities of each face; the inflow counts the rest.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, velocity[0].size(), 3);
    addScalarInflow(matrix, region, source, [&](std::size_t i, int cell) {
        const double speed = std::hypot(velocity[0][i], velocity[1][i], velocity[2][i]);
        if (speed == 0)
            return 0.0;
        const TurbulenceValues values =
            wind ? wind->turbulenceAt(matrix.GetGrid().cellCentre(cell)[1], model->vonKarmanConstant(),
                                      model->viscosityConstant())
                 : inletTurbulenceValues(environment->inletTurbulence, speed, region.totalArea, density);
        return values.*quantity;
    });
}

/// Takes the filtered share of what the flow carries through each face out of the cell downstream. The share is of the
/// upwind cell's concentration and leaves the cell that the air enters: taken from the upwind cell, with the value of
/// the cell beyond, the filter would clean the air before it reaches the filter. One form serves both kinds of grid.
void addFilter(SolutionMatrix& matrix, const FaceRegion& region, const Variable& variable)
{
    const FixConcentration* filter =
        region.FindFixConcentration(static_cast<int>(FixConcentration::Type::Concentration), variable.name);
    if (!filter || filter->option != FixConcentration::Option::Filter)
        return;
    // Each face: its number, its cells and flow, x upwind, and su downwind read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, region.faces.size(), 1, 3 * sizeof(int) + 4 * sizeof(float));
    matrix.VisitEquation([&](const auto& equation) {
        for (int i = 0; i < region.size(); ++i) {
            if (i > 0 && region.faces[i] == region.faces[i - 1])
                continue; // the region lies on both sides of this face
            const UpwindFace flow = matrix.GetFaceCellsAndFlux(region.faces[i]);
            if (flow.upwind >= 0 && flow.downwind >= 0)
                equation.addSu(flow.downwind,
                               -std::abs(flow.value) * filter->filterEfficiency * equation.x[flow.upwind]);
        }
    });
}

} // namespace

void Variable::addBoundarySource(Region* region, float coefficient, float sourceValue, CurveControl* curve,
                                 ValueControl* control, RegionAttributeType sourceKind)
{
    boundarySources.push_back({this, region, coefficient, sourceValue, curve, control, sourceKind});
}

void Variable::applyBoundarySources()
{
    // Paths and plates are many, and so each kind shares one reduction.
    applyPathSources(boundarySources);
    std::vector<CompositeRegion*> plates;
    for (BndrySource& source : boundarySources)
        if (heatsAsThinSolid(source))
            plates.push_back(source.region->asComposite());
        else if (!belongsToFlowPath(source))
            source.apply();
    if (!plates.empty())
        applyThinSolidConduction(plates, *solutionMatrix);
}

void Variable::setFaceRegionBoundary(FaceRegion& region, BndrySource& source)
{
    using enum RegionAttributeType;
    if (source.kind == FixConcentration) {
        addFilter(*solutionMatrix, region, *this);
    } else if (source.kind == FixFlow || source.kind == FixPressure) {
        const float inflowValue = source.currentValue();
        if (source.kind == FixFlow && isTurbulenceVariable() && region.turbulenceInlet &&
            !region.faceVelocities[0].empty())
            addTurbulenceInflow(*solutionMatrix, region, source);
        else if (bringsScalars(region, source))
            addScalarInflow(*solutionMatrix, region, source, [=](std::size_t, int) { return inflowValue; });
    }
}

} // namespace Ventrix
