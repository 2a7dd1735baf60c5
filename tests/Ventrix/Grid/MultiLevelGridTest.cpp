#include "CFDGeometry/Shapes/Polygon.h"
#include "RandomGrid.h"
#include "Support/Verify.h"
#include "Ventrix/Grid/GraphBuilders.h"
#include "Ventrix/Grid/GridSummary.h"

#include <gmock/gmock.h>

#include <set>

using namespace Ventrix;
using Support::boxGrid;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using testing::UnorderedElementsAre;

namespace {

/// The area over which box `low` lies against the low side of box `high`.
double contactArea(const Box& low, const Box& high, int dir)
{
    if (low.max[dir] != high.min[dir])
        return 0;
    double area = 1;
    for (int axis : {(dir + 1) % 3, (dir + 2) % 3})
        area *= std::max(0.0, std::min(low.max[axis], high.max[axis]) - std::max(low.min[axis], high.min[axis]));
    return area;
}

/// A unit cube, cell 0, and beside it along x eight half-size cells: 1, 3, 5 and 7 touch it.
MultiLevelGrid jumpGrid()
{
    return Support::patchGrid(Support::boxNodes({2, 1, 1}, {2, 1, 1}), {{1, 0, 0}, {2, 1, 1}});
}

/// A cell of the computational grid: its level and its (i, j, k) there.
struct PlacedCell {
    int level;
    CFDGeometry::CellIndices at;
};

/// The given cells, in this order, on levels whose finest has 16 cells of 0.5 m along x, 3 of 1 m along y and 2 of 1 m
/// along z. Halving makes the coarser levels 8 x 2 x 1 (y nodes 0, 2, 3), 4 x 1 x 1, 2 x 1 x 1 and 1 x 1 x 1: along y
/// the first cell of level 1 has two children and the second one, the cell of level 2 two; along z only the cells of
/// level 1 have two. The builders never put the two cells of a face more than one level apart; this does.
MultiLevelGrid placedGrid(const std::vector<PlacedCell>& cells)
{
    CFDGeometry::LevelGridCntrl levels(CFDGeometry::LevelGrid(Support::boxNodes({16, 3, 2}, {8, 3, 2})));
    levels.buildCoarseLevels();
    CFDGeometry::CellPositionTable table{.levelCount = levels.levelCount()};
    for (const auto& [level, at] : cells) {
        table.cellNumber.push_back(levels.level(level)->cellNumber(at));
        table.cellLevel.push_back(level);
    }
    levels.setCellTable(std::move(table));
    levels.connect();
    return MultiLevelGrid(std::move(levels));
}

} // namespace

TEST(MultiLevelGrid, CellsFillTheBoxAndFacesCoverEverySide)
{
    const MultiLevelGrid grid = randomGrid(1);
    ASSERT_THAT(std::set(grid.cellLevels().begin(), grid.cellLevels().end()), SizeIs(testing::Ge(3)));

    std::vector<std::array<double, 6>> covered(grid.cellCount());
    for (int face = 0; face < grid.faceCount(); ++face)
        for (int side : {lowSide, highSide})
            if (const int cell = grid.faceCell(face, side); cell >= 0)
                covered[cell][sideIndex(grid.faceDirection(face), grid.faceSide(face, cell))] += grid.faceArea(face);

    double volume = 0;
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        volume += grid.cellVolume(cell);
        for (int side = 0; side < 6; ++side)
            ASSERT_NEAR(covered[cell][side] / grid.cellFaceArea(side / 2, cell), 1, 1e-6) << cell;
    }
    Support::verifyRelative("grid.refined.volume", volume, 3 * 2 * 1.5, 1e-6);
}

