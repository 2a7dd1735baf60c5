#include "RandomGrid.h"
#include "Support/TempDir.h"
#include "Ventrix/Grid/GraphLevelHierarchy.h"

#include <gmock/gmock.h>

#include <numeric>

using namespace Ventrix;
using Support::boxGrid;
using testing::Each;
using testing::ElementsAre;

namespace {

constexpr CoarseningControl pairing{CoarseningControl::Agglomeration::LevelMatrixMaterials};

std::vector<int> sizesOf(const LevelMaps& maps)
{
    std::vector<int> sizes;
    for (const std::vector<int>& map : maps)
        sizes.push_back(static_cast<int>(map.size()));
    return sizes;
}

std::vector<int> allCells(const MultiLevelGrid& grid)
{
    std::vector<int> cells(grid.cellCount());
    std::iota(cells.begin(), cells.end(), 0);
    return cells;
}

/// The grid's cells inside each cell of `level`.
std::vector<std::vector<int>> membersOn(const LevelMaps& maps, int level)
{
    std::vector<std::vector<int>> members(maps[level].size());
    for (int cell = 0; cell < std::ssize(maps[0]); ++cell) {
        int coarse = cell;
        for (int step = 0; step < level; ++step)
            coarse = maps[step][coarse];
        members.at(coarse).push_back(cell);
    }
    return members;
}

bool isConnected(MultiLevelGrid& grid, const std::vector<int>& cells)
{
    std::vector<int> reached;
    grid.collectConnected(std::vector{0}, cells, reached);
    grid.unmarkCells(cells);
    return reached.size() == cells.size();
}

MultiLevelGrid cubeOfLevels(int cells)
{
    return MultiLevelGrid(CFDGeometry::buildRefinedGrid(Support::boxNodes({cells, cells, cells}), 0, {}));
}

} // namespace

TEST(Coarsening, OneLevelIsHalvedDownToTwoCellsAnAxis)
{
    const LevelMaps maps = boxGrid({8, 4, 1}).buildAmgLevels(10);
    ASSERT_THAT(sizesOf(maps), ElementsAre(32, 8, 4));
    EXPECT_THAT(membersOn(maps, 1)[5], ElementsAre(18, 19, 26, 27));
    EXPECT_THAT(maps[2], Each(-1));
    EXPECT_THAT(sizesOf(boxGrid({8, 4, 1}).buildAmgLevels(2)), ElementsAre(32, 8));
}

TEST(Coarsening, GridLevelsThatDoNotEndInOneCellAreRefused)
{
    CFDGeometry::LevelGridCntrl levels{CFDGeometry::LevelGrid(Support::boxNodes({4, 2, 1}))};
    levels.buildCoarseLevels(2); // 4 x 2 x 1 and 2 x 1 x 1
    CFDGeometry::CellPositionTable table{1, std::vector<CFDGeometry::CellNumber>(8), std::vector<int>(8, 0)};
    std::iota(table.cellNumber.begin(), table.cellNumber.end(), 0);
    levels.setCellTable(std::move(table));
    levels.connect();
    const MultiLevelGrid grid(std::move(levels));
    ASSERT_EQ(grid.levelGridCntrl().levelCount(), 2);
    EXPECT_THAT([&] { grid.buildAmgLevels(10); },
                testing::ThrowsMessage<std::runtime_error>(
                    "Coarsest grid has more than one cell. Can not generate AMG coarse levels"));
}

TEST(Coarsening, GridLevelsGroupCellsIntoWholeBoxes)
{
    const MultiLevelGrid grid = randomGrid(8);
    const LevelMaps selected = grid.buildAmgLevels(20);
    ASSERT_GE(selected.size(), 2u);
    for (const LevelMaps& maps : {grid.levelMapsForCells(allCells(grid)), selected}) {
        for (int level = 1; level < std::ssize(maps); ++level) {
            for (const std::vector<int>& members : membersOn(maps, level)) {
                double volume = 0;
                for (int cell : members)
                    volume += grid.cellBounds(cell).volume();
                const Box hull{grid.cellBounds(members.front()).min, grid.cellBounds(members.back()).max};
                ASSERT_NEAR(volume / hull.volume(), 1, 1e-12);
            }
        }
    }
    for (std::size_t level = 1; level < selected.size(); ++level)
        EXPECT_GT(selected[level - 1].size(), 3 * selected[level].size());
}

