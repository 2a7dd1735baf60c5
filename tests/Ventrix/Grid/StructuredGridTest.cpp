#include "CFDGeometry/Shapes/Polygon.h"
#include "Support/BoxGrid.h"
#include "Support/TempDir.h"
#include "Ventrix/Grid/FaceRegionOutline.h"
#include "Ventrix/Grid/StructuredGradients.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <random>

using namespace Ventrix;
using testing::ElementsAre;

namespace {

const NodeCoordinates stretched = Support::boxNodes({4, 3, 5}, {2, 1, 3}, {1.3, 0.7, 1.1});

/// Runs a check on both kinds of grid, made of the same nodes.
template <class Check>
void onBothGrids(const NodeCoordinates& nodes, Check check)
{
    StructuredGrid structured(nodes);
    check(structured);
    MultiLevelGrid oneLevel(CFDGeometry::buildSingleLevelGrid(nodes));
    check(oneLevel);
}

} // namespace

TEST(StructuredGrid, AgreesWithTheOneLevelGridAndWithBruteForce)
{
    const StructuredGrid grid(stretched);
    const MultiLevelGrid twin(CFDGeometry::buildSingleLevelGrid(stretched));
    ASSERT_EQ(grid.cellCount(), twin.cellCount());
    ASSERT_EQ(grid.faceCount(), twin.faceCount());

    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        EXPECT_EQ(grid.cellVolume(cell), twin.cellVolume(cell));
        std::vector<int> neighbours, expected, faces;
        grid.cellNeighbours(cell, neighbours);
        twin.cellNeighbours(cell, expected);
        EXPECT_THAT(neighbours, testing::UnorderedElementsAreArray(expected));
        for (const int other : neighbours) {
            const int face = grid.faceBetweenCellsAnyOrder(cell, other),
                      same = twin.faceBetweenCellsAnyOrder(cell, other);
            EXPECT_FLOAT_EQ(grid.faceArea(face), twin.faceArea(same));
            EXPECT_EQ(grid.faceSign(face, cell), twin.faceSign(same, cell));
            EXPECT_EQ(grid.neighbourAcrossFace(face, cell), other);
        }
        grid.cellFaces(cell, faces);
        for (int side = 0; side < 6; ++side)
            EXPECT_EQ(grid.faceBounds(faces[side]), twin.cellBounds(cell).face(side / 2, side % 2));
    }

    std::mt19937 random(3);
    std::uniform_real_distribution share(0.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        const Point point{2 * share(random), share(random), 3 * share(random)};
        EXPECT_TRUE(twin.cellBounds(grid.findCell(point)).contains(point));
    }
}

TEST(StructuredGrid, NumbersItsFacesAsTheFilesExpect)
{
    const StructuredGrid grid(Support::boxNodes({2, 3, 4}));
    EXPECT_EQ(grid.faceCount(), 98);
    EXPECT_EQ(grid.faceOfCell(0, 1, lowSide), 36);
    EXPECT_EQ(grid.faceOfCell(23, 2, highSide), 97);
    EXPECT_EQ(grid.faceBetweenCells(0, 2), 38);
    EXPECT_TRUE(grid.isBoundaryFace(36) && !grid.isFaceOpen(36) && grid.isFaceOpen(38));
    // Inside means strictly between the first and the last node of every axis.
    EXPECT_TRUE(grid.isInsideDomain({0.5, 0.5, 0.5}));
    EXPECT_FALSE(grid.isInsideDomain({0, 0.5, 0.5}) || grid.isInsideDomain({0.5, 1, 0.5}) ||
                 grid.isInsideDomain({0.5, 0.5, 1}));
    EXPECT_EQ(StructuredGrid(Support::boxNodes({1, 3, 1}))
                  .faceDirection(StructuredGrid(Support::boxNodes({1, 3, 1})).faceBetweenCells(0, 1)),
              1);
}

TEST(StructuredGrid, RefusesAnAxisWithoutCellsAndAGridBeyondTheIndexRangeBeforeChangingItsCounts)
{
    using testing::HasSubstr;
    using testing::ThrowsMessage;
    StructuredGrid flat;
    for (const double x : {0.0, 1.0})
        for (int axis : {0, 1})
            flat.addNodeCoordinate(axis, x);
    flat.addNodeCoordinate(2, 0);
    EXPECT_THAT([&] { flat.setDimensions(); },
                ThrowsMessage<std::runtime_error>("Invalid grid generated: zero cells in one or more directions"));
    EXPECT_EQ(flat.cellCount(), 0);

    // 1291^3 = 2151685171 cells; 1290^3 = 2146689000 fits, with 6.4e9 faces it does not.
    const auto cubeOf = [](int cells) {
        StructuredGrid cube;
        for (int axis = 0; axis < 3; ++axis)
            for (int node = 0; node <= cells; ++node)
                cube.addNodeCoordinate(axis, node);
        return cube;
    };
    const auto tooLarge = ThrowsMessage<std::runtime_error>(
        "The generated grid exceeds the Veltrane maximum permissible grid size.\n"
        "Reduce the complexity of the model and/or modify object grid rules to reduce the grid.");
    StructuredGrid cells = cubeOf(1291);
    EXPECT_THAT([&] { cells.setDimensions(); }, tooLarge);
    EXPECT_EQ(cells.cellCount(), 0);
    StructuredGrid faces = cubeOf(1290);
    EXPECT_THAT([&] { faces.setDimensions(); }, tooLarge);
    EXPECT_EQ(faces.cellCount(), 1290 * 1290 * 1290);
    EXPECT_EQ(faces.faceCount(), 0);
}

