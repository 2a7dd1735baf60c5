// What the walls of a hybrid cell region bring to each equation.

#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Variables/InletTurbulenceProfile.h"
#include "Ventrix/Variables/Variable.h"

#include <cmath>

namespace Ventrix {
namespace {

using Kind = RegionAttributeType;

bool letsAirPass(const BndrySource& source)
{
    return source.kind == Kind::FixFlow || source.kind == Kind::FixPressure;
}

void addMass(SolutionMatrix& matrix, const HybridCellRegion& region, const BndrySource& source)
{
    if (!letsAirPass(source) || !(region.totalArea > 0))
        return;
    const float slopePerArea = source.kind == Kind::FixPressure
                                   ? region.attribute<FixPressure>()->boundaryCoefficient
                                   : std::max(-region.attribute<FixFlow>()->dMdP, 0.0f) / region.totalArea;
    for (std::size_t i = 0; i < region.itemFlows.size(); ++i)
        matrix.CurrentEquation().addSources(region.cells[i], slopePerArea * region.wallArea(i), region.itemFlows[i]);
}

void addMomentum(SolutionMatrix& matrix, const HybridCellRegion& region, const BndrySource& source)
{
    auto* structured = dynamic_cast<StructuredSolutionMatrix*>(&matrix);
    if (structured && letsAirPass(source))
        structured->AddHybridInflowMomentumSources(source.currentValue(), region);
    else if (structured && source.kind == Kind::Friction)
        structured->AddHybridWallMomentumSources(region);
}

/// k or epsilon, from the speed at one wall of an inlet.
double inletTurbulenceAt(const HybridCellRegion& region, std::size_t i, const Variable& variable)
{
    const Environment& environment = *region.attribute<Environment>();
    const auto& [u, v, w] = region.itemVelocities;
    const double speed = std::hypot(u[i], v[i], w[i]);
    if (speed == 0)
        return 0;
    const TurbulenceValues values = inletTurbulenceValues(environment.inletTurbulence, speed, region.totalArea,
                                                          environment.material->constantDensity());
    return variable.name == VariableNames::kineticEnergy ? values.kineticEnergy : values.dissipation;
}

void addScalar(SolutionMatrix& matrix, const HybridCellRegion& region, const BndrySource& source)
{
    const float value = source.currentValue();
    const EquationRef equation = matrix.CurrentEquation();
    const bool followsSpeed =
        source.kind == Kind::FixFlow && source.variable->isTurbulenceVariable() && !region.itemVelocities[0].empty();
    for (std::size_t i = 0; i < region.cells.size(); ++i) {
        const int cell = region.cells[i];
        const double distance = region.GetHybridCell(i).effectiveWallDistance;
        if (letsAirPass(source) && region.itemFlows[i] > 0)
            equation.addFixedValue(cell, region.itemFlows[i],
                                   followsSpeed ? inletTurbulenceAt(region, i, *source.variable) : value);
        else if (source.kind == Kind::Environment && distance > 0)
            equation.addFixedValue(cell, source.coefficient * matrix.cellWork[cell] * region.wallArea(i) / distance,
                                   value);
    }
}

} // namespace

void Variable::setHybridCellBoundary(HybridCellRegion& region, BndrySource& source)
{
    (isPressure() ? addMass : isVelocityComponent() ? addMomentum : addScalar)(*solutionMatrix, region, source);
}

} // namespace Ventrix
