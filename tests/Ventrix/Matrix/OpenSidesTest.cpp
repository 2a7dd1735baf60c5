#include "Support/TestModel.h"
#include "Ventrix/Matrix/MultiLevel/FaceTopology.h"

#include <gmock/gmock.h>

#include <numeric>
#include <tuple>

using namespace Ventrix;

namespace {

int cellAt(const MultiLevelGrid& grid, Point point)
{
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (grid.cellBounds(cell).contains(point))
            return cell;
    return -1;
}

// Walls and level jumps take the momentum walk off its short cuts; a cell is plain while each side has one face or
// none to a cell of its own level.
TEST(OpenSides, CellsAmongTheirLikeAreRegularAndThoseBesideWallsPlain)
{
    Support::TestModel model(
        Support::patchGrid(Support::boxNodes({8, 8, 8}, {1, 1, 1}), {{0.55, 0.55, 0.55}, {0.7, 0.7, 0.7}}));
    model.addFlowVariables();
    model.init();
    const MultiLevelGrid& grid = model.grid;
    const OpenSides sides(grid);
    struct Case {
        const char* name;
        Point point;
        bool regular, plain;
    };
    const std::vector<Case> cases{
        {"in free air", {0.2, 0.3, 0.3}, true, true},
        {"by a wall", {0.06, 0.3, 0.3}, false, true},
        {"in a corner", {0.06, 0.06, 0.06}, false, true},
        {"beside finer cells", {0.45, 0.6, 0.6}, false, false},
        {"a fine cell by coarse ones", {0.51, 0.6, 0.6}, false, false},
        {"two cells from finer ones", {0.3, 0.6, 0.6}, true, true},
    };
    for (const Case& c : cases) {
        const int cell = cellAt(grid, c.point);
        ASSERT_GE(cell, 0) << c.name;
        EXPECT_EQ(sides.isRegular(cell), c.regular) << c.name;
        EXPECT_EQ(sides.isPlain(cell), c.plain) << c.name;
        if (c.plain)
            for (int side = 0; side < 6; ++side) {
                const int face = sides.plainFaces(cell)[side];
                EXPECT_EQ(face >= 0 ? std::vector{face} : std::vector<int>{},
                          std::vector(sides.faces(cell, side / 2, side % 2).begin(),
                                      sides.faces(cell, side / 2, side % 2).end()))
                    << c.name << ", side " << side;
            }
    }
}

TEST(OpenSides, CellWalksTakeEveryCellOnceInOrderByItsKind)
{
    Support::TestModel model(
        Support::patchGrid(Support::boxNodes({6, 5, 4}, {1, 1, 1}), {{0.4, 0.4, 0.4}, {0.6, 0.6, 0.6}}));
    model.addFlowVariables();
    model.init();
    const OpenSides sides(model.grid);
    const int cellCount = model.grid.cellCount();
    std::vector<int> visited;
    std::vector<bool> regular;
    sides.forEachCell(
        cellCount,
        [&](int cell) {
            visited.push_back(cell);
            regular.push_back(false);
        },
        [&](int cell) {
            visited.push_back(cell);
            regular.push_back(true);
        });
    ASSERT_EQ(std::ssize(visited), cellCount);
    int regularCount = 0;
    for (int cell = 0; cell < cellCount; ++cell) {
        EXPECT_EQ(visited[cell], cell);
        EXPECT_EQ(regular[cell], sides.isRegular(cell)) << "cell " << cell;
        regularCount += sides.isRegular(cell);
    }
    EXPECT_GT(regularCount, 0);
    EXPECT_LT(regularCount, cellCount);
    // The walk stops at the count that it is given, within a run or without runs.
    const auto visitedBelow = [&](const OpenSides& walked, int count) {
        std::vector<int> cells;
        walked.forEachCell(count, [&](int cell) { cells.push_back(cell); }, [&](int cell) { cells.push_back(cell); });
        return cells;
    };
    EXPECT_TRUE(visitedBelow(OpenSides(), 0).empty());
    const int inFirstRun = sides.regularRuns().front().first + 1;
    std::vector<int> below(inFirstRun);
    std::iota(below.begin(), below.end(), 0);
    EXPECT_EQ(visitedBelow(sides, inFirstRun), below);
}

// Air in a corner cell of an L only turns there: the cell becomes a dummy, and is reported unless the caller asks for
// tagged cells only. A square of air has no such cell.
TEST(OpenSides, TheCornerOfAnLIsADeadEndOfCrossAxisFlow)
{
    const auto marked = [](bool withBlock, bool onlyTagged) {
        Support::TestModel model(Support::boxGrid({2, 2, 1}));
        if (withBlock) {
            Material& solid = model.add<Material>();
            solid.materialType = Material::Type::Solid;
            model.addVolume({{0.5, 0.5, 0}, {1, 1, 1}}, {&solid});
        }
        model.addFlowVariables();
        model.init();
        const int corner = cellAt(model.grid, {0.25, 0.25, 0.5});
        const BitSet cells = model.matrix.MarkCrossAxisCells(onlyTagged);
        std::vector<int> result;
        for (int cell = 0; cell < model.grid.cellCount(); ++cell)
            if (cells[cell])
                result.push_back(cell);
        return std::tuple{result, model.grid.isDummyCell(corner), corner};
    };
    EXPECT_EQ(std::get<0>(marked(false, false)), std::vector<int>{});
    EXPECT_FALSE(std::get<1>(marked(false, false)));
    const auto [cells, dummy, corner] = marked(true, false);
    EXPECT_EQ(cells, std::vector<int>{corner});
    EXPECT_TRUE(dummy);
    const auto [taggedOnly, stillDummy, unused] = marked(true, true);
    EXPECT_EQ(taggedOnly, std::vector<int>{});
    EXPECT_TRUE(stillDummy);
}

} // namespace

namespace {

// A field sampled at a point takes the value of the cell around it, and none outside the domain; the cells on the
// domain's boundary, or behind a closed face, are marked; a single cell is all boundary.
TEST(MatrixQueries, SampleTheCellAroundAPointAndMarkTheBoundaryCells)
{
    Support::TestModel model(Support::boxGrid({3, 1, 1}, {3, 1, 1}));
    Variable& field = model.addVariable("Tracer");
    model.init();
    model.setField(field, [](Point p) { return 10 * p.x; }); // 5, 15, 25
    EXPECT_EQ(model.matrix.ValueAtPoint({2.9, 0.5, 0.5}, field), std::optional(25.0f));
    EXPECT_EQ(model.matrix.ValueAtPoint({3.1, 0.5, 0.5}, field), std::nullopt);

    Support::TestModel cube(Support::boxGrid({3, 3, 3}));
    cube.init();
    constexpr int centre = 13;
    std::vector<float> marks(27, 0.0f);
    cube.matrix.MarkBoundaryCells(marks);
    for (int cell = 0; cell < 27; ++cell)
        EXPECT_EQ(marks[cell], cell == centre ? 0 : 1) << cell;
    cube.grid.setFaceOpen(cube.grid.faceBetweenCells(centre, centre + 1), false);
    cube.matrix.MarkBoundaryCells(marks);
    EXPECT_EQ(marks[centre], 1) << "behind a closed face";

    Support::TestModel single(Support::boxGrid({1, 1, 1}));
    single.init();
    std::vector<float> one{0.0f};
    single.matrix.MarkBoundaryCells(one);
    EXPECT_EQ(one[0], 1);
    EXPECT_TRUE(single.matrix.CountCellFacesByAxis({}).empty());
}

} // namespace