TEST(StructuredGrid, ASolidCellCutByASurfaceKeepsItsFacesUnlessItsNeighbourIsBlocked)
{
    StructuredGrid grid(Support::boxNodes({4, 1, 1}, {4, 1, 1}));
    for (const int cell : {1, 2})
        grid.solidCells().set(cell);
    grid.setAllCellsHybrid(false);
    grid.hybridCells().set(1);
    grid.closeBlockedCellFaces({});
    // Faces between 0|1, 1|2 and 2|3 are the high faces of cells 0, 1 and 2.
    EXPECT_THAT(std::span(grid.openAreaFractions[0]).first(3), ElementsAre(1, 0, 0));
    EXPECT_TRUE(grid.isFlowFace(grid.faceBetweenCells(0, 1), 1));
    EXPECT_FALSE(grid.isFlowFace(grid.faceBetweenCells(1, 2), 1));
}

TEST(StructuredGrid, FileReadsBackExactlyAndDamageIsRefused)
{
    const Support::TempDir folder;
    StructuredGrid(stretched).writeFile(folder / "grid", false);
    StructuredGrid grid;
    grid.readFile(folder / "grid");
    EXPECT_EQ(grid.nodes(), stretched);

    const std::string good = "Structured\r\nNZ 3\n0\n1e0\n5\n" + std::string(300, 'N') + " 2\n0\n1\nNX 2\n0\n2\n";
    Support::writeFile(folder / "grid", good);
    grid.readFile(folder / "grid");
    EXPECT_THAT(grid.writeGridSummary(),
                testing::IsSupersetOf({testing::Pair("Grid Summary.Grid Cell Count", "2 (2 x 1 x 1)"),
                                       testing::Pair("Grid Summary.Largest Cells.Largest X", "4 @ 1 m"),
                                       testing::Pair("Grid Summary.Maximum Aspect Ratio", "4 (X/Y)"),
                                       testing::Pair("Grid Summary.Maximum Expansion Ratio", "4 @ X = 1 m")}));
    for (const std::string& bad :
         {good.substr(0, good.size() - 2), "x" + good, std::string("Structured\nNX 2000000000\n0\n"),
          std::string("Structured\nNX 1\n0\nNY 2\n0\n1\nNZ 2\n0\n1\n"),
          std::string("Structured\nNX 2\n1\n0\nNY 2\n0\n1\nNZ 2\n0\n1\n")}) {
        Support::writeFile(folder / "grid", bad);
        EXPECT_THROW(grid.readFile(folder / "grid"), std::runtime_error) << bad;
    }
    EXPECT_THROW(StructuredGrid(Support::boxNodes({2000, 2000, 2000})), std::runtime_error);
}

