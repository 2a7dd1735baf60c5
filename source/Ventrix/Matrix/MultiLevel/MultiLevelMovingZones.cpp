// The equations of a zone in its moving frame. The velocities stay those that an observer at rest measures; what
// carries them, and every other variable, is the flow relative to the zone.

#include "Ventrix/Matrix/MultiLevel/FaceMomentum.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <limits>

namespace Ventrix {
namespace {

/// m/s, of the zone along the face's axis.
float sweepSpeed(const MultiLevelGrid& grid, const MovingObject& zone, int face)
{
    return static_cast<float>(zone.motion.velocityAt(grid.faceCentre(face))[grid.faceDirection(face)]);
}

/// Calls `visit(face, side)` for the open faces of a cell.
template <class Visit>
void forEachOpenFace(const OpenSides& sides, int cell, Visit visit)
{
    for (int axis = 0; axis < 3; ++axis)
        for (const int side : {lowSide, highSide})
            for (const int face : sides.faces(cell, axis, side))
                visit(face, side);
}

/// What the motion of a zone sweeps into one of its cells through a step of its edge. Negative where it leaves.
struct EdgeSweep {
    int cell;
    double inflow;
};

/// The true edge of a zone is round, and its motion sweeps nothing across it. So what leaves through some steps comes
/// back through the others, at the value of the cell that it enters, shifted towards the extreme of the edge by as much
/// as keeps the total. Collective.
template <class T>
void returnSweptAir(std::span<const EdgeSweep> edge, const Equations<T>& equations)
{
    double entering = 0, leaving = 0, carriedIn = 0, carriedOut = 0;
    double lowest = std::numeric_limits<double>::max(), highest = -lowest;
    for (const auto [cell, inflow] : edge) {
        const double value = equations.x[cell];
        (inflow > 0 ? entering : leaving) += std::abs(inflow);
        (inflow > 0 ? carriedIn : carriedOut) += std::abs(inflow) * value;
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    Mpi::Reduction().sum(entering, leaving, carriedIn, carriedOut).min(lowest).max(highest).run();
    if (entering == 0 || leaving == 0)
        return;
    const double meanIn = carriedIn / entering, missing = carriedOut / leaving - meanIn;
    const double extreme = missing > 0 ? highest : lowest;
    const double share = extreme == meanIn ? 0 : std::clamp(missing / (extreme - meanIn), 0.0, 1.0);
    for (const auto [cell, inflow] : edge)
        if (inflow > 0) // the whole inflow damps the cell, since the share lags an iteration
            equations.addSources(cell, static_cast<T>(inflow),
                                 static_cast<T>(share * inflow * (extreme - equations.x[cell])));
}

} // namespace

void MultiLevelSolutionMatrix::AddMovingZoneSources()
{
    const MovingGeometryCntrl* control = project.GetMovingGeometryCntrl();
    if (!control || faceVelocity.empty())
        return;
    for (const MovingObject& zone : control->objects) {
        if (!zone.useMRF)
            continue;
        if (currentVariable->isPressure()) {
            AddMovingZoneMassSources(zone);
        } else if (currentVariable->isVelocityComponent()) {
            AddMovingZoneFaceMomentum(zone);
            AddMovingZoneRotation(zone);
        } else {
            AddMovingZoneConvection(zone);
        }
    }
}

float MultiLevelSolutionMatrix::upwindMassFlux(int face, float velocity) const
{
    return velocity * densities()[grid.faceCell(face, velocity < 0 ? highSide : lowSide)] * grid.openFaceArea(face);
}

void MultiLevelSolutionMatrix::AddMovingZoneFaceMomentum(const MovingObject& zone)
{
    const int axis = currentVariable->direction;
    faceWork.resize(grid.faceCount());
    BitSet isKnown(grid.faceCount());
    const auto relativeFlux = [&](int face) {
        if (!isKnown[face])
            faceWork[face] = upwindMassFlux(face, faceVelocity[face] - sweepSpeed(grid, zone, face));
        isKnown.set(face);
        return faceWork[face];
    };
    const auto frameVelocity = [&](int cell) {
        return static_cast<float>(zone.motion.velocityAt(grid.cellCentre(cell))[axis]);
    };
    faceMomentum().convectInFrame(zone.zoneFaces[axis], frameVelocity, relativeFlux);
}

/// The frame turns with Ω = -ω a (the zone turns clockwise about a), and what it carries round feels -ρ Ω × u, which
/// is +ρ ω a × u on the face's source. Taken with the other sign, air that turns with the zone would find its pressure
/// falling outwards, where a rigid rotation holds dp/dr = ρ ω² r.
void MultiLevelSolutionMatrix::AddMovingZoneRotation(const MovingObject& zone)
{
    if (zone.motion.rotationalSpeed == 0)
        return;
    const int axis = currentVariable->direction;
    const auto widths = grid.cellWidths(axis), density = densities();
    const auto forceOn = [&](int cell) { // N/m², over the cell's half width
        Vector velocity;
        for (int along = 0; along < 3; ++along) {
            const VelocityComponent& component = velocityComponent(along);
            velocity[along] = 0.5f * (component.values[cell] + component.otherValues[cell]);
        }
        return 0.5 * widths[cell] * density[cell] * zone.motion.rotationalSpeed *
               cross(zone.motion.axisDirection, velocity)[axis];
    };
    FaceList(grid, zone.zoneFaces[axis]).forEach([&](InnerFace face) {
        faceSu[face.slot] += static_cast<float>(forceOn(face.low) + forceOn(face.high)) * grid.openFaceArea(face.slot);
    });
}

/// Over a cell in free air these cancel. Beside the object they leave what its wall displaces.
void MultiLevelSolutionMatrix::AddMovingZoneMassSources(const MovingObject& zone)
{
    VisitEquation([&](auto equations) {
        for (const int cell : zone.zoneCells)
            forEachOpenFace(openSides, cell, [&](int face, int side) {
                equations.addSu(cell, -inwards(side) * upwindMassFlux(face, sweepSpeed(grid, zone, face)));
            });
    });
}

void MultiLevelSolutionMatrix::AddMovingZoneConvection(const MovingObject& zone)
{
    const auto weights = currentVariable->isTemperature() ? specificHeatRatios() : std::span<const float>();
    const auto weightOf = [&](int cell) { return weights.empty() ? 1.0f : weights[cell]; };
    BitSet inZone(grid.cellCount());
    for (const int cell : zone.zoneCells)
        inZone.set(cell);
    VisitEquation([&](auto equations) {
        std::vector<EdgeSweep> edge;
        for (const int cell : zone.zoneCells)
            forEachOpenFace(openSides, cell, [&](int face, int side) {
                const auto [low, high] = grid.faceCells(face);
                const float absolute = faceMassFluxes[face];
                const float relative = upwindMassFlux(face, faceVelocity[face] - sweepSpeed(grid, zone, face));
                if (inZone[low] && inZone[high])
                    equations.replaceUpwindWeightedOneSided(absolute, relative, face, low, high, weightOf(low),
                                                            weightOf(high), cell == low);
                else if (!grid.isHaloCell(cell)) // the cell outside sees the absolute flow, so this one must too
                    edge.push_back({cell, inwards(side) * (relative - absolute) * weightOf(cell)});
            });
        returnSweptAir(edge, equations);
    });
}

} // namespace Ventrix
