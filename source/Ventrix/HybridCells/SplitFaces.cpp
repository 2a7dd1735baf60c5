// The multi-level grid does not solve a hosted cell. What is open of its sides widens the faces beside them, or becomes
// faces of its own.

#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/HybridCells/HybridGridOperations.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <utility>

namespace Ventrix {
namespace {

/// The values of "Split Face Generation Option". Any other acts as `Never`, but widens fewer faces.
enum Splitting { Always = 0, Never = 1, WhereConformal = 2 };

class FaceSplitter {
public:
    FaceSplitter(HybridCellCntrl& control, const MultiLevelGrid& grid, const SolutionMatrix& matrix)
        : control_(control), grid_(grid), matrix_(matrix), valid_(grid.cellCount(), true), done_(grid.faceCount())
    {
        for (const HybridCell& record : control.hybridCells)
            if (!record.isUsable())
                valid_.reset(record.cell);
    }

    void handOver(const HybridCell& hosted)
    {
        const int cell = hosted.cell, host = hosted.otherPartCell;
        const int link = host < 0 ? -1 : grid_.faceBetweenCellsAnyOrder(cell, host);
        if (link < 0)
            return;
        axis_ = grid_.faceDirection(link);
        // The side towards the other part is that of the face between them, not that of the larger cell number: the
        // numbers run depth first through the levels and say nothing of where a cell lies.
        hostSide_ = grid_.faceSide(link, cell);
        const float ratio = grid_.cellWidth(axis_, cell) / grid_.cellWidth(axis_, host);
        if (std::max(ratio, 1 / ratio) >= static_cast<float>(control_.settings.maxCellExpansionRatio))
            return;
        forEachInnerFace(grid_, cell, [&](int face, int dir, int side, int) {
            if (!done_[face] && hasValidCells(face)) {
                if (dir != axis_)
                    handOverSide(hosted, face, side);
                else if (side == hostSide_)
                    stretchFinerFaces(hosted);
            }
            done_.set(face);
        });
    }

private:
    bool hasValidCells(int face) const
    {
        return valid_[grid_.faceCell(face, lowSide)] && valid_[grid_.faceCell(face, highSide)];
    }

    bool maySplit(const HybridCell& hosted, int face, int side) const
    {
        const auto [low, high] = grid_.faceCells(face);
        const int option = control_.settings.splitFaceOption, dir = grid_.faceDirection(face);
        return !hosted.cutCheckFailed && (grid_.isFlowCell(low) || grid_.isFlowCell(high)) &&
               (option == Always || (option == WhereConformal && grid_.isConformalOnSide(hosted.cell, dir, side)));
    }

    /// From `standIn`, in place of the hosted cell, to the cell across that side of it.
    void split(int face, int side, int standIn, float area)
    {
        const int across = grid_.faceCell(face, side);
        if (valid_[standIn] && matrix_.GetCellMaterial(standIn) == matrix_.GetCellMaterial(across))
            control_.splitFaces[grid_.faceDirection(face)].push_back({.face = face,
                                                                      .lowCell = side == highSide ? standIn : across,
                                                                      .highCell = side == highSide ? across : standIn,
                                                                      .area = area});
    }

    void extend(int face, double fraction)
    {
        if (!done_[face] && grid_.isFaceOpen(face) && hasValidCells(face))
            control_.extendedFaces.emplace_back(face, std::min(fraction, control_.settings.maxOpenAreaFraction));
    }

