#include "CFDGeometry/CellStatus.h"
#include "CFDGeometry/GridSizeLimit.h"
#include "CFDGeometry/LevelGridBuilder.h"

#include <gmock/gmock.h>

using namespace CFDGeometry;
using testing::DoubleEq;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

namespace {

NodeCoordinates unitCells(int nx, int ny, int nz)
{
    return {gradedNodes(0, nx, nx), gradedNodes(0, ny, ny), gradedNodes(0, nz, nz)};
}

std::vector<CellIndices> levelSizes(const LevelGridCntrl& levels)
{
    std::vector<CellIndices> sizes;
    for (const LevelGrid& level : levels.levels())
        sizes.push_back({level.cellCount(0), level.cellCount(1), level.cellCount(2)});
    return sizes;
}

template <class Kind>
bool creates(CellStatus::Use use, CellNumber total, int expected)
{
    return dynamic_cast<Kind*>(CellStatus::create(use, total, expected).get()) != nullptr;
}

} // namespace

TEST(BitSet, GrowsAcrossWordsWithoutStrayBits)
{
    BitSet bits(3, true);
    bits.resize(60);
    bits.resize(130, true);
    EXPECT_EQ(bits.count(), 73u);
    EXPECT_TRUE(bits[2] && !bits[3] && !bits[59] && bits[60] && bits[129]);
    bits.resize(2);
    bits.resize(200);
    EXPECT_EQ(bits.count(), 2u);
}

TEST(CellStatus, FactoryChoosesTheSmallestKind)
{
    EXPECT_TRUE(creates<NullCellStatus>({.firstLevel = true, .forRefinedCells = true}, 64, 1));
    EXPECT_TRUE(creates<SortedVectorCellStatus>({}, 64, 1));
    EXPECT_TRUE(creates<FullFieldCellStatus>({}, 63, 1));
    EXPECT_TRUE(creates<FullFieldCellStatus>({.countUnknown = true}, (CellNumber{1} << 33) - 1, 0));
    EXPECT_TRUE(creates<SetCellStatus>({.countUnknown = true}, CellNumber{1} << 33, 0));
}

TEST(CellStatus, EveryKindHoldsTheSameSet)
{
    FullFieldCellStatus field(1000);
    SortedVectorCellStatus sorted(1000, 0);
    SetCellStatus tree(1000);
    for (CellStatus* set : std::initializer_list<CellStatus*>{&field, &sorted, &tree}) {
        EXPECT_FALSE(set->contains(999));
        for (CellNumber cell : {999, 3, 64, 3, 0})
            set->insert(cell);
        set->finalise();
        const auto copy = set->clone();
        set->clear();

        EXPECT_EQ(set->count(), 0);
        EXPECT_THAT(copy->cells(), ElementsAre(0, 3, 64, 999));
        EXPECT_TRUE(copy->contains(64) && !copy->contains(63));
        if (copy->canUnset()) {
            copy->erase(64);
            EXPECT_EQ(copy->count(), 3);
        } else {
            EXPECT_THROW(copy->erase(64), std::runtime_error);
        }
    }
    EXPECT_TRUE(tree.isDense());
    sorted.insert(1);
    using testing::ThrowsMessage;
    const auto refuses = [](const char* text) { return ThrowsMessage<std::runtime_error>(text); };
    EXPECT_THAT([&] { sorted.contains(1); }, refuses("No query available in unfinalised SortedVectorCellStatus"));
    EXPECT_THAT([&] { sorted.count(); }, refuses("No cell count available from unfinalised SortedVectorCellStatus"));
    EXPECT_THAT([&] { sorted.cells(); }, refuses("No cell list available from unfinalised SortedVectorCellStatus"));
    EXPECT_THAT([&] { sorted.erase(1); }, refuses("No unset available in SortedVectorCellStatus"));
    sorted.clear();
    EXPECT_EQ(sorted.count(), 0);
}

TEST(LevelGridCntrl, HalvesTheBaseGrid)
{
    LevelGridCntrl levels{LevelGrid(unitCells(5, 4, 1))};
    levels.buildCoarseLevels(10);
    EXPECT_THAT(levelSizes(levels), ElementsAre(CellIndices{5, 4, 1}, CellIndices{3, 2, 1}, CellIndices{2, 2, 1}));
    levels.buildCoarseLevels();
    EXPECT_THAT(levelSizes(levels),
                ElementsAre(CellIndices{5, 4, 1}, CellIndices{3, 2, 1}, CellIndices{2, 1, 1}, CellIndices{1, 1, 1}));

    const LevelGrid& second = *levels.level(1);
    EXPECT_THAT(second.coordinates(0), ElementsAre(0, 2, 4, 5));
    EXPECT_EQ(second.parentOf(19), 5);
    EXPECT_EQ(second.childRange(5), (CellRange{{4, 2, 0}, {4, 3, 0}}));
    using testing::ThrowsMessage;
    EXPECT_THAT([] { LevelGridCntrl().buildCoarseLevels(); },
                ThrowsMessage<std::runtime_error>("Please define base grid!\n"));
    EXPECT_THAT([] { LevelGridCntrl().buildCoarseLevels(3); },
                ThrowsMessage<std::runtime_error>("Please define base grid!\n"));
    EXPECT_THAT([] { LevelGrid({{{}, {0, 1}, {0, 1}}}); },
                ThrowsMessage<std::runtime_error>("Empty coordinate vector(s) in LevelGrid construction"));
    EXPECT_EQ(LevelGrid({{{0}, {0, 1}, {0, 1}}}).totalCellCount(), 0);

    LevelGrid uneven({{{0, 1, 3}, {0, 1}, {0, 1}}});
    uneven.shiftNodes(0.1, false);
    EXPECT_THAT(uneven.coordinates(0), ElementsAre(DoubleEq(-0.1), DoubleEq(1.1), DoubleEq(3.2)));
    const NodeCoordinates before = uneven.coordinates();
    uneven.setCoordinates({{{0, 1, 2, 3}, {5, 6}, {5, 6}}}, false);
    EXPECT_EQ(uneven.coordinates(), before) << "a list of another length changes no axis";
}