TEST(StructuredGrid, TheFileHasSeventeenDigitsAndEachDamageItsOwnMessage)
{
    const Support::TempDir folder;
    StructuredGrid({{{0, 0.5, 1}, {0, 1}, {0, 1}}}).writeFile(folder / "grid", false);
    EXPECT_EQ(Support::readFile(folder / "grid"),
              "Structured\nNX 3\n0.00000000000000000e+00\n5.00000000000000000e-01\n1.00000000000000000e+00\n"
              "NY 2\n0.00000000000000000e+00\n1.00000000000000000e+00\n"
              "NZ 2\n0.00000000000000000e+00\n1.00000000000000000e+00\n");

    const auto errorOf = [&](const std::string& text) {
        Support::writeFile(folder / "grid", text);
        try {
            StructuredGrid().readFile(folder / "grid");
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("none");
    };
    const std::string rest = "NY 2\n0\n1\nNZ 2\n0\n1\n";
    for (const auto& [text, message] : {
             std::pair<std::string, std::string>{"Structured \nNX 2\n0\n1\n" + rest, "Failed to read input grid file!\n"},
             {"Structured\nNX\n0\n1\n" + rest, "Error reading number of nodes!\n"},
             {"Structured\nNX 2\n0\n" + rest, "Error reading node value!\n"},
             {"Structured\nNX 2\n0\nx\n" + rest, "Error reading node value!\n"},
         })
        EXPECT_EQ(errorOf(text), message) << text;
    EXPECT_THAT([&] { StructuredGrid().readFile(folder / "missing"); },
                testing::ThrowsMessage<std::runtime_error>("Failed to open input grid file!\n"));
    EXPECT_THAT([&] { StructuredGrid(Support::boxNodes({1, 1, 1})).writeFile(folder / "no/grid", false); },
                testing::ThrowsMessage<std::runtime_error>("Failed to open output grid file!\n"));
}

TEST(StructuredGrid, TheCellDumpListsEachCellsPlaceKindFractionsAndSides)
{
    const Support::TempDir folder;
    StructuredGrid grid(Support::boxNodes({2, 1, 1}));
    grid.solidCells().set(1);
    grid.closeBlockedCellFaces({});
    grid.writeCellDump(folder / "dump");
    EXPECT_EQ(Support::readFile(folder / "dump"),
              "Cell= 0\ni= 0\nj= 0\nk= 0\nFlow=   Y\nSolid=  N\nDummy=  N\nHybrid= N\n"
              "Open Area Fractions: 0 1 1\nOpen Faces: NYNNNN \nWall Faces: NNNNNN \nBoundary Faces: YNYYYY \n"
              "Cell= 1\ni= 1\nj= 0\nk= 0\nFlow=   N\nSolid=  Y\nDummy=  N\nHybrid= N\n"
              "Open Area Fractions: 1 1 1\nOpen Faces: YNNNNN \nWall Faces: NNNNNN \nBoundary Faces: NYYYYY \n");
    grid.writeCellDump(folder / "no/dump");
    EXPECT_FALSE(std::filesystem::exists(folder / "no/dump"));
}

TEST(StructuredGrid, SolidsCloseFacesAndPartTheFlow)
{
    StructuredGrid grid(Support::boxNodes({5, 2, 1}, {5, 2, 1}));
    for (const int cell : {1, 6}) {
        grid.solidCells().set(cell);
        for (const int side : {lowSide, highSide})
            grid.setFaceOpen(grid.faceOfCell(cell, 0, side), false);
    }
    grid.closeBlockedCellFaces({});
    EXPECT_THAT(std::span(grid.openAreaFractions[0]).first(4), ElementsAre(0, 0, 1, 1));
    EXPECT_TRUE(grid.isFlowFace(grid.faceBetweenCells(2, 3), 3) && !grid.isFlowFace(grid.faceBetweenCells(1, 2), 2));

    std::vector<int> sizes, label;
    grid.labelFlowComponents(sizes, label);
    EXPECT_THAT(sizes, ElementsAre(2, 6));
    std::vector<float> reached;
    grid.findIsolatedCells(9, reached);
    EXPECT_THAT(grid.isolatedCells(), ElementsAre(0, 5));

    Point point{1.7, 0.5, 0.5};
    EXPECT_EQ(grid.snapToFlowCell(point), 2);
    EXPECT_EQ(point, (Point{2, 0.5, 0.5}));
    grid.dummyCells().set(3);
    EXPECT_EQ(grid.findCell({3.9, 0.4, 0.5}), 4);
    EXPECT_EQ(grid.nextCellAlongRay(2, {2.5, 0.9, 0.5}, {1, 1, 0}), 7);
    EXPECT_EQ(grid.nextCellAlongRay(7, {2.5, 1.9, 0.5}, {1, 1, 0}), -1);
    EXPECT_EQ(grid.cellRangeOfBox({{1, -1, 0.5}, {3, 9, 0.5}}), (CellRange{{1, 0, 0}, {2, 1, 0}}));
}

TEST(StructuredGrid, LinearFieldsAreExact)
{
    const StructuredGrid grid(stretched);
    const Vector slope{1, -2, 3};
    std::vector<float> centred, staggered;
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        centred.push_back(static_cast<float>(dot(slope, grid.cellCentre(cell))));
        staggered.push_back(static_cast<float>(dot(slope, grid.cellFaceCentre(cell, 2, highSide))));
    }
    const Point point{0.7, 0.5, 1.3};
    EXPECT_NEAR(*grid.interpolateAt(point, -1, centred), dot(slope, point), 1e-5);
    EXPECT_NEAR(*grid.interpolateAt(point, 2, staggered), dot(slope, point), 1e-5);
    EXPECT_FALSE(grid.interpolateAt({0.7, 1.01, 1.3}, -1, centred));

    const auto& open = grid.openAreaFractions[1];
    EXPECT_NEAR(cellGradient(grid, centred, open, grid.findCell(point), 1), -2, 1e-5);
    EXPECT_NEAR(cellGradient(grid, centred, open, 0, 1), -1, 1e-5);
    EXPECT_NEAR(cellGradientIf(grid, centred, open, 0, 1, [](int) { return true; }), -2, 1e-5);
    const int face = grid.faceBetweenCells(0, 1);
    EXPECT_NEAR(interfaceValue(grid, centred, std::vector<float>(2, 5), 0, face, 0, 1),
                dot(slope, grid.faceCentre(face)), 1e-5);
}

