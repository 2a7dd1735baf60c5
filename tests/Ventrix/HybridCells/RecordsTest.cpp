#include "Support/BoxGrid.h"
#include "Support/TempDir.h"
#include "Support/TestModelContext.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Regions/HybridCellRegion.h"

#include <gmock/gmock.h>

#include <sstream>

using namespace Ventrix;
using testing::ElementsAre;

namespace {

HybridCell recordOfCell(int cell)
{
    HybridCell record;
    record.cell = cell;
    record.otherPartCell = cell + 1;
    record.surface = 0;
    record.wallDistance = 0.25;
    record.effectiveWallDistance = 0.3;
    record.wallArea = 1.5;
    record.wallNormal = {0, 0.6, 0.8};
    record.triangles = {3, 4};
    record.objectAreaFractions = {0, 1, 0.5, 0.5, 0, 0.25};
    record.vertexStatus = {true, true, false, false, true, true, false, false};
    return record;
}

TEST(HybridCellRecord, KeepsItsCutSurfaceInTheTextFormOnly)
{
    HybridCell cut = recordOfCell(7);
    const HybridCell& constCut = cut;
    CFDGeometry::MeshSurface& surface = cut.cutSurface.surface.emplace();
    surface.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    surface.faces = {{0, 1, 2, 3}};
    const HybridCell plain = recordOfCell(9);

    std::stringstream text;
    text.precision(17);
    for (const HybridCell* record : {&constCut, &plain, &constCut})
        record->writeText(text);
    std::array<HybridCell, 3> read;
    for (HybridCell& record : read)
        record.readText(text, HybridCell::fileVersion, true);
    EXPECT_THAT(read, ElementsAre(cut, plain, cut));

    std::stringstream binary;
    cut.writeBinary(binary);
    plain.writeBinary(binary);
    for (HybridCell& record : std::span(read).first(2))
        record.readBinary(binary, HybridCell::fileVersion, true);
    EXPECT_FALSE(read[0].cutSurface.surface);
    read[0].cutSurface = cut.cutSurface;
    EXPECT_EQ(read[0], cut);
    EXPECT_EQ(read[1], plain);
}

TEST(HybridCellRecord, AValueThatCannotBeReadIsNamedByItsLine)
{
    std::ostringstream written;
    recordOfCell(7).writeText(written);
    std::vector<std::string> lines;
    std::istringstream split(written.str());
    for (std::string line; std::getline(split, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 21u);
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "Error reading hybrid cell index!\n"},
        {1, "Error reading other part cell index!\n"},
        {2, "Error reading hybrid cell surface index!\n"},
        {3, "Error reading hybrid cell type index!\n"},
        {4, "Error reading hybrid cell ignore status!\n"},
        {5, "Error reading hybrid cell wall distance!\n"},
        {6, "Error reading hybrid cell effective wall distance!\n"},
        {7, "Error reading hybrid cell wall area!\n"},
        {8, "Error reading hybrid cell wall normal!\n"},
        {9, "Error reading hybrid cell wall point!\n"},
        {10, "Error reading number of hybrid cell triangles!\n"},
        {12, "Error reading hybrid cell triangle index!\n"},
        {16, "Error reading hybrid cell object area fractions!\n"},
        {20, "Error reading hybrid cell object vertex status!\n"},
    };
    for (const auto& [index, error] : cases) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += (i == index ? lines[i].substr(0, lines[i].find_last_of(' ') + 1) + "x" : lines[i]) + "\n";
        std::istringstream in(text);
        HybridCell record;
        std::string message;
        try {
            record.readText(in, HybridCell::fileVersion, true);
        } catch (const std::runtime_error& failure) {
            message = failure.what();
        }
        EXPECT_EQ(message, error) << lines[index];
    }

    std::ostringstream binary;
    recordOfCell(7).writeBinary(binary);
    std::istringstream cut(binary.str().substr(0, binary.str().size() - 1));
    HybridCell record;
    EXPECT_THROW(record.readBinary(cut, HybridCell::fileVersion, true), std::runtime_error);
}

struct Control {
    Control() { model.grid = &grid; }

    MultiLevelGrid grid = Support::boxGrid({4, 1, 1});
    Support::TestModelContext model;
    HybridCellSettings settings;
    HybridCellCntrl control{model, settings};
};

