#pragma once

#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/Deflection.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Matrix/TransportRules.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/BoundaryFieldBuffer.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/Variable.h"

// What the regions do to the momentum of the current velocity component. Each grid hands it on to its own faces.
namespace Ventrix {

/// Calls `visit(position, face, cell, flow)` for the faces through which air enters; the flow is in kg/s.
template <class Visit>
void forEachInflow(const FaceRegion& region, Visit&& visit)
{
    for (std::size_t i = 0; i < region.faceFlows.size(); ++i)
        if (region.faceFlows[i] > 0)
            visit(i, region.faces[i], region.cells[i], region.faceFlows[i]);
}

inline bool isNetworkDriven(const FaceRegion& region)
{
    return region.has(RegionAttributeType::FlowNetwork) && !region.has(RegionAttributeType::FlowDevice);
}

/// Calls `visit(face, cell, flow, velocity)` where the air that enters an opening brings that component with it.
template <class Visit>
void forEachOpeningInflow(const SolutionMatrix& matrix, float velocity, const FaceRegion& region,
                          const FixPressure* fixPressure, Visit&& visit)
{
    if (!fixPressure)
        throw std::runtime_error("Undefined fix pressure face region momentum source!\n");
    using Buffer = BoundaryFieldBuffer;
    const ComputationalGrid& grid = matrix.GetGrid();
    const int axis = matrix.currentVariable->direction;
    const Environment* environment = region.attribute<Environment>();
    const float outsideDensity = environment ? environment->ambientDensity() : 0;
    const FaceResistance* resistance = region.attribute<FaceResistance>();
    const Float3 flowDirection = resistance ? resistance->flowDirection() : Float3{};
    Buffer& buffer = matrix.GetProject().GetBoundaryFieldBuffer();
    const auto lossCoefficients =
        region.entryIndices.empty() || !environment
            ? std::span<float>()
            : buffer.valuesOfType(Buffer::Type::FaceResistance, Buffer::quadraticCoefficients);

    forEachInflow(region, [&](std::size_t i, int face, int cell, float flow) {
        const int normal = grid.faceDirection(face);
        if (normal != axis && fixPressure->inflowType == FixPressure::InflowType::NormalOnly)
            return;
        // Air that comes through a grille has the speed of its flow, and the direction of the grille's blades.
        float target = velocity;
        if (const int entry = lossCoefficients.empty() ? -1 : region.entryIndices[i];
            entry >= 0 && lossCoefficients[entry] > 0) {
            const float normalVelocity = grid.faceSign(face, cell) * flow / (grid.faceArea(face) * outsideDensity);
            if (normal == axis)
                target = normalVelocity;
            else if (flowDirection[normal] != 0)
                target = normalVelocity * flowDirection[axis] / flowDirection[normal];
        }
        visit(face, cell, flow, target);
    });
}

/// kg/(m² s): a wall's shear stress over the speed in its cell, by the wall function or else through the half cell.
inline float wallDragPerArea(const SolutionMatrix& matrix, const FaceRegion& wall, int position, int normal)
{
    const int cell = wall.cells[position];
    return wall.wallFriction.empty() ? 2 * matrix.cellWork[cell] / matrix.GetGrid().cellWidths(normal)[cell]
                                     : wall.wallFriction[position] * wall.wallTangentialSpeeds[position];
}

/// Calls `visit(cell, coefficient, force)`, both per volume, for the cells of the porous volumes.
template <class Visit>
void forEachPorousCell(const RegionCntrl& regions, int axis, Visit&& visit)
{
    for (const VolumeRegion* region : regions.resistanceVolumeRegions)
        for (std::size_t i = 0; i < region->directionArraysA[axis].size(); ++i)
            visit(region->cells[i], region->directionArraysB[axis][i], region->directionArraysA[axis][i]);
}

/// Calls `visit(InnerFace, across, side, slope)` for the component's faces in the cells behind a grille; the slot is
/// the face's number. The air arrives on that side of axis `across`, and leaves the grille with `slope` times its speed
/// along the component's axis. `forEachOpenFace(cell, visit)` gives a cell's open faces of that axis. Collective.
template <class ForEachOpenFace, class Visit>
void forEachDeflectedFace(const SolutionMatrix& matrix, Deflection::Rules rules, const ForEachOpenFace& forEachOpenFace,
                          Visit&& visit)
{
    // The grid's flags say which faces are done: a grille's own for all regions, a momentum face for its region.
    ComputationalGrid& grid = matrix.GetGrid();
    const int axis = matrix.currentVariable->direction;
    const auto claim = [&](int face, std::vector<int>& claimed) {
        if (grid.isFaceFlagged(face))
            return false;
        grid.setFaceFlagged(face, true);
        claimed.push_back(face);
        return true;
    };
    std::vector<int> grilleFaces, momentumFaces;
    for (const FaceRegion* region : matrix.GetProject().GetRegionCntrl().flowResistanceFaceRegions) {
        const Deflection deflection(*region, rules);
        for (int i = 0; i < region->size() && deflection.actsOn(axis); ++i) {
            const int face = region->faces[i], normal = grid.faceDirection(face);
            if (normal == axis || !grid.isFaceOpen(face) || !claim(face, grilleFaces))
                continue;
            const int ownSign = grid.faceSign(face, region->cells[i]);
            const bool reversed = ownSign * matrix.GetFaceCellsAndFlux(face).value < 0;
            const Deflection::Passage passage{face, normal, reversed ? -ownSign : ownSign, reversed};
            const int downwind = grid.faceCell(face, passage.sign > 0 ? highSide : lowSide);

            forEachOpenFace(downwind, [&](int beside) {
                if (!claim(beside, momentumFaces))
                    return;
                const auto [low, high] = grid.faceCells(beside);
                visit(InnerFace{beside, low, high}, normal, passage.sign > 0 ? lowSide : highSide,
                      deflection.slope(passage, axis, grid.faceCentre(beside), grid.cellWidth(axis, downwind)));
            });
        }
        grid.setFacesFlagged(momentumFaces, false);
        momentumFaces.clear();
    }
    grid.setFacesFlagged(grilleFaces, false);
}

} // namespace Ventrix