TEST(MultiLevelGrid, InnerFacesAreTheContactsBetweenBoxes)
{
    for (unsigned seed : {2, 3}) {
        const MultiLevelGrid grid = randomGrid(seed);
        std::vector<Box> boxes;
        for (int cell = 0; cell < grid.cellCount(); ++cell)
            boxes.push_back(grid.cellBounds(cell));

        std::array<int, 3> contacts{};
        for (int low = 0; low < grid.cellCount(); ++low) {
            for (int high = 0; high < grid.cellCount(); ++high) {
                for (int dir = 0; dir < 3; ++dir) {
                    const double area = contactArea(boxes[low], boxes[high], dir);
                    if (area == 0)
                        continue;
                    ++contacts[dir];
                    const int face = grid.faceBetweenCells(low, high);
                    ASSERT_GE(face, 0);
                    ASSERT_EQ(grid.faceBetweenCellsAnyOrder(high, low), face);
                    ASSERT_EQ(grid.faceDirection(face), dir);
                    ASSERT_NEAR(grid.faceArea(face) / area, 1, 1e-6);
                    ASSERT_TRUE(boxes[low].contains(grid.faceCentre(face)) &&
                                boxes[high].contains(grid.faceCentre(face)));
                    ASSERT_LE(std::abs(grid.cellLevel(low) - grid.cellLevel(high)), 1);
                }
            }
        }
        EXPECT_EQ(grid.countInteriorFaces(), contacts);
        EXPECT_EQ(grid.graph().unorderedFaceCount, 0);
    }
}

TEST(MultiLevelGrid, GeometryIsTheSameWithoutItsArrays)
{
    const MultiLevelGrid full = randomGrid(4);
    MultiLevelGrid bare;
    bare.levelGridCntrl() = full.levelGridCntrl();
    bare.setUp(true);
    ASSERT_THAT(bare.cellVolumes(), IsEmpty());

    for (int face = 0; face < full.faceCount(); ++face)
        ASSERT_FLOAT_EQ(bare.openFaceArea(face), full.faceAreas()[face]);
    for (int cell = 0; cell < full.cellCount(); ++cell) {
        ASSERT_FLOAT_EQ(bare.cellVolume(cell), full.cellVolumes()[cell]);
        ASSERT_EQ(bare.minCellWidth(cell), full.minCellWidth(cell));
    }
    EXPECT_TRUE(bare.sameGeometry(*full.clone()));
    EXPECT_FALSE(bare.sameGeometry(randomGrid(5)));
}

TEST(MultiLevelGrid, MissingCellsLeaveFacesWithOneCell)
{
    CFDGeometry::LevelGridCntrl levels;
    levels.copyLevelsFrom(jumpGrid().levelGridCntrl());
    // The coarse cell and one of the four fine cells that touch it, the fine one first.
    levels.setCellTable({3, {2, 0}, {0, 1}});
    levels.connect();
    const MultiLevelGrid grid(std::move(levels));

    EXPECT_EQ(grid.faceCount(), 11);
    EXPECT_EQ(grid.countInteriorFaces(), (std::array{1, 0, 0}));
    EXPECT_EQ(grid.faceAreaBetween(1, 0), 0.25f);
    EXPECT_EQ(grid.graph().unorderedFaceCount, 1);
    // A face with one cell joins it to no other: it lies between no pair, whichever way round it is asked for.
    for (const int cell : {0, 1}) {
        EXPECT_EQ(grid.faceBetweenCells(-1, cell), -1);
        EXPECT_EQ(grid.faceBetweenCellsAnyOrder(-1, cell), -1);
        EXPECT_EQ(grid.faceBetweenCells(cell, -1), -1);
    }
}