TEST(HybridCellRecord, TheCutTestTakesTheEdgesOfEachAxisThenTheCornersThenTheSteepestDiagonal)
{
    const Box box{{0, 0, 0}, {1, 1, 1}};
    const TriangularMeshSurface noTriangles;
    const Vector towardsCorner6{-1, 1, 1}; // along the diagonal from corner 1 to corner 6
    const struct {
        std::vector<int> inside;
        int coveredSide; // -1 for none
        Vector normal;
        bool cut;
    } cases[] = {
        {{}, -1, {0, 0, 1}, false},                    // no corner in the object
        {{0, 1, 2, 3, 4, 5, 6}, -1, {0, 0, 1}, true},  // all but one
        {{0, 1}, -1, {0, 0, 1}, true},                 // one full x edge, its two sides open on the far side
        {{0, 1}, 3, {0, 0, 1}, false},                 // the same, with the high y side partly covered
        {{0, 1, 6, 7}, -1, {0, 0, 1}, false},          // two opposite x edges: the object parts the air
        {{0, 1, 2, 3}, -1, {0, 0, 1}, true},           // two neighbouring x edges, their shared side open
        {{0, 1, 2, 3}, 5, {0, 0, 1}, false},           // the same, covered on the other side of that side
        {{0, 1, 2, 3, 6, 7}, -1, {0, 0, 1}, true},     // three full x edges
        {{0}, -1, {1, 1, 1}, true},                    // the steepest diagonal has an end in the object
        {{0}, -1, towardsCorner6, false},              // it has none, and no triangle is near its ends
    };
    for (const auto& [inside, coveredSide, normal, cut] : cases) {
        HybridCell record;
        for (const int corner : inside)
            record.vertexStatus[corner] = true;
        if (coveredSide >= 0)
            record.objectAreaFractions[coveredSide] = 0.5;
        record.wallNormal = normal;
        EXPECT_EQ(record.cutTest(noTriangles, box), cut) << testing::PrintToString(inside) << " " << coveredSide;
    }
    EXPECT_EQ(HybridCell().planeDistance(noTriangles, box, 3), 1e20);
}

TEST(HybridCellCntrl, MergesTheValuesOfFacesThatJoinTheSameCells)
{
    Control c;
    c.control.duplicateSets = {{4, 9}, {2, 6, 7}};
    std::vector<double> a(10), b(10);
    for (int face = 0; face < 10; ++face)
        a[face] = face, b[face] = 10.0 * face;
    c.control.mergeDuplicateFaceValues(a, b);
    EXPECT_THAT(a, ElementsAre(0, 1, 15, 3, 13, 5, 0, 0, 8, 0));
    EXPECT_THAT(b, ElementsAre(0, 10, 150, 30, 130, 50, 0, 0, 80, 0));
}

TEST(HybridCellCntrl, PutsBackTheValuesOfItsHostedCells)
{
    Control c;
    for (const int cell : {1, 3}) {
        c.control.hostedCells.push_back(static_cast<int>(c.control.hybridCells.size()));
        c.control.hybridCells.push_back(recordOfCell(cell - 1));
        c.control.hybridCells.back().cell = cell;
        c.control.hybridCells.back().otherPartCell = cell - 1;
    }
    c.control.hybridCells.push_back(recordOfCell(2)); // in the air: not hosted

    std::vector<float> field{10, 11, 12, 13};
    c.control.gatherHybridCellValues(std::span<const float>(field));
    c.control.copyLinkedCellValues(field);
    EXPECT_THAT(field, ElementsAre(10, 10, 12, 12));
    c.control.scatterHybridCellValues(std::span(field));
    EXPECT_THAT(field, ElementsAre(10, 11, 12, 13));

    std::vector<int> marks{0, 5, 0, 7};
    c.control.gatherHybridCellValues(std::span<const int>(marks));
    std::ranges::fill(marks, -1);
    c.control.scatterHybridCellValues(std::span(marks));
    EXPECT_THAT(marks, ElementsAre(-1, 5, -1, 7));
}