    void handOverSide(const HybridCell& hosted, int face, int side)
    {
        constexpr float leastFraction = 1e-6f, leastToSplit = 1e-4f;
        const auto fractions = grid_.openAreaFractions();
        if (fractions[face] <= leastFraction)
            return;
        const bool splits = maySplit(hosted, face, side);
        std::vector<int> parallel;
        grid_.parallelFacesOnSide(face, axis_, hostSide_, parallel);
        if (parallel.empty() && splits && fractions[face] > leastToSplit)
            split(face, side, hosted.otherPartCell, grid_.openFaceArea(face));

        float openArea = 0;
        for (const int beside : parallel)
            openArea += grid_.isFaceOpen(beside) ? grid_.openFaceArea(beside) : 0;
        if (openArea <= 0)
            return;
        const float growth = grid_.openFaceArea(face) / openArea;
        for (const int beside : parallel) {
            if (splits && fractions[beside] > leastToSplit && grid_.isFaceOpen(beside))
                split(face, side, grid_.faceCell(beside, 1 - side), growth * grid_.openFaceArea(beside));
            else if (control_.settings.splitFaceOption == Never || !grid_.isFlowCell(grid_.faceCell(face, side)))
                extend(beside, (1 + growth) * fractions[beside]);
            done_.set(beside);
        }
    }

    /// The faces between finer cells before the hosted one reach on into it, as far as the wall.
    void stretchFinerFaces(const HybridCell& hosted)
    {
        std::vector<int> finer, faces;
        grid_.cellNeighboursOnSide(hosted.cell, axis_, hostSide_, finer);
        if (finer.size() < 2)
            return;
        const Box box = grid_.cellBounds(hosted.cell);
        for (const int cell : finer)
            for (int index = 0; index < 6 && !grid_.isHybridCell(cell) && !grid_.isSolidCell(cell); ++index) {
                const int dir = index / 2, side = index % 2;
                faces.clear();
                grid_.addCellFace(cell, dir, side, faces);
                if (dir == axis_ || faces.size() != 1 || done_[faces[0]])
                    continue;
                Box stretched = grid_.faceBounds(faces[0]);
                if (std::abs(stretched.min[dir] - box.face(dir, side).min[dir]) <= 1e-6 * box.width(dir))
                    continue;
                stretched.min[axis_] = std::min(stretched.min[axis_], box.min[axis_]);
                stretched.max[axis_] = std::max(stretched.max[axis_], box.max[axis_]);
                double area = 0;
                for (const auto& piece : sidePolygon(stretched, dir, side)
                                             .cutBySurface(control_.trianglesOf(hosted), hosted.wallPoint, 1e-3)
                                             .frontSidePieces())
                    area += CFDGeometry::polygonArea(piece.points);
                extend(faces[0], area / grid_.faceArea(faces[0]));
                done_.set(faces[0]);
            }
    }