TEST(MultiLevelGrid, NeighbourhoodAcrossALevelJump)
{
    MultiLevelGrid grid = jumpGrid();
    std::vector<int> list;
    grid.cellNeighboursOnSide(0, 0, highSide, list);
    EXPECT_THAT(list, ElementsAre(1, 3, 5, 7));
    EXPECT_FALSE(grid.isConformalOnSide(0, 0, highSide));
    EXPECT_FALSE(grid.isConformalOnSide(1, 0, lowSide));
    EXPECT_TRUE(grid.isConformalOnSide(1, 0, highSide));
    EXPECT_TRUE(grid.isConformalOnSide(0, 1, lowSide));

    const auto [area, coarseWidth, fineWidth] = grid.areaAndWidths(0, 1);
    EXPECT_THAT((std::array{area, coarseWidth, fineWidth}), ElementsAre(0.25, 1, 0.5));
    grid.parallelFacesOnSide(grid.faceBetweenCells(1, 2), 1, highSide, list);
    EXPECT_THAT(list, ElementsAre(grid.faceBetweenCells(3, 4)));

    grid.setCellMarked(4, true);
    grid.cellNeighboursMarked(2, list);
    EXPECT_THAT(list, ElementsAre(1, 3, 5, 8, 6));
    EXPECT_TRUE(grid.isCellMarked(4) && !grid.isCellMarked(1));

    grid.setFaceOpen(grid.faceBetweenCells(0, 1), false);
    grid.setFaceExcluded(grid.faceBetweenCells(0, 3), true);
    grid.openAreaFractions()[grid.faceBetweenCells(0, 5)] = 0.5;
    EXPECT_EQ(grid.openFacesOnSide(0, 0, highSide, list), 0.625f);
    list.clear();
    grid.openFacesOfCell(0, 0, list);
    EXPECT_THAT(list, ElementsAre(grid.faceBetweenCells(0, 5), grid.faceBetweenCells(0, 7)));
    grid.clearTangentialExclusions(std::vector{4}, std::vector{grid.faceBetweenCells(3, 4)});
    EXPECT_FALSE(grid.isFaceExcluded(grid.faceBetweenCells(0, 3)));
}

TEST(MultiLevelGrid, ClosesFacesOfBlockedCellsAndBetweenGroupsThenTheLeakyOnesBeforeFlaggingOpenSides)
{
    MultiLevelGrid grid = boxGrid({8, 1, 1});
    // Faces that have a cell on one side only, as a process's part of the grid has at its edge.
    CFDGeometry::Connectivity& connectivity = grid.connectivity();
    for (const int cell : {0, 7}) {
        connectivity.graph.faceLowCell.push_back(cell == 7 ? 7 : -1);
        connectivity.graph.faceHighCell.push_back(cell == 7 ? -1 : 0);
        connectivity.faceDirections.push_back(0);
    }
    grid.levelGridCntrl().setCellToFaceConnectivity();
    connectivity.updateDirectionRanges();
    grid.setUp(false);
    const int start = grid.faceCount() - 2, end = grid.faceCount() - 1;
    ASSERT_EQ(grid.faceCells(end).low, 7);
    grid.solidCells().set(1);
    grid.solidCells().set(4);
    grid.hybridCells().set(4);
    grid.solidCells().set(7);
    grid.openAreaFractions()[7] = grid.minOpenFraction();
    std::vector<float> seenByLeakyClosing;
    grid.closeBlockedCellFaces(std::vector{0, 0, 0, -1, 1, 1, 2, 2}, [&] {
        seenByLeakyClosing.assign(grid.openAreaFractions().begin() + 1, grid.openAreaFractions().begin() + 8);
        grid.openAreaFractions()[5] = 0;
    });

    // Face f lies between cells f - 1 and f. The leaky closing sees the blocked and grouped faces closed, and the open
    // sides see what it has closed.
    EXPECT_THAT(seenByLeakyClosing, ElementsAre(0, 0, 1, 1, 1, 0, 0));
    EXPECT_THAT(grid.openAreaFractions().subspan(1, 6), ElementsAre(0, 0, 1, 1, 0, 0));
    for (int cell = 0; cell < 8; ++cell) {
        EXPECT_EQ(grid.isOpenCellSide(cell, 0, lowSide), cell >= 3 && cell <= 4) << cell;
        EXPECT_EQ(grid.isOpenCellSide(cell, 0, highSide), cell >= 2 && cell <= 3) << cell;
        EXPECT_FALSE(grid.isOpenCellSide(cell, 1, highSide));
    }
    // The face of the solid cell at the end that lies on the domain's boundary closes too; that of a flow cell stays.
    EXPECT_EQ(grid.openAreaFractions()[end], 0);
    EXPECT_EQ(grid.openAreaFractions()[start], 1);
}