TEST(HybridCellCntrl, TakesForADomainTheRecordsOfItsCellsInTheDomainsNumbers)
{
    Control model, domain;
    for (const int cell : {0, 1, 2})
        model.control.hybridCells.push_back(recordOfCell(cell)); // other parts 1, 2, 3
    model.control.smallGapCells = {0, 2};
    const std::vector<int> cells{-1, 0, 1, -1};
    EXPECT_THAT(domain.control.copyForDomain(model.control, {cells}), ElementsAre(-1, 0, 1));
    ASSERT_EQ(domain.control.hybridCells.size(), 2u);
    EXPECT_EQ(domain.control.hybridCells[0].cell, 0);
    EXPECT_EQ(domain.control.hybridCells[0].otherPartCell, 1);
    EXPECT_EQ(domain.control.hybridCells[1].otherPartCell, -1) << "its other part lies outside the domain";
    EXPECT_EQ(domain.control.firstRecordOf(1)->wallArea, 1.5);
    EXPECT_THAT(domain.control.smallGapCells, ElementsAre(1));

    const std::vector<int> elsewhere(4, -1);
    EXPECT_THAT(domain.control.copyForDomain(model.control, {elsewhere}), ElementsAre(-1, -1, -1));
    EXPECT_TRUE(domain.control.hybridCells.empty() && domain.control.cellIndex.empty());
}

TEST(HybridCellCntrl, DroppingInactiveRecordsRenumbersTheHostedCellsAndTheRegionsThatListThem)
{
    Control c;
    for (const int cell : {0, 1, 2, 3})
        c.control.hybridCells.push_back(recordOfCell(cell));
    c.control.hybridCells[1].active = false;
    c.control.hostedCells = {1, 2, 3};
    c.control.rebuildCellIndex();
    HybridCellRegion region;
    region.items = {0, 1, 3};
    c.model.regions.hybridCellRegions = {&region};

    c.control.removeInactiveHybridCells();
    ASSERT_EQ(c.control.hybridCells.size(), 3u);
    EXPECT_THAT(c.control.hostedCells, ElementsAre(1, 2));
    EXPECT_THAT(region.items, ElementsAre(0, 2)) << "each item still names the record of its cell";
    EXPECT_EQ(c.control.hybridCells[region.items[1]].cell, 3);
    EXPECT_EQ(c.control.firstRecordOf(1), nullptr);
    EXPECT_EQ(c.control.firstRecordOf(2)->cell, 2);
}

TEST(HybridCellCntrl, NumbersItsSplitFacesAcrossTheThreeListsInTurn)
{
    Control c;
    c.control.splitFaces[0] = {{.face = 10}, {.face = 11}};
    c.control.splitFaces[2] = {{.face = 30}, {.face = 31}, {.face = 32}};
    std::vector<int> faces;
    for (int entry = 0; entry <= 5; ++entry)
        faces.push_back(c.control.splitFaceIndex(entry));
    EXPECT_THAT(faces, ElementsAre(10, 11, 30, 31, 32, -1));
}

TEST(HybridCellCntrl, ReadsAMissingSplitFaceListingAsNone)
{
    const Support::TempDir folder;
    Control c;
    c.control.extendedFaces = {{3, 0.5f}};
    EXPECT_NO_THROW(c.control.readSplitFaces(folder / "hybridfaces"));
    EXPECT_EQ(c.control.splitFaceCount(), 0);
    EXPECT_THAT(c.control.extendedFaces, ElementsAre(std::pair{3, 0.5f}));
}

TEST(HybridCellCntrl, WritesItsSplitFaceListingAsTheReaderTakesItAndNamesALineItCannotRead)
{
    const Support::TempDir folder;
    Control written;
    const int own = written.grid.faceBetweenCells(1, 2), next = written.grid.faceCount();
    written.control.splitFaces[0] = {{.face = own, .lowCell = 2, .highCell = 1, .newFace = next, .area = 0.5f}};
    written.control.extendedFaces = {{own, 1.5f}};
    written.control.highLowFaces = {next};
    written.control.duplicateSets = {{own, next}};
    written.control.writeSplitFaces(folder / "hybridfaces", written.grid);
    const std::string listing = Support::readFile(folder / "hybridfaces");
    EXPECT_THAT(listing, testing::StartsWith("Splited Faces: \n\nDir= 0  Number Of Splited Faces= 1\n\nFace= "));
    EXPECT_THAT(listing, testing::EndsWith("\nNumber Of Duplicate Sets= 1\nSet size= 2\n" + std::to_string(own) + "\n" +
                                          std::to_string(next) + "\n"));

    Control read;
    read.control.readSplitFaces(folder / "hybridfaces");
    EXPECT_EQ(static_cast<const SplitFaceLists&>(read.control), static_cast<const SplitFaceLists&>(written.control));

    std::string damaged = listing;
    damaged.replace(damaged.find("Number Of Splited"), 17, "Splited");
    Support::writeFile(folder / "damaged", damaged);
    EXPECT_THAT([&] { Control().control.readSplitFaces(folder / "damaged"); },
                testing::ThrowsMessage<std::runtime_error>("Error reading number of split faces!\n"));
    EXPECT_THROW(written.control.writeSplitFaces(folder / "no/hybridfaces", written.grid), std::runtime_error);
}