TEST(Coarsening, SelectionSkipsAndTrimsLevels)
{
    MultiLevelGrid cube = cubeOfLevels(16);
    EXPECT_THAT(sizesOf(cube.buildAmgLevels(20)), ElementsAre(4096, 512, 64, 8));
    EXPECT_THAT(sizesOf(cube.buildAmgLevelsForCells(2, allCells(cube))), ElementsAre(4096, 512));

    const auto selected = [&](std::vector<int> sizes) {
        LevelMaps maps;
        for (int size : sizes)
            maps.emplace_back(size, size == sizes.back() ? -1 : 0);
        cube.selectAmgLevels(maps, 20);
        return sizesOf(maps);
    };
    EXPECT_THAT(selected({512, 70, 64, 2}), ElementsAre(512, 64));
    EXPECT_THAT(selected({4096, 512, 8, 2}), ElementsAre(4096, 512, 8));
    cube.attachCoarseningControl({.ignoreTopAmgCoarseLevel = true});
    EXPECT_THAT(selected({4096, 512, 8, 2}), ElementsAre(4096, 512));
    EXPECT_THAT(selected({4096, 512, 60, 2}), ElementsAre(4096, 512, 60));
}

TEST(Coarsening, CellListsMapOntoTheFirstLevelThatIsSmallEnough)
{
    const MultiLevelGrid cube = cubeOfLevels(8);
    EXPECT_THAT(cube.levelMapsForCells(std::vector{0, 8, 1})[0], ElementsAre(0, 1, 2));
    for (auto [target, count] : {std::pair{64, 64}, {63, 8}, {7, 1}}) {
        const auto [map, coarseCellCount] = cube.mapCellsToCoarseLevel(target, allCells(cube));
        EXPECT_EQ(coarseCellCount, count);
        EXPECT_EQ(map.back(), count - 1);
    }
    EXPECT_EQ(boxGrid({2, 2, 2}).mapCellsToCoarseLevel(4, std::vector{0, 1}).coarseCellCount, -1);

    // A coarse cell listed between two children of one parent leaves them in their parent's item.
    const MultiLevelGrid patch = Support::patchGrid(Support::boxNodes({2, 1, 1}, {2, 1, 1}), {{0, 0, 0}, {1, 1, 1}});
    std::vector<int> children, coarse;
    for (int cell = 0; cell < patch.cellCount(); ++cell)
        (patch.cellLevel(cell) == 0 ? children : coarse).push_back(cell);
    ASSERT_EQ(children.size(), 8u);
    ASSERT_EQ(coarse.size(), 1u);
    EXPECT_THAT(patch.levelMapsForCells(std::vector{children[0], coarse[0], children[7]})[0], ElementsAre(0, 1, 0));
}

TEST(Coarsening, AgglomeratesAreConnectedAndOfOneMaterial)
{
    MultiLevelGrid grid = randomGrid(9);
    std::vector<std::int64_t> materials;
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        materials.push_back(static_cast<int>(grid.cellCentre(cell).x + grid.cellCentre(cell).y) % 2);
    EXPECT_THROW(grid.agglomerate(grid.graph(), materials), std::runtime_error);
    grid.attachCoarseningControl({});
    EXPECT_THROW(grid.agglomerate(grid.graph(), materials), std::runtime_error);

    grid.attachCoarseningControl(pairing);
    GraphLevels levels = grid.agglomerate(grid.graph(), materials);
    grid.selectAgglomeratedLevels(levels);
    ASSERT_GE(levels.maps.size(), 2u);
    ASSERT_EQ(levels.coarseGraphs.size() + 1, levels.maps.size());
    EXPECT_THAT(levels.maps.back(), Each(-1));

    for (int level = 1; level < std::ssize(levels.maps); ++level) {
        EXPECT_LE(levels.maps[level].size() * 7, levels.maps[level - 1].size());
        MGraph expected;
        (level == 1 ? grid.graph() : levels.coarseGraphs[level - 2]).coarsen(levels.maps[level - 1], expected);
        EXPECT_TRUE(levels.coarseGraphs[level - 1].isEqual(expected));
        for (const std::vector<int>& members : membersOn(levels.maps, level)) {
            ASSERT_TRUE(isConnected(grid, members));
            for (int cell : members)
                ASSERT_EQ(materials[cell], materials[members[0]]);
        }
    }
}

TEST(Coarsening, PairingTakesTheLastFreeNeighbour)
{
    MultiLevelGrid square = boxGrid({2, 2, 1});
    square.attachCoarseningControl(pairing);
    EXPECT_EQ(square.agglomerate(square.graph(), std::vector<std::int64_t>(4)).maps,
              (LevelMaps{{0, 1, 0, 1}, {0, 0}, {0}, {-1}}));
}

