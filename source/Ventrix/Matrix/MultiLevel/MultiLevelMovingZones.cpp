// The equations of a zone in its moving frame. The velocities stay those that an observer at rest measures; what
// carries them, and every other variable, is the flow relative to the zone.

#include "Ventrix/Matrix/MultiLevel/FaceMomentum.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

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

/// The frame turns with Ω = -ω a, and what it carries round feels -ρ Ω × u.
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
    VisitEquation([&](auto equations) {
        for (const int cell : zone.zoneCells)
            forEachOpenFace(openSides, cell, [&](int face, int) {
                const auto [low, high] = grid.faceCells(face);
                equations.replaceUpwindWeightedOneSided(
                    faceMassFluxes[face], upwindMassFlux(face, faceVelocity[face] - sweepSpeed(grid, zone, face)), face,
                    low, high, weightOf(low), weightOf(high), cell == low);
            });
    });
}

} // namespace Ventrix