// A process's copy holds the split faces at the edge of its halo without their far cell, but none without both.
TEST(HybridCellCntrl, TakesASplitFaceWithoutOneOfItsCellsButNotWithoutBoth)
{
    const auto check = [](int low, int high) {
        Control c;
        c.control.splitFaces[0] = {{.face = 1, .lowCell = low, .highCell = high, .newFace = c.grid.faceCount()}};
        c.control.checkIndices();
    };
    EXPECT_NO_THROW(check(2, 3));
    EXPECT_NO_THROW(check(3, -1));
    EXPECT_NO_THROW(check(-1, 3));
    EXPECT_THROW(check(-1, -1), std::runtime_error);
    EXPECT_THROW(check(3, 4), std::runtime_error);
}

// A split face may join the same two cells as a face of the grid; each cell lists both, the grid's own first.
TEST(HybridCellCntrl, ListsAnAppendedFaceBesideTheFaceOfTheGridThatJoinsTheSameCells)
{
    Control c;
    const int own = c.grid.faceBetweenCells(1, 2), gridFaces = c.grid.faceCount();
    c.control.splitFaces[0] = {{.face = own, .lowCell = 1, .highCell = 2, .newFace = gridFaces, .area = 0.5f}};
    c.control.addSplitFacesToConnectivity();
    ASSERT_EQ(c.grid.faceCount(), gridFaces + 1);
    std::vector<int> faces;
    for (const int cell : {1, 2}) {
        faces.clear();
        c.grid.cellFaces(cell, faces);
        EXPECT_THAT(faces, testing::IsSupersetOf({own, gridFaces})) << cell;
    }
    EXPECT_EQ(c.grid.faceBetweenCells(1, 2), own);
}

// The appended faces are the connectivity's last, and one that runs from the higher cell to the lower marks both as
// cells with a face the other way round, as the solvers' sweeps must know.
TEST(HybridCellCntrl, MarksTheCellsOfAnAppendedFaceThatRunsFromTheHigherCell)
{
    Control c;
    const int gridFaces = c.grid.faceCount();
    ASSERT_EQ(c.grid.graph().unorderedFaceCount, 0);
    c.control.splitFaces[0] = {
        {.face = c.grid.faceBetweenCells(0, 1), .lowCell = 0, .highCell = 1, .newFace = gridFaces, .area = 0.5f},
        {.face = c.grid.faceBetweenCells(2, 3), .lowCell = 3, .highCell = 2, .newFace = gridFaces + 1, .area = 0.5f}};
    c.control.addSplitFacesToConnectivity();
    ASSERT_EQ(c.grid.faceCount(), gridFaces + 2);
    EXPECT_EQ(c.grid.connectivity().trailingFaceCount, 2);
    EXPECT_EQ(c.grid.graph().unorderedFaceCount, 1);
    for (const int cell : {0, 1, 2, 3})
        EXPECT_EQ(c.grid.graph().unorderedCells[cell], cell >= 2) << cell;
}

TEST(HybridCellCntrl, TellsABinarySurfaceFileFromTextWhateverItsCountLooksLike)
{
    const Support::TempDir folder;
    Control written;
    written.settings.binaryOutput = true;
    written.control.objectSurfaces.resize('n' + 256 * 'S'); // its count begins with the bytes "nS"
    written.control.objectSurfaces.back().vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    written.control.objectSurfaces.back().faces = {{0, 1, 2}};
    written.control.writeObjectSurfaces(folder / "surfaces");
    ASSERT_EQ(Support::readFile(folder / "surfaces").substr(0, 2), "nS");

    Control read;
    read.control.readObjectSurfaces(folder / "surfaces");
    ASSERT_EQ(read.control.objectSurfaces.size(), written.control.objectSurfaces.size());
    EXPECT_EQ(read.control.objectSurfaces.back().vertices, written.control.objectSurfaces.back().vertices);
}