TEST(MultiLevelGrid, OpenFacesDecideWhatIsConnected)
{
    MultiLevelGrid grid = boxGrid({6, 1, 1});
    grid.solidCells().set(2);
    grid.haloCells().set(5);
    for (int face : {2, 3})
        grid.setFaceOpen(face, false);
    grid.buildOpenFaceLists();
    EXPECT_THAT(grid.openFacesByDirection(0), ElementsAre(0, 1, 4, 5, 6));
    EXPECT_EQ(grid.countInteriorFaces()[0], 4);

    std::vector<int> sizes, label;
    grid.labelFlowComponents(sizes, label);
    EXPECT_THAT(sizes, ElementsAre(2, 3));
    EXPECT_THAT(label, ElementsAre(0, 0, -1, 1, 1, 1));

    std::vector<float> reached;
    grid.findIsolatedCells(1, reached);
    EXPECT_THAT(grid.isolatedCells(), ElementsAre(3, 4));

    std::vector<float> field(6);
    grid.setCellTagged(4, true);
    grid.setValueAcrossFace(field, 2, 1, 7, false);
    grid.setValueAcrossFace(field, 4, 4, 8, true);
    EXPECT_THAT(field, ElementsAre(0, 7, 0, 8, 0, 0));
}

TEST(MultiLevelGrid, MarksAndCollectsSetsOfCells)
{
    MultiLevelGrid grid = boxGrid({7, 1, 1});
    std::vector<int> ordered;
    grid.collectConnected(std::vector{2}, std::vector{0, 1, 2, 3, 6}, ordered);
    EXPECT_THAT(ordered, ElementsAre(2, 1, 3, 0));
    EXPECT_TRUE(grid.isCellMarked(6));

    grid.clearCellMarks();
    grid.markRegionAcross(std::vector{0, 4}, 0, lowSide, true);
    for (int cell = 0; cell < 7; ++cell)
        EXPECT_EQ(grid.isCellMarked(cell), cell == 0 || cell == 3 || cell == 4) << cell;
    EXPECT_TRUE(grid.bordersMarkedCell(5, 5));
    EXPECT_FALSE(grid.bordersMarkedCell(6, 5) || grid.bordersMarkedCell(7, 6));
}

// The coarse cube's side towards its four finer neighbours is given once for each face, each time as the whole side.
TEST(MultiLevelGrid, ACoarseCellsSideTowardsFinerCellsIsGivenOnceForEachFace)
{
    const MultiLevelGrid grid = jumpGrid();
    const QuadSurface surface = grid.extractCellSetSurface(std::vector{0});
    EXPECT_THAT(surface.vertices, SizeIs(8));
    ASSERT_THAT(surface.quads, SizeIs(9));
    std::vector<std::array<int, 4>> highSide;
    for (const auto& quad : surface.quads)
        if (std::ranges::all_of(quad, [&](int vertex) { return surface.vertices[vertex].x == 1; }))
            highSide.push_back(quad);
    ASSERT_THAT(highSide, SizeIs(4));
    EXPECT_THAT(highSide, testing::Each(highSide.front()));
    const auto& v = surface.vertices;
    const auto [a, b, c, d] = highSide.front();
    EXPECT_GT(CFDGeometry::polygonAreaVector(std::array{v[a], v[b], v[c], v[d]}).x, 0); // out of the set
}