TEST(Coarsening, PairingNeedsTheControlAndItsOneKindOfAgglomeration)
{
    using testing::ThrowsMessage;
    MultiLevelGrid square = boxGrid({2, 2, 1});
    const std::vector<std::int64_t> keys(4);
    const auto pair = [&] { return square.agglomerate(square.graph(), keys); };
    EXPECT_THAT(pair, ThrowsMessage<std::runtime_error>("Please attach coarsening control!\n"));
    for (const auto kind : {CoarseningControl::Agglomeration::LevelGrid,
                            CoarseningControl::Agglomeration::LevelMatrixCoefficients}) {
        square.attachCoarseningControl({kind});
        EXPECT_THAT(pair, ThrowsMessage<std::runtime_error>("Unknown AMG agglomeration option!\n"));
    }
}

TEST(Coarsening, PairingStepsAreKeptWhenTheyCoarsenByTheFirstLevelsRatio)
{
    const MultiLevelGrid cube = boxGrid({4, 4, 4}); // a ratio of 64 / 8 - 0.1 = 7.9
    GraphLevels levels;
    for (int size : {1000, 500, 250, 126, 63})
        levels.maps.emplace_back(size, -1);
    for (std::size_t level = 0; level + 1 < levels.maps.size(); ++level) {
        for (int cell = 0; cell < std::ssize(levels.maps[level]); ++cell)
            levels.maps[level][cell] = cell / 2;
        levels.coarseGraphs.emplace_back().faceLowCell = {static_cast<int>(level) + 1};
    }
    cube.selectAgglomeratedLevels(levels);

    // 126 * 7.9 is at most 1000; 63 * 7.9 is more than 126.
    ASSERT_THAT(sizesOf(levels.maps), ElementsAre(1000, 126));
    EXPECT_EQ(levels.maps[0][999], 124);
    EXPECT_EQ(levels.maps[0][8], 1);
    EXPECT_THAT(levels.maps[1], Each(-1));
    ASSERT_EQ(levels.coarseGraphs.size(), 1u);
    EXPECT_THAT(levels.coarseGraphs[0].faceLowCell, ElementsAre(3));
}

TEST(Coarsening, OnlyStiffInnerFacesAreWeighted)
{
    const MultiLevelGrid row = boxGrid({4, 1, 1});
    MGraph graph = row.graph();
    graph.setFaceWeights(1);
    std::vector<float> values(row.faceCount(), 1e-9f);
    std::ranges::copy(std::array{1e9f, 1.0f, 2000.0f, 5.0f}, values.begin());
    row.weightStiffFaces(graph, values);
    EXPECT_THAT(std::span(graph.faceWeights).first(5), ElementsAre(1, 1, 1000, 1, 1));
}

TEST(GraphLevelHierarchy, SchedulesBuildsAndChoosesLevels)
{
    EXPECT_THAT((GraphLevelHierarchy{"", 2, 1}.levelSizes(8)), ElementsAre(8, 4, 2, 1));
    EXPECT_THAT((GraphLevelHierarchy{"", 2, 1}.levelSizes(0)), testing::IsEmpty());
    EXPECT_THAT((GraphLevelHierarchy{"", 4, 5}.levelSizes(100)), ElementsAre(100, 25, 5, 2, 1));

    const Support::TempDir dir;
    const MultiLevelGrid grid = boxGrid({8, 8, 1});
    MGraph finest = grid.graph();
    finest.setCellWeights(1);
    const GraphLevels levels = GraphLevelHierarchy{dir / "graph", 4}.build(finest);
    EXPECT_THAT(sizesOf(levels.maps), ElementsAre(64, 16, 4, 0));
    EXPECT_THAT(levels.coarseGraphs.back().cellWeights, ElementsAre(64));
    EXPECT_THAT(sizesOf(grid.buildGraphHierarchy(dir / "graph")), ElementsAre(64, 16, 4, 0));

    const std::vector<const MGraph*> graphs{&finest, &levels.coarseGraphs[0], &levels.coarseGraphs[1]};
    EXPECT_EQ(chooseLevel(graphs, 2), 1);
    EXPECT_EQ(chooseLevel(graphs, 8), 0);
    EXPECT_EQ(chooseLevel(graphs, 100), -1);
    EXPECT_EQ(projectGroups(std::vector{7, 9}, 2, {{0, 0, 1, 2}, {1, 0, 0}}),
              (LevelMaps{{9, 9, 7, 7}, {9, 7, 7}, {7, 9}}));
    EXPECT_EQ(projectGroups(std::vector{7, 9}, 1, {{0, -1, 1}}), (LevelMaps{{7, -1, 9}, {7, 9}}));
}