// Each surface keeps the object that it belongs to: after the text form's "Surface IDs: " line, and in the binary form
// after the surfaces, the pairs as raw 32-bit numbers. A list cut short is refused; a reader that keeps the regions of
// the cells takes the surfaces alone.
TEST(HybridCellCntrl, KeepsTheObjectOfEachSurfaceAndRefusesAListCutShort)
{
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const Support::TempDir folder;
        Control written;
        written.settings.binaryOutput = binary;
        written.settings.useHybridCellRegions = false;
        for (int i = 0; i < 2; ++i) {
            TriangularMeshSurface& surface = written.control.objectSurfaces.emplace_back();
            surface.vertices = {{0, 0, double(i)}, {1, 0, 0}, {0, 1, 0}};
            surface.faces = {{0, 1, 2}};
        }
        written.control.objectSurfaceIds = {{1, 2}, {3, 4}};
        written.control.writeObjectSurfaces(folder / "surfaces");
        const std::string bytes = Support::readFile(folder / "surfaces");
        const std::int32_t pairs[] = {1, 2, 3, 4};
        const std::string tail(reinterpret_cast<const char*>(pairs), sizeof pairs);
        EXPECT_TRUE(bytes.ends_with((binary ? "" : "Surface IDs: \n") + tail));

        Control read;
        read.settings.useHybridCellRegions = false;
        read.control.readObjectSurfaces(folder / "surfaces");
        EXPECT_EQ(read.control.objectSurfaceIds, written.control.objectSurfaceIds);
        ASSERT_EQ(read.control.objectSurfaces.size(), 2u);
        EXPECT_EQ(read.control.objectSurfaces[1].vertices, written.control.objectSurfaces[1].vertices);

        Control ownRegions;
        ownRegions.control.readObjectSurfaces(folder / "surfaces");
        EXPECT_EQ(ownRegions.control.objectSurfaces.size(), 2u);
        EXPECT_TRUE(ownRegions.control.objectSurfaceIds.empty());

        Support::writeFile(folder / "surfaces", bytes.substr(0, bytes.size() - 4));
        Control cut;
        cut.settings.useHybridCellRegions = false;
        EXPECT_THAT([&] { cut.control.readObjectSurfaces(folder / "surfaces"); },
                    testing::ThrowsMessage<std::runtime_error>(
                        testing::HasSubstr("Error reading the objects of the surfaces!")));
    }
}

// A damaged store file is refused with the item that is out of its range, before anything indexes with it.
TEST(HybridCellCntrl, RefusesARecordWhoseCellSurfaceOrTriangleLiesOutsideTheModelAndACutFile)
{
    struct Case {
        int cell, surface, triangle;
        const char* refusal; ///< empty when the record is whole
    };
    const Case cases[] = {
        {2, 0, 0, ""},
        {-1, 0, 0, "hybrid cell index"},
        {4, 0, 0, "hybrid cell index"},
        {2, -1, 0, "hybrid cell surface index"},
        {2, 1, 0, "hybrid cell surface index"},
        {2, 0, 1, "hybrid cell triangle index"},
    };
    for (const bool binary : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << binary << ' ' << (&c - cases));
            const Support::TempDir folder;
            Control written;
            written.settings.binaryOutput = binary;
            TriangularMeshSurface& surface = written.control.objectSurfaces.emplace_back();
            surface.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
            surface.faces = {{0, 1, 2}};
            HybridCell record = recordOfCell(c.cell);
            record.otherPartCell = 1;
            record.surface = c.surface;
            record.triangles = {c.triangle};
            written.control.hybridCells = {record};
            written.control.writeHybridCellsFile(folder / "cells");
            written.control.writeObjectSurfaces(folder / "surfaces");

            Control read;
            read.settings.binaryOutput = binary;
            const auto readBack = [&] {
                read.control.readHybridCellsFile(folder / "cells");
                read.control.readObjectSurfaces(folder / "surfaces");
                read.control.checkIndices();
            };
            if (*c.refusal == '\0') {
                EXPECT_NO_THROW(readBack());
                const std::string whole = Support::readFile(folder / "cells");
                Support::writeFile(folder / "cells", whole.substr(0, whole.size() / 2));
                EXPECT_THROW(read.control.readHybridCellsFile(folder / "cells"), std::runtime_error);
            } else {
                EXPECT_THAT(readBack, testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr(c.refusal)));
            }
        }
}

} // namespace