TEST(MultiLevelGrid, GraphsOfACellListUseListPositions)
{
    const MultiLevelGrid grid = boxGrid({3, 2, 1});
    const std::vector cells{4, 1, 2, 3};

    const MGraph ordered = grid.buildCellSetGraph(cells);
    EXPECT_THAT(ordered.faceLowCell, ElementsAre(0, 1, 0));
    EXPECT_THAT(ordered.faceHighCell, ElementsAre(1, 2, 3));

    std::vector<int> faceIds;
    const MGraph sided = grid.buildCellGraph(cells, faceIds);
    ASSERT_THAT(faceIds, SizeIs(3));
    for (int face = 0; face < 3; ++face)
        EXPECT_EQ(grid.faceBetweenCells(cells[sided.faceLowCell[face]], cells[sided.faceHighCell[face]]),
                  faceIds[face]);
    EXPECT_THAT(sided.upperFacesOf(1), UnorderedElementsAre(0, 2));
    EXPECT_EQ(sided.unorderedFaceCount, 2);
    EXPECT_EQ(grid.buildCellSetGraph(std::vector{0, 2}).numberOfCells(), 2);
}

TEST(MultiLevelGrid, SamplesAreVolumeMeansOfOneAncestor)
{
    MultiLevelGrid grid = Support::patchGrid(Support::boxNodes({4, 1, 1}, {4, 1, 1}), {{0, 0, 0}, {1, 1, 1}});
    std::vector<float> field(grid.cellCount(), 1);
    field[0] = 17;
    LevelPointSamples samples = grid.sampleLevelPoints({.field = field, .level = 2});
    EXPECT_THAT(samples.points, ElementsAre(Point{1, 0.5, 0.5}, Point{3, 0.5, 0.5}));
    EXPECT_THAT(samples.values, ElementsAre(2, 1));

    samples = grid.sampleLevelPoints({.field = field, .valueOffset = 2, .minValue = 0, .rejectBelowMin = true});
    EXPECT_THAT(samples.values, ElementsAre(15));
    grid.solidCells().set(10);
    samples = grid.sampleLevelPoints({.field = field, .cellSelection = LevelPointSampleRequest::Cells::Solid});
    EXPECT_THAT(samples.points, ElementsAre(Point{3.5, 0.5, 0.5}));

    samples = boxGrid({1, 1, 1}, {1, 1, 25}).sampleLevelPoints({.field = field, .subdivide = true});
    EXPECT_EQ(samples.sizes, std::vector(10, 1.5));
}

TEST(MultiLevelGrid, SamplesOfOneLevelMeetOnLevelsBuiltForThemAndTheBetweenFiltersNeedCrossedBounds)
{
    const std::vector<float> field{1, 2, 3};
    const MultiLevelGrid grid = boxGrid({3, 1, 1}, {3, 1, 1});
    ASSERT_EQ(grid.levelGridCntrl().levelCount(), 1);
    // Far above the levels that it has: the one cell of the coarsest level built for the question.
    const LevelPointSamples whole = grid.sampleLevelPoints({.field = field, .level = 9});
    EXPECT_THAT(whole.points, ElementsAre(Point{1.5, 0.5, 0.5}));
    EXPECT_THAT(whole.values, ElementsAre(2));

    const auto kept = [&](double least, double most, bool keepBetween, bool rejectBetween) {
        return grid
            .sampleLevelPoints({.field = field, .minValue = least, .maxValue = most, .keepOnlyBetween = keepBetween,
                                .rejectBelowMinAndAboveMax = rejectBetween})
            .values;
    };
    EXPECT_THAT(kept(2.5, 1.5, true, false), ElementsAre(2));
    EXPECT_THAT(kept(2.5, 1.5, false, true), ElementsAre(1, 3));
    EXPECT_THAT(kept(1.5, 2.5, true, true), ElementsAre(1, 2, 3));
    EXPECT_THAT(grid.sampleLevelPoints({.field = field, .cellSelection = LevelPointSampleRequest::Cells(3)}).values,
                testing::IsEmpty());
}