// Behind a closed high face a staggered component takes its low face's value, and keeps the slopes across the cell.
TEST(StructuredGrid, StaggeredValueBehindAClosedFaceKeepsTheSlopesAcross)
{
    const StructuredGrid grid(Support::boxNodes({3, 1, 2}, {3, 1, 2}));
    std::vector<float> upward; // z velocity on each cell's high face, rising along x
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        upward.push_back(static_cast<float>(grid.cellCentre(cell).x));
    // Cell 4, (1, 0, 1), is open below, closed above at the top of the domain and open on both sides along x.
    EXPECT_FLOAT_EQ(*grid.interpolateAt({1.8, 0.5, 1.5}, 2, upward), 1.8f);
    EXPECT_FLOAT_EQ(*grid.interpolateAt({1.2, 0.5, 1.9}, 2, upward), 1.2f);
    // Cell 1 is closed below: its own face value, with the same slope along x.
    EXPECT_FLOAT_EQ(*grid.interpolateAt({1.8, 0.5, 0.25}, 2, upward), 1.8f);
}

TEST(CellSetSurface, EnclosesTheSet)
{
    onBothGrids(stretched, [](const ComputationalGrid& grid) {
        const std::vector cells{0, 1};
        const QuadSurface surface = grid.extractCellSetSurface(cells);
        EXPECT_EQ(surface.vertices.size(), 12u);
        EXPECT_EQ(surface.quads.size(), 10u);
        double volume = 0;
        for (const auto& [a, b, c, d] : surface.quads) {
            const auto& v = surface.vertices;
            volume += dot(CFDGeometry::polygonAreaVector(std::array{v[a], v[b], v[c], v[d]}), v[a]) / 3;
        }
        const double outwards = grid.kind() == GridKind::MultiLevel ? 1 : -1;
        EXPECT_NEAR(outwards * volume, grid.cellVolume(0) + grid.cellVolume(1), 1e-7);
        EXPECT_EQ(grid.buildCellSetGraph(std::vector{0, 1, 4, 7}).lowerFaces.size(), 2u);
    });
}

TEST(FaceRegionOutline, IsTheRectangleAroundTheFaces)
{
    onBothGrids(Support::boxNodes({3, 3, 2}, {3, 3, 2}), [](ComputationalGrid& grid) {
        const std::vector floor{0, 1, 4};
        std::vector<int> faces;
        for (const int cell : floor)
            faces.push_back(grid.faceBetweenCells(cell, cell + 9));
        const FaceEntries flat{floor, faces, nullptr, 2, -1};
        EXPECT_EQ(computeFaceRegionGeometry(grid, flat, false).normal, (Vector{0, 0, -1}));
        grid.solidCells().set(4);
        EXPECT_THAT(computeFaceRegionGeometry(grid, flat, true).vertices,
                    ElementsAre(Point{0, 0, 1}, Point{2, 0, 1}, Point{2, 1, 1}, Point{0, 1, 1}));
        // The same faces seen from the cells above lie on their low sides, at the cells' own nodes; an entry that
        // is not selected takes no part.
        const std::vector above{9, 10, 13};
        BitSet selected(3);
        selected.set(0);
        selected.set(1);
        const FaceGeometry up = computeFaceRegionGeometry(grid, {above, faces, &selected, 2, 1}, false);
        EXPECT_EQ(up.normal, (Vector{0, 0, 1}));
        EXPECT_THAT(up.vertices, ElementsAre(Point{0, 0, 1}, Point{2, 0, 1}, Point{2, 1, 1}, Point{0, 1, 1}));

        const std::vector corner{4, 4};
        const std::vector step{grid.faceBetweenCells(3, 4), grid.faceBetweenCells(1, 4)};
        const FaceGeometry slanted = computeFaceRegionGeometry(grid, {corner, step}, false);
        EXPECT_LT(distance(slanted.normal, normalized(Vector{1, 1, 0})), 1e-12);
        EXPECT_NEAR(slanted.area(), std::sqrt(2), 1e-9);

        const std::vector opposite{grid.faceBetweenCells(3, 4), grid.faceBetweenCells(4, 5)};
        EXPECT_TRUE(computeFaceRegionGeometry(grid, {corner, opposite}, false).vertices.empty());
    });
}
