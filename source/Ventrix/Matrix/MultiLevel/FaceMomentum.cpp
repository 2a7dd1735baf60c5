#include "Ventrix/Matrix/MultiLevel/FaceMomentum.h"

#include "Ventrix/Grid/MultiLevelGradients.h"

namespace Ventrix {

namespace {

constexpr int opposite(int side)
{
    return 1 - side;
}

/// +1 on the side through which a positive flux enters a cell.
constexpr float inwards(int side)
{
    return side == lowSide ? 1.0f : -1.0f;
}

} // namespace

FaceMomentum::FaceMomentum(const MultiLevelGrid& grid, const OpenSides& sides, int axis, const MomentumFields& fields,
                           std::span<float> faceAp, std::span<float> faceSu)
    : grid_(grid), sides_(sides), axis_(axis), fields_(fields), faceAp_(faceAp), faceSu_(faceSu),
      faces_(grid, grid.openFacesByDirection(axis)), openAreas_{grid.faceAreas(), grid.openAreaFractions()},
      levels_(grid.cellLevels()), faceCells_{grid.faceLowCells(), grid.faceHighCells()}
{
}

float FaceMomentum::sideWeight(InnerFace face, int across, int half) const
{
    const int cell = half == lowSide ? face.low : face.high;
    const int other = half == lowSide ? face.high : face.low;
    if (levels_[cell] <= levels_[other])
        return 0.5f;
    const auto widths = grid_.cellWidths(across);
    return 0.5f * grid_.faceArea(face.slot) / grid_.cellFaceArea(axis_, cell) * widths[cell] / widths[other];
}

/// Calls `visit(sideFace, neighbour, inwards, weight)` for the side faces of axis `Across` that bound one half of the
/// face's control volume. A side counts only where a whole parallel face lies beyond it; elsewhere a wall does.
template <int Across, class Visit>
[[gnu::always_inline]] inline void FaceMomentum::forEachSideFace(InnerFace face, int axis, int half,
                                                                 Visit&& visit) const
{
    const int cell = half == lowSide ? face.low : face.high;
    const OpenSides::Mask bothOpen = sides_.mask(face.low) & sides_.mask(face.high);
    const OpenSides::Mask parallelFace = OpenSides::bit(axis, opposite(half));
    const float weight = levels_[face.low] == levels_[face.high] ? 0.5f : sideWeight(face, Across, half);
#pragma GCC unroll 2
    for (int side = lowSide; side <= highSide; ++side) {
        if (!(bothOpen & OpenSides::bit(Across, side)))
            continue;
        for (const int sideFace : sides_.faces(cell, Across, side))
            if (const int neighbour = faceCells_[side][sideFace]; sides_.mask(neighbour) & parallelFace)
                visit(sideFace, neighbour, inwards(side), weight);
    }
}

template <int Axis>
void FaceMomentum::addUpwindTermsOfAxis() const
{
    const auto widths = grid_.cellWidths(Axis);
    const BitSet& halo = grid_.haloCells();
    faces_.forEach([&](InnerFace face) {
        if (halo[face.low] && halo[face.high])
            return;
        const float u = fields_.faceVelocity[face.slot];
        const float area = openAreas_[face.slot];
        float ap = 0, su = 0;
#pragma GCC unroll 2
        for (int half = lowSide; half <= highSide; ++half) {
            const int cell = half == lowSide ? face.low : face.high;
            if (sides_.isOpen(cell, Axis, half)) {
                const float beyond = fields_.sideVelocity[half][cell];
                const float inflow = std::max(inwards(half) * 0.5f * (u + beyond) * fields_.density[cell], 0.0f);
                const float coefficient = area * (fields_.viscosity[cell] / widths[cell] + inflow);
                ap += coefficient;
                su += coefficient * (beyond - u);
            }
            // The whole inflow of a side face damps the equation, though only its share carries momentum in.
            const auto addSide = [&](int sideFace, int neighbour, float direction, float weight) {
                const float conductance = fields_.conductance[sideFace];
                const float inflow = std::max(direction * fields_.massFlux[sideFace], 0.0f);
                ap += weight * conductance + inflow;
                su += weight * (conductance + inflow) * (fields_.sideVelocity[opposite(half)][neighbour] - u);
            };
            forEachSideFace<(Axis + 1) % 3>(face, Axis, half, addSide);
            forEachSideFace<(Axis + 2) % 3>(face, Axis, half, addSide);
        }
        faceAp_[face.slot] += ap;
        faceSu_[face.slot] += su;
    });
}

void FaceMomentum::addUpwindTerms() const
{
    switch (axis_) {
    case 0: return addUpwindTermsOfAxis<0>();
    case 1: return addUpwindTermsOfAxis<1>();
    default: return addUpwindTermsOfAxis<2>();
    }
}

void FaceMomentum::addHigherOrderTerms(ConvectionScheme scheme, std::span<float> scratch) const
{
    correctAlongAxis(scheme);
    for (const int half : {lowSide, highSide})
        correctSides(scheme, half, scratch);
}

/// Corrects the momentum that crosses each cell's centre, from its upwind to its downwind faces.
void FaceMomentum::correctAlongAxis(ConvectionScheme scheme) const
{
    const auto widths = grid_.cellWidths(axis_);
    const auto& velocity = fields_.sideVelocity;
    const auto openAreaOf = [&](std::span<const int> faces) {
        float area = 0;
        for (const int face : faces)
            area += openAreas_[face];
        return area;
    };
    for (int cell = 0; cell < grid_.cellCount(); ++cell) {
        if (!grid_.isFlowCell(cell) || !sides_.isOpen(cell, axis_, lowSide) || !sides_.isOpen(cell, axis_, highSide))
            continue;
        const float massVelocity = fields_.density[cell] * 0.5f * (velocity[lowSide][cell] + velocity[highSide][cell]);
        const int upwind = massVelocity > 0 ? lowSide : highSide;
        const int downwind = opposite(upwind);
        const float width = widths[cell];
        const float across = (velocity[downwind][cell] - velocity[upwind][cell]) / width;
        const SideGradient behind =
            steepestSideGradient(grid_, velocity[lowSide], velocity[highSide], cell, axis_, upwind);
        const float stress = std::abs(massVelocity) * 0.5f * width *
                             scheme.limit({across, width, behind.gradient, behind.distance, 0.5f * width});

        const auto upwindFaces = sides_.faces(cell, axis_, upwind);
        const auto downwindFaces = sides_.faces(cell, axis_, downwind);
        for (const int face : upwindFaces)
            faceSu_[face] -= openAreas_[face] * stress;
        if (const float downwindArea = openAreaOf(downwindFaces); downwindArea > 0) {
            const float spreadStress = stress * openAreaOf(upwindFaces) / downwindArea;
            for (const int face : downwindFaces)
                faceSu_[face] += openAreas_[face] * spreadStress;
        }
    }
}

/// Corrects the momentum that crosses the side faces of the low or the high half of each control volume.
void FaceMomentum::correctSides(ConvectionScheme scheme, int half, std::span<float> corrections) const
{
    const auto velocity = fields_.sideVelocity[opposite(half)];
    for (const int across : {CFDGeometry::firstTangent(axis_), CFDGeometry::secondTangent(axis_)}) {
        const auto widths = grid_.cellWidths(across);
        const auto gradientBehind = [&](int cell, int side) {
            return sideGradient(grid_, velocity, cell, across, side);
        };
        FaceList(grid_, grid_.openFacesByDirection(across)).forEach([&](InnerFace face) {
            const float flux = fields_.massFlux[face.slot];
            corrections[face.slot] =
                flux * higherOrderIncrement(scheme, face, flux > 0, velocity, widths, gradientBehind);
        });
    }
    faces_.forEach([&](InnerFace face) {
        if (grid_.isHaloCell(face.low) && grid_.isHaloCell(face.high))
            return;
        const auto addSide = [&](int sideFace, int, float direction, float weight) {
            faceSu_[face.slot] += direction * weight * corrections[sideFace];
        };
        if (axis_ != 0)
            forEachSideFace<0>(face, axis_, half, addSide);
        if (axis_ != 1)
            forEachSideFace<1>(face, axis_, half, addSide);
        if (axis_ != 2)
            forEachSideFace<2>(face, axis_, half, addSide);
    });
}

} // namespace Ventrix