TEST(MultiLevelGrid, SamplesOfDifferentLevelsDoNotMerge)
{
    // Cell number 1 of level 1 is followed by cell number 1 of level 2.
    const MultiLevelGrid grid(
        CFDGeometry::buildRefinedGrid(Support::boxNodes({8, 1, 1}, {8, 1, 1}), 2,
                                      [](const Box& cell, int level) { return level == 2 && cell.min.x == 0; }));
    const std::vector<float> field{1, 2, 3};
    EXPECT_THAT(grid.sampleLevelPoints({.field = field, .level = 1}).values, ElementsAre(1, 2, 3));
}

TEST(MultiLevelGrid, SummaryNamesTheExtremes)
{
    const MultiLevelGrid grid =
        Support::patchGrid(Support::boxNodes({2, 1, 1}, {4, 1, 2}, {3, 1, 1}), {{0, 0, 0}, {1, 1, 1}});
    const GridSummary expected{{"Cells Added In Gaps", "0"},
                               {"Dummy Cells Eliminated", "0"},
                               {"Grid Summary.Grid Cell Count", "9 (Finest grid 4 x 2 x 2)"},
                               {"Grid Summary.Grid Cell Count Simple", "9"},
                               {"Grid Summary.Number Of Levels", "2"},
                               {"Grid Summary.Number Of Levels.Cells At Level 0", "8"},
                               {"Grid Summary.Number Of Levels.Cells At Level 1", "1"},
                               {"Grid Summary.Available Grid Levels", "Multilevel,Level 0,Level 1"},
                               {"Grid Summary.Largest Cells.Largest X", "3 @ 1, 0, 0 m"},
                               {"Grid Summary.Largest Cells.Largest Y", "1 @ 1, 0, 0 m"},
                               {"Grid Summary.Largest Cells.Largest Z", "2 @ 1, 0, 0 m"},
                               {"Grid Summary.Smallest Cells.Smallest X", "0.5 @ 0, 0, 0 m"},
                               {"Grid Summary.Smallest Cells.Smallest Y", "0.5 @ 0, 0, 0 m"},
                               {"Grid Summary.Smallest Cells.Smallest Z", "1 @ 0, 0, 0 m"},
                               {"Grid Summary.Maximum Aspect Ratio", "3 (X/Y) @ 1, 0, 0 m"},
                               {"Grid Summary.Maximum Expansion Ratio", "6 (X) @ 1, 0.25, 0.5 m"},
                               {"Grid Summary.Maximum Refinement Ratio", "1 (X) @ 1, 0.25, 0.5 m"}};
    EXPECT_EQ(grid.writeGridSummary(), expected);

    // A jump of level at which the coarser cell is not split in the directions of the face refines nothing: a row of
    // cells, one of them halved, jumps at x = 2 with no refinement ratio.
    const MultiLevelGrid row(CFDGeometry::buildRefinedGrid(Support::boxNodes({4, 1, 1}, {4, 1, 1}), 1,
                                                           [](const Box& cell, int) { return cell.min.x < 1; }));
    const GridSummary rowSummary = row.writeGridSummary();
    EXPECT_EQ(rowSummary.at("Grid Summary.Maximum Expansion Ratio"), "2 (X) @ 2, 0.5, 0.5 m");
    EXPECT_EQ(rowSummary.at("Grid Summary.Maximum Refinement Ratio"), "0 (X) @ 1, 0.5, 0.5 m");

    // Six significant digits, with an exponent from 1e6 on and below 1e-4. No cell is narrower than the 1e10 m from
    // which the smallest width along x is sought, so there is no entry for it; with no inner face there is no ratio
    // of faces.
    const GridSummary wide = boxGrid({1, 1, 1}, {2e10, 1.234567, 5e-5}).writeGridSummary();
    EXPECT_EQ(wide.at("Grid Summary.Largest Cells.Largest X"), "2e+10 @ 0, 0, 0 m");
    EXPECT_FALSE(wide.contains("Grid Summary.Smallest Cells.Smallest X"));
    EXPECT_EQ(wide.at("Grid Summary.Smallest Cells.Smallest Y"), "1.23457 @ 0, 0, 0 m");
    EXPECT_EQ(wide.at("Grid Summary.Smallest Cells.Smallest Z"), "5e-05 @ 0, 0, 0 m");
    EXPECT_EQ(wide.at("Grid Summary.Maximum Aspect Ratio"), "4e+14 (X/Z) @ 0, 0, 0 m");
    EXPECT_FALSE(wide.contains("Grid Summary.Maximum Expansion Ratio") ||
                 wide.contains("Grid Summary.Maximum Refinement Ratio"));

    // Of equal edges the first axis is the longest and the first the shortest: a cube is X/X.
    const std::pair<CFDGeometry::Vector, const char*> ties[] = {{{0.5, 0.5, 0.5}, "1 (X/X) @ 0, 0, 0 m"},
                                                                {{2, 2, 1}, "2 (X/Z) @ 0, 0, 0 m"},
                                                                {{1, 3, 3}, "3 (Y/X) @ 0, 0, 0 m"},
                                                                {{4, 2, 4}, "2 (X/Y) @ 0, 0, 0 m"},
                                                                {{1, 1, 4}, "4 (Z/X) @ 0, 0, 0 m"}};
    for (const auto& [size, text] : ties)
        EXPECT_EQ(boxGrid({1, 1, 1}, size).writeGridSummary().at("Grid Summary.Maximum Aspect Ratio"), text);

    EXPECT_EQ(formatCount(99999), "99999");
    EXPECT_EQ(formatCount(100000), "100 000");
    EXPECT_EQ(formatCount(1000005), "1 000 005");
}

