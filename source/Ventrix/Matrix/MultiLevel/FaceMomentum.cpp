#include "Ventrix/Matrix/MultiLevel/FaceMomentum.h"

#include "Ventrix/Grid/MultiLevelGradients.h"

#include <algorithm>

namespace Ventrix {

namespace {

constexpr int opposite(int side)
{
    return 1 - side;
}

} // namespace

FaceMomentum::FaceMomentum(const MultiLevelGrid& grid, const OpenSides& sides, int axis, const MomentumFields& fields,
                           std::span<float> faceAp, std::span<float> faceSu)
    : grid_(grid), sides_(sides), axis_(axis), fields_(fields), faceAp_(faceAp), faceSu_(faceSu),
      faces_(grid, grid.openFacesByDirection(axis)), openAreas_{grid.faceAreas(), grid.openAreaFractions()},
      widths_(grid.cellWidths(axis)), levels_(grid.cellLevels()), faceCells_{grid.faceLowCells(), grid.faceHighCells()},
      firstSplitFace_(grid.faceCount() - static_cast<int>(fields.splitParents.size()))
{
}

int FaceMomentum::weightingFace(int face) const
{
    if (face < firstSplitFace_)
        return face;
    const int parent = fields_.splitParents[face - firstSplitFace_];
    return parent >= 0 && faceCells_[lowSide][parent] >= 0 && faceCells_[highSide][parent] >= 0 ? parent : -1;
}

float FaceMomentum::sideWeight(InnerFace face, int across, int half) const
{
    const int weighting = weightingFace(face.slot);
    const int cell = faceCells_[half][weighting], other = faceCells_[opposite(half)][weighting];
    if (levels_[cell] <= levels_[other])
        return 0.5f;
    const auto widths = grid_.cellWidths(across);
    return 0.5f * grid_.faceArea(weighting) / grid_.cellFaceArea(axis_, cell) * widths[cell] / widths[other];
}

/// Calls `visit(sideFace, neighbour, inwards, weight)` for the side faces that bound one half of the face's control
/// volume. A side counts only where a whole parallel face lies beyond it; elsewhere a wall does.
template <class Visit>
[[gnu::always_inline]] inline void FaceMomentum::forEachSideFace(InnerFace face, int axis, int half,
                                                                 Visit&& visit) const
{
    const int cell = half == lowSide ? face.low : face.high;
    const OpenSides::Mask bothOpen = sides_.mask(face.low) & sides_.mask(face.high);
    const OpenSides::Mask parallelFace = OpenSides::bit(axis, opposite(half));
    const bool isSplit = face.slot >= firstSplitFace_;
    if (isSplit && weightingFace(face.slot) < 0)
        return;
    const bool sameLevel = !isSplit && levels_[face.low] == levels_[face.high];
#pragma GCC unroll 4
    for (int i = 2; i < 6; ++i) {
        const int across = (axis + i / 2) % 3, side = i % 2;
        if (!(bothOpen & OpenSides::bit(across, side)))
            continue;
        const float weight = sameLevel ? 0.5f : sideWeight(face, across, half);
        for (const int sideFace : sides_.faces(cell, across, side))
            if (const int neighbour = faceCells_[side][sideFace]; sides_.mask(neighbour) & parallelFace)
                visit(sideFace, neighbour, inwards(side), weight);
    }
}

/// Through the centre of the face's low or high cell, from the face beyond it.
[[gnu::always_inline]] inline FaceMomentum::Terms FaceMomentum::throughEnd(int face, int cell, int half) const
{
    const float u = fields_.faceVelocity[face], beyond = fields_.sideVelocity[half][cell];
    const float inflow = positivePart(inwards(half) * 0.5f * (u + beyond) * fields_.density[cell]);
    const float coefficient = openAreas_[face] * (fields_.viscosity[cell] / widths_[cell] + inflow);
    return {coefficient, coefficient * (beyond - u)};
}

/// Lists the half of each face's control volume that lies in a cell that is not regular, cell by cell, each cell's
/// faces on its low side before those on its high side. A plain cell's sides need no look-up.
template <int Axis>
void FaceMomentum::listHalves(MomentumHalves& list) const
{
    // Most cells that are not regular have one face on each side along the axis and four side faces to each half.
    std::size_t regularCells = 0;
    for (const OpenSides::CellRun run : sides_.regularRuns())
        regularCells += static_cast<std::size_t>(run.end - run.first);
    const std::size_t halves = 2 * (static_cast<std::size_t>(grid_.cellCount()) - regularCells);
    list.halves.clear();
    list.sides.clear();
    list.halves.reserve(halves);
    list.sides.reserve(4 * halves);
    const auto addSide = [&](int sideFace, int neighbour, float direction, float weight) {
        list.sides.push_back({sideFace, neighbour, direction, weight});
    };
    const auto close = [&](int owner, int face, int cell, int half) {
        list.halves.push_back(
            {owner, face, cell, static_cast<int>(list.sides.size()), half, sides_.isOpen(cell, Axis, half)});
    };
    const auto addPlainHalf = [&](int face, int cell, int half) {
        const OpenSides::Mask bothOpen = sides_.mask(cell) & sides_.mask(faceCells_[opposite(half)][face]);
        const OpenSides::Mask parallelFace = OpenSides::bit(Axis, opposite(half));
        const std::array<int, 6>& faces = sides_.plainFaces(cell);
        for (int i = 2; i < 6; ++i) {
            const int across = (Axis + i / 2) % 3, side = i % 2;
            const int sideFace = faces[sideIndex(across, side)];
            if (!(bothOpen & OpenSides::bit(across, side)) || sideFace < 0)
                continue;
            if (const int neighbour = faceCells_[side][sideFace]; sides_.mask(neighbour) & parallelFace)
                addSide(sideFace, neighbour, inwards(side), 0.5f);
        }
        close(cell, face, cell, half);
    };
    const auto addHalf = [&](int owner, int face, int half) {
        forEachSideFace({face, faceCells_[lowSide][face], faceCells_[highSide][face]}, Axis, half, addSide);
        close(owner, face, faceCells_[half][face], half);
    };
    sides_.forEachCell(
        grid_.cellCount(),
        [&](int cell) {
            if (sides_.isPlain(cell)) {
                const std::array<int, 6>& faces = sides_.plainFaces(cell);
                if (const int face = faces[sideIndex(Axis, lowSide)]; face >= 0)
                    addPlainHalf(face, cell, highSide);
                if (const int face = faces[sideIndex(Axis, highSide)]; face >= 0)
                    addPlainHalf(face, cell, lowSide);
                return;
            }
            for (const int face : sides_.faces(cell, Axis, lowSide))
                addHalf(cell, face, highSide);
            for (const int face : sides_.faces(cell, Axis, highSide))
                addHalf(cell, face, lowSide);
        },
        [](int) {});
}

/// The half of a face's control volume that lies in its low or high cell. The whole inflow of a side face damps the
/// equation, though only its share carries momentum in.
[[gnu::always_inline]] inline void FaceMomentum::addListedHalf(const MomentumHalves::Half& half,
                                                               std::span<const MomentumHalves::Side> sides) const
{
    const float u = fields_.faceVelocity[half.face];
    Terms terms = half.endOpen ? throughEnd(half.face, half.cell, half.half) : Terms();
    const std::span<const float> parallelVelocity = fields_.sideVelocity[opposite(half.half)];
    for (const MomentumHalves::Side& side : sides) {
        const float conductance = fields_.conductance[side.face];
        const float inflow = positivePart(side.direction * fields_.massFlux[side.face]);
        const float parallel = parallelVelocity[side.neighbour];
        terms.ap += side.weight * conductance + inflow;
        terms.su += side.weight * (conductance + inflow) * (parallel - u);
    }
    faceAp_[half.face] += terms.ap;
    faceSu_[half.face] += terms.su;
}

/// The halves of both faces of a regular cell, which share its four side faces equally.
template <int Axis>
[[gnu::always_inline]] inline void FaceMomentum::addRegularCell(int cell) const
{
    const std::array<int, 6>& faces = sides_.regularFaces(cell);
    const int lowFace = faces[sideIndex(Axis, lowSide)], highFace = faces[sideIndex(Axis, highSide)];
    const float lowVelocity = fields_.faceVelocity[lowFace], highVelocity = fields_.faceVelocity[highFace];
    const Terms lowEnd = throughEnd(lowFace, cell, highSide), highEnd = throughEnd(highFace, cell, lowSide);
    float sideAp = 0, lowSu = 0, highSu = 0;
#pragma GCC unroll 4
    for (int i = 2; i < 6; ++i) {
        const int side = i % 2, sideFace = faces[(2 * Axis + i) % 6], neighbour = faceCells_[side][sideFace];
        const float conductance = fields_.conductance[sideFace];
        const float inflow = positivePart(inwards(side) * fields_.massFlux[sideFace]);
        sideAp += 0.5f * conductance + inflow;
        lowSu += (conductance + inflow) * (fields_.sideVelocity[lowSide][neighbour] - lowVelocity);
        highSu += (conductance + inflow) * (fields_.sideVelocity[highSide][neighbour] - highVelocity);
    }
    faceAp_[lowFace] += lowEnd.ap + sideAp;
    faceSu_[lowFace] += lowEnd.su + 0.5f * lowSu;
    faceAp_[highFace] += highEnd.ap + sideAp;
    faceSu_[highFace] += highEnd.su + 0.5f * highSu;
}

template <int Axis>
void FaceMomentum::addUpwindTermsOfAxis(const MomentumHalves& list) const
{
    const std::span<const MomentumHalves::Half> halves = list.halves;
    const std::span<const MomentumHalves::Side> sides = list.sides;
    std::size_t next = 0;
    int firstSide = 0;
    const auto irregular = [&](int cell) __attribute__((always_inline)) {
        for (; next < halves.size() && halves[next].owner == cell; ++next) {
            const MomentumHalves::Half& half = halves[next];
            addListedHalf(half, sides.subspan(firstSide, half.sidesEnd - firstSide));
            firstSide = half.sidesEnd;
        }
    };
    sides_.forEachCell(grid_.cellCount(), irregular, [&](int cell) __attribute__((always_inline)) {
        addRegularCell<Axis>(cell);
    });
}

void FaceMomentum::addUpwindTerms(MomentumHalves& halves) const
{
    if (!halves.listed || !std::ranges::equal(halves.splitParents, fields_.splitParents)) {
        switch (axis_) {
        case 0: listHalves<0>(halves); break;
        case 1: listHalves<1>(halves); break;
        default: listHalves<2>(halves); break;
        }
        halves.splitParents.assign(fields_.splitParents.begin(), fields_.splitParents.end());
        halves.listed = true;
    }
    switch (axis_) {
    case 0: return addUpwindTermsOfAxis<0>(halves);
    case 1: return addUpwindTermsOfAxis<1>(halves);
    default: return addUpwindTermsOfAxis<2>(halves);
    }
}

void FaceMomentum::convectInFrame(std::span<const int> faces, const std::function<float(int)>& frameVelocity,
                                  const std::function<float(int)>& relativeFlux) const
{
    FaceList(grid_, faces).forEach([&](InnerFace face) {
        const float u = fields_.faceVelocity[face.slot];
        const auto replaceInflow = [&](float absolute, float relative, float weight, float carried) {
            const float change = positivePart(relative) - positivePart(absolute);
            faceAp_[face.slot] += change;
            faceSu_[face.slot] += weight * change * (carried - u);
        };
        for (const int half : {lowSide, highSide}) {
            if (const int cell = faceCells_[half][face.slot]; sides_.isOpen(cell, axis_, half)) {
                const float beyond = fields_.sideVelocity[half][cell], mean = 0.5f * (u + beyond);
                const float perSpeed = inwards(half) * fields_.density[cell] * openAreas_[face.slot];
                replaceInflow(perSpeed * mean, perSpeed * (mean - frameVelocity(cell)), 1, beyond);
            }
            forEachSideFace(face, axis_, half, [&](int sideFace, int neighbour, float direction, float weight) {
                replaceInflow(direction * fields_.massFlux[sideFace], direction * relativeFlux(sideFace), weight,
                              fields_.sideVelocity[opposite(half)][neighbour]);
            });
        }
    });
}

void FaceMomentum::deflectSideInflow(InnerFace face, int across, int side, float slope,
                                     std::span<const float> acrossVelocity) const
{
    if (!sides_.isOpen(face.low, across, side) || !sides_.isOpen(face.high, across, side) ||
        weightingFace(face.slot) < 0)
        return;
    for (const int half : {lowSide, highSide}) {
        const int cell = half == lowSide ? face.low : face.high;
        const float deflected = slope * std::abs(acrossVelocity[cell]);
        for (const int sideFace : sides_.faces(cell, across, side)) {
            const int neighbour = faceCells_[side][sideFace];
            const float inflow = sideWeight(face, across, half) * inwards(side) * fields_.massFlux[sideFace];
            if (inflow > 0 && sides_.isOpen(neighbour, axis_, opposite(half)))
                faceSu_[face.slot] += inflow * (deflected - fields_.sideVelocity[opposite(half)][neighbour]);
        }
    }
}

void FaceMomentum::addHigherOrderTerms(ConvectionScheme scheme, std::span<float> scratch) const
{
    correctAlongAxis(scheme);
    for (const int half : {lowSide, highSide})
        correctSides(scheme, half, scratch);
}

/// Corrects the momentum that crosses each cell's centre, from its upwind to its downwind faces. The correction takes
/// the size of the mass flux and the side from its sign: taken with its sign, a flow towards the low side would be
/// corrected against its own motion, and a linear flow would no longer convect exactly backwards.
void FaceMomentum::correctAlongAxis(ConvectionScheme scheme) const
{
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
        const float width = widths_[cell];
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
        // Where no open face lies behind the upwind cell, as beside a wall, the gradient behind it is zero over no
        // distance and the face is still corrected: SOU and the limiters then add nothing, QUICK and central
        // differences do. The structured rows make no correction there (AddStructuredMomentumHigherOrder), so with
        // those two schemes the grids part beside the walls: 6.2 % of the rise in a heated room of identical cells.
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
        forEachSideFace(face, axis_, half, [&](int sideFace, int, float direction, float weight) {
            faceSu_[face.slot] += direction * weight * corrections[sideFace];
        });
    });
}

} // namespace Ventrix