TEST(LevelGridCntrl, ShiftedNodesReachEveryLevelOfACopyAndAreRestored)
{
    LevelGridCntrl original{LevelGrid({{{0, 1, 3, 4}, {0, 1}, {0, 1}}})};
    original.buildCoarseLevels();
    LevelGridCntrl copy = original;
    {
        const LevelCoordinatesGuard guard(copy);
        copy.firstLevel()->shiftNodes(0.1, true);
        EXPECT_THAT(copy.level(0)->coordinates(0), ElementsAre(-0.1, DoubleEq(1.1), DoubleEq(2.9), DoubleEq(4.1)));
        EXPECT_THAT(copy.level(2)->coordinates(0), ElementsAre(-0.1, DoubleEq(4.1)));
        EXPECT_THAT(original.level(2)->coordinates(0), ElementsAre(0, 4));
        EXPECT_FALSE(copy.equals(original));
    }
    EXPECT_TRUE(copy.equals(original));
}

TEST(LevelGrid, FindsRangesCornersAndNeighbours)
{
    LevelGrid level(unitCells(4, 3, 2));
    EXPECT_EQ(level.cellRangeOfBox({{0.99, -5, 7}, {3.01, -4, 8}}, 0.02), (CellRange{{1, 0, 1}, {2, 0, 1}}));
    EXPECT_EQ(level.cellRangeOfBox({{0.99, 1, 0}, {3.01, 1, 2}}, 0), (CellRange{{0, 1, 0}, {3, 1, 1}}));
    EXPECT_THAT(level.cellFaceCorners(1, 1, {3, 2, 1}),
                ElementsAre(Point{3, 3, 1}, Point{3, 3, 2}, Point{4, 3, 2}, Point{4, 3, 1}));

    std::vector<std::vector<int>> lists;
    level.buildNeighbourLists(std::vector{2, 3, 4, 7, 15}, lists);
    EXPECT_EQ(lists, (std::vector<std::vector<int>>{{1}, {0, 3, 4}, {}, {1}, {1}}));
}

TEST(LevelGridCntrl, NumbersFacesInTheStoredOrder)
{
    const LevelGridCntrl levels = buildSingleLevelGrid(unitCells(2, 2, 1));
    const MGraph& graph = levels.connectivity().graph;
    EXPECT_THAT(graph.faceLowCell,
                ElementsAre(-1, 0, 1, -1, 2, 3, /* y */ -1, -1, 0, 1, 2, 3, /* z */ -1, -1, -1, -1, 0, 1, 2, 3));
    EXPECT_THAT(graph.faceHighCell,
                ElementsAre(0, 1, -1, 2, 3, -1, /* y */ 0, 1, 2, 3, -1, -1, /* z */ 0, 1, 2, 3, -1, -1, -1, -1));
    EXPECT_THAT(graph.upperFacesOf(0), ElementsAre(1, 8));
    EXPECT_THAT(graph.lowerFacesOf(3), ElementsAre(9, 4));
}

TEST(LevelGridBuilder, CostFollowsTheCellsNotTheFinestLevel)
{
    // 2^42 places on level 0, refined towards one point.
    const Point target{5000.5, 7000.5, 9000.5};
    const LevelGridCntrl levels = buildRefinedGrid(unitCells(1 << 14, 1 << 14, 1 << 14), 14,
                                                   [&](const Box& cell, int) { return cell.contains(target); });
    EXPECT_LT(levels.cellTotal(), 2000);
    double volume = 0;
    for (int cell = 0; cell < levels.cellTotal(); ++cell) {
        volume += levels.cellBox(cell).volume();
        if (levels.cellBox(cell).contains(target)) {
            EXPECT_EQ(levels.cellTable().cellLevel[cell], 0);
        }
    }
    EXPECT_EQ(volume, 0x1p42);
}

TEST(LevelGridBuilder, RefusesGridsThatAreTooLargeOrMalformed)
{
    EXPECT_EQ(checkedGridSize(2147483647), 2147483647);
    const auto tooLarge = ThrowsMessage<std::runtime_error>(HasSubstr("maximum permissible grid size"));
    EXPECT_THAT([] { buildSingleLevelGrid(unitCells(2048, 1024, 1024)); }, tooLarge);
    EXPECT_THAT([] { buildRefinedGrid(unitCells(2048, 1024, 1024), 0, {}); }, tooLarge);
    EXPECT_THROW(buildSingleLevelGrid({{{0}, {0, 1}, {0, 1}}}), std::runtime_error);
    EXPECT_THROW(buildSingleLevelGrid({{{0, 1, 1}, {0, 1}, {0, 1}}}), std::runtime_error);
}