TEST(MultiLevelGrid, SummaryCountsTheLevelsUpToTheCoarsestWithCellsAndTheJumpsSplitAcrossAFace)
{
    // Level 1 fills x < 3 and level 0 the next metre; one cell of level 3 fills x > 4. Level 2 has no cell but lies
    // below one that has, level 4 lies above all.
    std::vector<PlacedCell> cells;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            cells.push_back({1, {i, j, 0}});
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 6; i < 8; ++i)
                cells.push_back({0, {i, j, k}});
    cells.push_back({3, {1, 0, 0}});
    const MultiLevelGrid grid = placedGrid(cells);
    ASSERT_EQ(grid.levelGridCntrl().levelCount(), 5);

    // Each face at x = 4 crosses three jumps, of which the first two split the coarser cell along y: the first of them
    // in index order, that of cell 7, is reported.
    const GridSummary expected{{"Cells Added In Gaps", "0"},
                               {"Dummy Cells Eliminated", "0"},
                               {"Grid Summary.Grid Cell Count", "19 (Finest grid 16 x 3 x 2)"},
                               {"Grid Summary.Grid Cell Count Simple", "19"},
                               {"Grid Summary.Number Of Levels", "4"},
                               {"Grid Summary.Number Of Levels.Cells At Level 0", "12"},
                               {"Grid Summary.Number Of Levels.Cells At Level 1", "6"},
                               {"Grid Summary.Number Of Levels.Cells At Level 2", "0"},
                               {"Grid Summary.Number Of Levels.Cells At Level 3", "1"},
                               {"Grid Summary.Available Grid Levels", "Multilevel,Level 0,Level 1,Level 2,Level 3"},
                               {"Grid Summary.Largest Cells.Largest X", "4 @ 4, 0, 0 m"},
                               {"Grid Summary.Largest Cells.Largest Y", "3 @ 4, 0, 0 m"},
                               {"Grid Summary.Largest Cells.Largest Z", "2 @ 0, 0, 0 m"},
                               {"Grid Summary.Smallest Cells.Smallest X", "0.5 @ 3, 0, 0 m"},
                               {"Grid Summary.Smallest Cells.Smallest Y", "1 @ 0, 2, 0 m"},
                               {"Grid Summary.Smallest Cells.Smallest Z", "1 @ 3, 0, 0 m"},
                               {"Grid Summary.Maximum Aspect Ratio", "2 (Y/X) @ 0, 0, 0 m"},
                               {"Grid Summary.Maximum Expansion Ratio", "8 (X) @ 4, 0.5, 0.5 m"},
                               {"Grid Summary.Maximum Refinement Ratio", "2 (X) @ 4, 0.5, 0.5 m"}};
    EXPECT_EQ(grid.writeGridSummary(), expected);

    // Two cells side by side, and the jumps between them at which the coarser cell is split in the plane of the face.
    const struct {
        PlacedCell low;
        PlacedCell high;
        const char* ratio;
    } pairs[] = {
        // One jump, split along z alone, the second axis in an x face.
        {{0, {7, 2, 1}}, {1, {4, 1, 0}}, "1 (X) @ 4, 2.5, 1.5 m"},
        // One jump, split along y alone, the first axis.
        {{1, {3, 0, 0}}, {2, {2, 0, 0}}, "1 (X) @ 4, 1, 1 m"},
        // Two jumps, split along y at the first and not at the second; then the same with the coarse cell low.
        {{1, {3, 1, 0}}, {3, {1, 0, 0}}, "1 (X) @ 4, 2.5, 1 m"},
        {{3, {0, 0, 0}}, {1, {4, 1, 0}}, "1 (X) @ 4, 2.5, 1 m"},
        // Three jumps: split along z alone, along y alone, along neither.
        {{0, {7, 2, 1}}, {3, {1, 0, 0}}, "2 (X) @ 4, 2.5, 1.5 m"},
        // A y face, whose first axis is z.
        {{0, {0, 1, 1}}, {1, {0, 1, 0}}, "1 (Y) @ 0.25, 2, 1.5 m"},
    };
    for (const auto& [low, high, ratio] : pairs) {
        const MultiLevelGrid pair = placedGrid({low, high});
        const std::array<int, 3> inner = pair.countInteriorFaces();
        ASSERT_EQ(inner[0] + inner[1] + inner[2], 1);
        EXPECT_EQ(pair.writeGridSummary().at("Grid Summary.Maximum Refinement Ratio"), ratio)
            << low.level << " " << high.level;
    }
}

TEST(GraphBuilders, AFaceIsMadeWhereTheLargerCellListsTheSmallerAndARepeatIsKeptOnceInTheLists)
{
    using Lists = std::vector<std::vector<int>>;
    const MGraph pair = buildFaceGraph(Lists{{1}, {0}});
    EXPECT_THAT(pair.faceLowCell, ElementsAre(0));
    EXPECT_THAT(pair.faceHighCell, ElementsAre(1));
    EXPECT_THAT(pair.upperFacesOf(0), ElementsAre(0));
    EXPECT_THAT(pair.lowerFacesOf(1), ElementsAre(0));
    EXPECT_TRUE(pair.lowerFacesOf(0).empty() && pair.upperFacesOf(1).empty());

    EXPECT_EQ(buildFaceGraph(Lists{{1}, {}}).numberOfFaces(), 0) << "listed only by the smaller cell";

    const MGraph repeated = buildFaceGraph(Lists{{2}, {}, {0, 0}});
    EXPECT_EQ(repeated.numberOfFaces(), 2);
    EXPECT_THAT(repeated.lowerFacesOf(2), ElementsAre(0));
    EXPECT_THAT(repeated.upperFacesOf(0), ElementsAre(0));
}