    HybridCellCntrl& control_;
    const MultiLevelGrid& grid_;
    const SolutionMatrix& matrix_;
    BitSet valid_, done_;
    int axis_ = 0, hostSide_ = 0; ///< where the present cell's other part lies
};

} // namespace

int HybridCellCntrl::splitFaceCount() const
{
    return static_cast<int>(splitFaces[0].size() + splitFaces[1].size() + splitFaces[2].size());
}

int HybridCellCntrl::splitFaceIndex(int position) const
{
    for (const std::vector<SplitFace>& faces : splitFaces) {
        if (position < std::ssize(faces))
            return faces[position].face;
        position -= static_cast<int>(faces.size());
    }
    return -1;
}

void HybridCellCntrl::generateSplitFaces()
{
    if (settings.ignoreHybridCells)
        return;
    auto& levels = static_cast<MultiLevelGrid&>(grid());
    const std::span<float> fractions = levels.openAreaFractions();
    // A build couples the hybrid cells once, so the faces are made once and need no mark of having been made. A solve
    // has read them with the hybrid-cell files and appended them to the grid before it couples.
    if (building) {
        static_cast<SplitFaceLists&>(*this) = {};
        FaceSplitter splitter(*this, levels, *project_.GetSolutionMatrix());
        for (const int position : hostedCells)
            splitter.handOver(hybridCells[position]);
        int next = levels.faceCount() - levels.connectivity().trailingFaceCount;
        for (std::vector<SplitFace>& faces : splitFaces)
            for (SplitFace& split : faces)
                split.newFace = next++;
        buildSplitFaceGroups(levels);
    } else {
        for (const std::vector<SplitFace>& faces : splitFaces)
            for (const SplitFace& split : faces) {
                if (!levels.faceAreas().empty())
                    levels.faceAreas()[split.newFace] = split.area;
                fractions[split.newFace] = 1;
            }
        for (const auto& [face, fraction] : extendedFaces)
            fractions[face] = fraction;
    }
    sizeSplitFaceArrays();
    // A face that the stair steps leave open is not pinched shut.
    constexpr float narrowest = 0.1f;
    for (int face = 0; face < levels.faceCount(); ++face)
        fractions[face] = !levels.isFaceOpen(face) ? 0 : fractions[face] < narrowest ? 1 : fractions[face];
}

void HybridCellCntrl::sizeSplitFaceArrays()
{
    const VariableCntrl& variables = project_.GetVariableCntrl();
    for (int dir = 0; dir < 3; ++dir) {
        if (!variables.velocity[dir])
            continue;
        const std::size_t count = splitFaces[dir].size();
        for (int list = 0; list < std::ssize(splitFaceValues); ++list)
            splitFaceValues[list][dir].assign(count, list == 0 ? variables.velocity[dir]->direction : 0);
    }
}

void HybridCellCntrl::buildSplitFaceGroups(const MultiLevelGrid& levels)
{
    std::map<std::pair<int, int>, std::vector<int>> byCells;
    for (const std::vector<SplitFace>& faces : splitFaces)
        for (const SplitFace& split : faces)
            byCells[{split.lowCell, split.highCell}].push_back(split.newFace);
    for (auto& [cells, faces] : byCells) {
        if (cells.second < cells.first)
            highLowFaces.push_back(faces.front());
        if (const int own = levels.faceBetweenCells(cells.first, cells.second); own >= 0 && levels.isFaceOpen(own))
            faces.insert(faces.begin(), own);
        if (faces.size() > 1)
            duplicateSets.push_back(faces);
    }
    std::ranges::sort(duplicateSets);
}

void HybridCellCntrl::addSplitFacesToConnectivity()
{
    const int count = splitFaceCount();
    if (count == 0)
        return;
    auto& levels = static_cast<MultiLevelGrid&>(grid());
    CFDGeometry::Connectivity& connectivity = levels.connectivity();
    for (int dir = 0; dir < 3; ++dir)
        for (const SplitFace& split : splitFaces[dir])
            if (split.newFace == connectivity.faceCount()) {
                connectivity.graph.faceLowCell.push_back(split.lowCell);
                connectivity.graph.faceHighCell.push_back(split.highCell);
                connectivity.faceDirections.push_back(static_cast<std::uint8_t>(dir));
            }
    // This is also the whole of the registration that might be expected as a step of its own after the faces are
    // appended, with a second pass over the listing to count them: the listing has been read already, so the count is
    // that of the faces read, and the connectivity's own flagging (setCellToFaceConnectivity) marks the cells of every
    // face whose high cell is numbered below its low one, the split faces among them, in place of a walk over the
    // split faces alone, which would leave out a face of the grid's own so made.
    connectivity.trailingFaceCount = count;
    connectivity.splitFacesAppended = true;
    // Every face is listed, also one that joins the same two cells as a face of the grid.
    levels.levelGridCntrl().setCellToFaceConnectivity();
    connectivity.updateDirectionRanges();
    levels.setUp(project_.runState().mode == RunMode::ViewOnly);
}

void HybridCellCntrl::mergeDuplicateFaceValues(std::span<double> a, std::span<double> b) const
{
    for (const std::vector<int>& set : duplicateSets)
        for (std::size_t i = 1; i < set.size(); ++i) {
            a[set[0]] += std::exchange(a[set[i]], 0);
            b[set[0]] += std::exchange(b[set[i]], 0);
        }
}

} // namespace Ventrix
