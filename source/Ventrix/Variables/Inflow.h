#pragma once

#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Variables/BndrySource.h"

namespace Ventrix {

/// Calls `visit(position, cell, massFlow)` for each face of a fixed flow or an opening through which air enters, kg/s.
/// Outflow needs no term: in correction form it leaves with the cell's own value.
template <class Visit>
void forEachInflowFace(const FaceRegion& region, const BndrySource& source, Visit&& visit)
{
    const bool ownedOnly = source.kind == RegionAttributeType::FixPressure;
    // The faces' flows (and the flags of the faces that the region owns).
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, region.faceFlows.size(), 1);
    if (ownedOnly)
        MemoryTraffic::countFlags(MemoryTraffic::Pass::assembly, region.firstOwnerFlags.size());
    for (std::size_t i = 0; i < region.faceFlows.size(); ++i)
        if (region.faceFlows[i] > 0 && (!ownedOnly || region.ownsFace(i)))
            visit(i, region.cells[i], region.faceFlows[i]);
}

/// Adds to the current equation the entering air, which brings `valueAt(position, cell)`.
template <class ValueAt>
void addScalarInflow(SolutionMatrix& matrix, const FaceRegion& region, const BndrySource& source, ValueAt valueAt)
{
    std::size_t entering = 0;
    matrix.VisitEquation([&](const auto& equation) {
        forEachInflowFace(region, source, [&](std::size_t i, int cell, float massFlow) {
            equation.addFixedValue(cell, massFlow, valueAt(i, cell));
            ++entering;
        });
    });
    // Each face through which air enters: its cell, x, and sp and su read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, entering, 1, sizeof(int) + 5 * sizeof(float));
}

/// The same for the energy equation: the air brings cp(T_in) T_in, and displaces air that carries cp(T) T.
template <class TemperatureAt>
void addEnthalpyInflow(SolutionMatrix& matrix, const FaceRegion& region, const BndrySource& source,
                       TemperatureAt temperatureAt)
{
    const double specificHeat = matrix.ReferenceSpecificHeat();
    std::size_t faces = 0;
    matrix.VisitEquation([&](const auto& equation) {
        forEachInflowFace(region, source, [&](std::size_t i, int cell, float massFlow) {
            const Material& fluid = *matrix.GetCellMaterial(cell);
            const float entering = temperatureAt(i, cell);
            equation.addLinearisedSource(cell, massFlow, fluid.specificHeatAt(equation.x[cell]) / specificHeat,
                                         fluid.specificHeatAt(entering) / specificHeat * entering);
            ++faces;
        });
    });
    // Each face through which air enters: its cell, the cell's material, x, and sp and su read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, faces, 1, sizeof(int) + sizeof(Material*) + 5 * sizeof(float));
}

/// Stores the value of the source as the result of the environment, for a fixed flow that takes no air out.
void reportSuppliedValue(const FaceRegion& region, const BndrySource& source);

/// False for an opening whose entering air takes the scalars of the cell that it enters.
inline bool bringsScalars(const FaceRegion& region, const BndrySource& source)
{
    const auto* opening = source.kind == RegionAttributeType::FixPressure ? region.attribute<FixPressure>() : nullptr;
    return !opening || opening->inflowType != FixPressure::InflowType::NormalOnly;
}

} // namespace Ventrix
