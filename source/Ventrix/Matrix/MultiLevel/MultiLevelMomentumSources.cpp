// The momentum that openings, walls, resistances and sprays give to, or take from, the face velocities.

#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Matrix/MomentumSources.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <cmath>

namespace Ventrix {

void MultiLevelSolutionMatrix::AddVolumeResistanceMomentumSources()
{
    const int axis = currentVariable->direction;
    const auto widths = grid.cellWidths(axis);
    const OpenAreas areas = openAreas();
    forEachPorousCell(project.GetRegionCntrl(), axis, [&](int cell, float coefficient, float force) {
        openSides.forEachFace(cell, axis, [&](int face) {
            const float halfVolume = 0.5f * areas[face] * widths[cell];
            faceAp[face] += coefficient * halfVolume;
            faceSu[face] += force * halfVolume;
        });
    });
}

void MultiLevelSolutionMatrix::AddFaceResistanceSources(const FaceRegion& region)
{
    const int axis = currentVariable->direction;
    const FaceResistance* resistance = region.attribute<FaceResistance>();
    if (!resistance)
        return;
    const FaceLossLaw law = resistance->law(true);
    const auto density = densities();
    const OpenAreas areas = openAreas();
    for (int i = 0; i < region.size(); ++i) {
        const int face = region.faces[i];
        if (grid.faceDirection(face) != axis || !grid.isFaceOpen(face))
            continue;
        const float velocity = faceVelocity[face];
        const int upwind = grid.faceCell(face, velocity < 0 ? highSide : lowSide);
        const PressureLoss loss = law.loss(velocity, density[upwind], laminarViscosityAt(upwind, region.cells[i]));
        faceAp[face] += loss.slope * areas[face];
        faceSu[face] -= loss.drop * areas[face];
    }
}

void MultiLevelSolutionMatrix::AddSprayMomentumSources(float force, const Region& region)
{
    const VolumeRegion* volume = region.asVolume();
    if (!volume)
        return;
    const int axis = currentVariable->direction;
    const auto widths = grid.cellWidths(axis);
    for (const int cell : volume->cells)
        openSides.forEachFace(cell, axis, [&](int face) {
            faceSu[face] += 0.5f * force * grid.faceArea(face) * widths[grid.neighbourAcrossFace(face, cell)];
        });
}

void MultiLevelSolutionMatrix::AddFixPressureMomentumSources(float velocity, const FaceRegion& region,
                                                             const FixPressure* fixPressure)
{
    const int axis = currentVariable->direction;
    const auto fractions = grid.openAreaFractions();
    forEachOpeningInflow(*this, velocity, region, fixPressure, [&](int face, int cell, float flow, float target) {
        openSides.forEachFace(cell, axis, [&](int inner) {
            pullFaceVelocity(inner, flow * (grid.faceDirection(face) == axis ? fractions[inner] : 0.5f), target);
        });
    });
}

void MultiLevelSolutionMatrix::AddFixFlowMomentumSources(float velocity, const FaceRegion& region,
                                                         const FixFlow& fixFlow)
{
    const int axis = currentVariable->direction;
    const auto density = densities();
    const auto fractions = grid.openAreaFractions();
    const std::vector<float>& given = region.faceVelocities[axis];
    const auto targetAt = [&](std::size_t i) { return given.empty() ? velocity : given[i]; };
    const bool networkDriven = isNetworkDriven(region);

    if (!fixFlow.flowPattern && project.settings().useSSMethod) {
        if (!networkDriven)
            VisitEquation([&](auto equations) {
                forEachInflow(region, [&](std::size_t i, int face, int cell, float flow) {
                    equations.addFixedValue(cell, flow * fractions[face], targetAt(i));
                });
            });
        return;
    }

    const VelocityComponent& component = velocityComponent(axis);
    forEachInflow(region, [&](std::size_t i, int face, int cell, float flow) {
        const bool normal = grid.faceDirection(face) == axis;
        const float target = targetAt(i);
        openSides.forEachFace(cell, axis, [&](int inner) {
            float inflow = flow;
            if (normal && networkDriven)
                inflow = 0.5f * (storedFaceVelocity(component, inner) + target) * grid.faceArea(inner) * density[cell];
            if (!(inflow > 0))
                return;
            if (fixFlow.flowPattern)
                pullFaceVelocity(
                    inner, fixedCoefficient,
                    static_cast<float>(fixFlow.flowPattern->componentValue(target, axis, grid.faceCentre(inner))));
            else
                pullFaceVelocity(inner, inflow * (normal ? fractions[inner] : 0.5f), target);
        });
    });
}

void MultiLevelSolutionMatrix::AddWallShearSources(const FaceRegion& region)
{
    const int axis = currentVariable->direction;
    if (axis > 2 || grid.openFacesByDirection(axis).empty())
        return;
    const RigidMotion* motion = motionOfWall(project, region);

    const bool inCells = project.settings().useSSMethod;
    const EquationRef cellEquation = inCells ? CurrentEquation() : EquationRef();
    // The scale makes the steps stand in for a cut wall. Where that wall rubs itself, the steps left are true walls.
    const bool rubsInCutCells = rubsInHybridCells(region);
    const float stepScale = rubsInCutCells ? 1 : region.scaleA;
    const WallShearGeometry& geometry = wallShearGeometry(region, axis);
    for (int i = 0; i < region.size(); ++i) {
        const int face = region.faces[i], cell = region.cells[i], normal = geometry.normals[i];
        // A stair step of an inclined wall rubs on all three components, with the area of its projection.
        if (!region.ownsFace(i) || (normal == axis && !region.HasFaceNormals()))
            continue;
        if (rubsInCutCells) {
            const int across = grid.neighbourAcrossFace(face, cell);
            if (grid.isHybridCell(cell) || (across >= 0 && grid.isHybridCell(across)))
                continue; // the true wall rubs here, in place of this step
        }
        const float areaFactor = region.HasFaceNormals()
                                     ? static_cast<float>(std::abs(region.faceNormals[i][normal] * region.scaleB))
                                     : stepScale;
        const float drag = wallDragPerArea(*this, region, i, normal) * areaFactor * geometry.faceAreas[i]; // kg/s
        const float wallVelocity = motion ? static_cast<float>(motion->velocityAt(grid.faceCentre(face))[axis]) : 0;
        if (inCells && !region.HasFaceNormals()) {
            cellEquation.addFixedValue(cell, drag, wallVelocity);
            continue;
        }
        // As pullCellFaceVelocities(), with the geometry at hand.
        const float perArea = 0.5f * drag / geometry.cellFaceAreas[i];
        for (int pull = geometry.firstPull[i]; pull < geometry.firstPull[i + 1]; ++pull)
            pullFaceVelocity(geometry.pullFaces[pull], perArea * geometry.pullAreas[pull], wallVelocity);
    }
}

/// Made again when the wall's faces, its normals or the open sides have changed. A face along the axis of a wall
/// without normals pulls on none.
const MultiLevelSolutionMatrix::WallShearGeometry& MultiLevelSolutionMatrix::wallShearGeometry(const FaceRegion& region,
                                                                                               int axis)
{
    WallShearGeometry& geometry = wallShearGeometries[{&region, axis}];
    if (geometry.faces == region.faces.data() && geometry.cells == region.cells.data() &&
        geometry.normalsOfFaces == region.faceNormals.data() && geometry.size == region.faces.size() &&
        region.cells.size() == region.faces.size())
        return geometry;
    const std::size_t size = region.faces.size();
    geometry = {.faces = region.faces.data(),
                .cells = region.cells.data(),
                .normalsOfFaces = region.faceNormals.data(),
                .size = size};
    geometry.normals.reserve(size);
    geometry.faceAreas.reserve(size);
    geometry.cellFaceAreas.reserve(size);
    geometry.firstPull.reserve(size + 1);
    geometry.firstPull.push_back(0);
    for (std::size_t i = 0; i < size; ++i) {
        const int face = region.faces[i], cell = region.cells[i], normal = grid.faceDirection(face);
        geometry.normals.push_back(static_cast<std::uint8_t>(normal));
        geometry.faceAreas.push_back(grid.faceArea(face));
        geometry.cellFaceAreas.push_back(grid.cellFaceArea(axis, cell));
        if (normal != axis || region.HasFaceNormals())
            openSides.forEachFace(cell, axis, [&](int inner) {
                geometry.pullFaces.push_back(inner);
                geometry.pullAreas.push_back(grid.faceArea(inner));
            });
        geometry.firstPull.push_back(static_cast<int>(geometry.pullFaces.size()));
    }
    geometry.pullFaces.shrink_to_fit();
    geometry.pullAreas.shrink_to_fit();
    return geometry;
}

void MultiLevelSolutionMatrix::pullCellFaceVelocities(int cell, int axis, float coefficient, float target)
{
    const float perArea = 0.5f * coefficient / grid.cellFaceArea(axis, cell);
    openSides.forEachFace(cell, axis, [&](int face) { pullFaceVelocity(face, perArea * grid.faceArea(face), target); });
}

} // namespace Ventrix
