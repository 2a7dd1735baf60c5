// The momentum that openings, walls, resistances and sprays give to, or take from, the face velocities.

#include "Foundation/FeatureNotBuilt.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/BoundaryFieldBuffer.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <cmath>

namespace Ventrix {

namespace {

/// Calls `visit(position, face, cell, flow)` for the faces through which air enters; the flow is in kg/s.
template <class Visit>
void forEachInflow(const FaceRegion& region, Visit&& visit)
{
    for (std::size_t i = 0; i < region.faceFlows.size(); ++i)
        if (region.faceFlows[i] > 0)
            visit(i, region.faces[i], region.cells[i], region.faceFlows[i]);
}

} // namespace

void MultiLevelSolutionMatrix::AddVolumeResistanceMomentumSources()
{
    const int axis = currentVariable->direction;
    const auto widths = grid.cellWidths(axis);
    const OpenAreas areas = openAreas();
    for (const VolumeRegion* region : project.GetRegionCntrl().resistanceVolumeRegions) {
        const std::vector<float>& forces = region->directionArraysA[axis];
        const std::vector<float>& coefficients = region->directionArraysB[axis];
        for (std::size_t i = 0; i < forces.size(); ++i) {
            const int cell = region->cells[i];
            openSides.forEachFace(cell, axis, [&](int face) {
                const float halfVolume = 0.5f * areas[face] * widths[cell];
                faceAp[face] += coefficients[i] * halfVolume;
                faceSu[face] += forces[i] * halfVolume;
            });
        }
    }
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
    if (!fixPressure)
        throw std::runtime_error("Undefined fix pressure face region momentum source!\n");
    using Buffer = BoundaryFieldBuffer;
    const int axis = currentVariable->direction;
    const auto fractions = grid.openAreaFractions();
    const Environment* environment = region.attribute<Environment>();
    const float outsideDensity = environment ? environment->ambientDensity() : 0;
    const FaceResistance* resistance = region.attribute<FaceResistance>();
    const Float3 flowDirection = resistance ? resistance->flowDirection() : Float3{};
    const auto lossCoefficients = region.entryIndices.empty() || !environment
                                      ? std::span<float>()
                                      : project.GetBoundaryFieldBuffer().valuesOfType(Buffer::Type::FaceResistance,
                                                                                      Buffer::quadraticCoefficients);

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
        openSides.forEachFace(cell, axis, [&](int inner) {
            pullFaceVelocity(inner, flow * (normal == axis ? fractions[inner] : 0.5f), target);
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
    const bool networkDriven =
        region.has(RegionAttributeType::FlowNetwork) && !region.has(RegionAttributeType::FlowDevice);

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
    if (project.settings().allowMovingGeometries && region.parent && region.parent->has(RegionAttributeType::Motion))
        featureNotBuilt("The friction of a moving wall");

    const bool inCells = project.settings().useSSMethod;
    const EquationRef cellEquation = inCells ? CurrentEquation() : EquationRef();
    for (int i = 0; i < region.size(); ++i) {
        const int face = region.faces[i], cell = region.cells[i], normal = grid.faceDirection(face);
        // A stair step of an inclined wall rubs on all three components, with the area of its projection.
        if (!region.ownsFace(i) || (normal == axis && !region.HasFaceNormals()))
            continue;
        const float areaFactor = region.HasFaceNormals()
                                     ? static_cast<float>(std::abs(region.faceNormals[i][normal] * region.scaleB))
                                     : region.scaleA;
        const float perArea = region.wallFriction.empty() ? 2 * cellWork[cell] / grid.cellWidths(normal)[cell]
                                                          : region.wallFriction[i] * region.wallTangentialSpeeds[i];
        const float drag = perArea * areaFactor * grid.faceArea(face); // kg/s
        if (inCells && !region.HasFaceNormals())
            cellEquation.addFixedValue(cell, drag, 0);
        else
            openSides.forEachFace(cell, axis, [&](int inner) { pullFaceVelocity(inner, 0.5f * drag, 0); });
    }
}

} // namespace Ventrix
