#include "RandomGrid.h"
#include "Support/Bytes.h"
#include "Support/TempDir.h"
#include "Ventrix/Grid/StructuredGrid.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <sstream>

using namespace Ventrix;
using Support::bytesOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using testing::ThrowsMessage;

namespace {

// One grid, packed by hand in every version: a cell 2 m long on level 1, then two cells of 1 m on level 0.

std::string levelBlock(std::initializer_list<double> x)
{
    const std::string unitAxis = bytesOf({1}) + bytesOf({0.0, 1.0});
    return bytesOf({static_cast<int>(x.size()) - 1}) + bytesOf(x) + unitAxis + unitAxis;
}

const std::string fineLevel = levelBlock({0, 1, 2, 3, 4});
const std::string coarseLevel = levelBlock({0, 2, 4});
const std::string levels = bytesOf({2}) + fineLevel + coarseLevel;
const std::string table = bytesOf({3, 2}) + bytesOf<std::int64_t>({0, 2, 3}) + bytesOf({1, 0, 0});
const std::string faceCells = bytesOf({16}) + bytesOf({-1, 0, 1, 2, -1, -1, -1, 0, 1, 2, -1, -1, -1, 0, 1, 2}) +
                              bytesOf({0, 1, 2, -1, 0, 1, 2, -1, -1, -1, 0, 1, 2, -1, -1, -1});
const std::string faces = faceCells + bytesOf<char>({0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2});

template <class Number>
std::string levelsWithCellSets(Number refinedCell = 1)
{
    return bytesOf({2}) + fineLevel + bytesOf({2}) + bytesOf<Number>({2, 3}) + bytesOf({0}) + coarseLevel +
           bytesOf({1}) + bytesOf<Number>({0}) + bytesOf({1}) + bytesOf<Number>({refinedCell});
}

std::string header(int version)
{
    return Support::binaryHeader("MultiLevelGrid", version);
}

const std::string currentFile = header(4) + levels + table + bytesOf({1}) + faces + bytesOf({0});
const std::vector<std::string> filesOfEveryVersion{"MultiLevel\r\n" + levelsWithCellSets<std::int32_t>(),
                                                   header(1) + levelsWithCellSets<std::int64_t>(),
                                                   header(2) + levels + table + faces,
                                                   header(3) + levels + table + bytesOf({1}) + faces,
                                                   header(3) + levels + table + bytesOf({0}),
                                                   currentFile};

class GridFile : public testing::Test {
protected:
    MultiLevelGrid load(const std::string& bytes, const std::string& connectivityPath = {})
    {
        Support::writeFile(dir / "grid", bytes);
        MultiLevelGrid grid;
        grid.readFile(dir / "grid");
        grid.connect(connectivityPath);
        grid.setUp(false);
        return grid;
    }

    Support::TempDir dir;
};

} // namespace

TEST_F(GridFile, EveryVersionReadsAsTheSameGrid)
{
    for (const std::string& bytes : filesOfEveryVersion) {
        const MultiLevelGrid grid = load(bytes, dir / "no connectivity");
        EXPECT_THAT(grid.cellVolumes(), ElementsAre(2, 1, 1));
        grid.writeFile(dir / "written", true);
        EXPECT_EQ(Support::readFile(dir / "written"), currentFile);
    }
}

TEST_F(GridFile, AFileCutAnywhereIsRefusedAndChangesNothing)
{
    MultiLevelGrid grid = Support::boxGrid({2, 2, 2});
    for (const std::string& bytes : filesOfEveryVersion) {
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            std::istringstream stream(bytes.substr(0, length));
            if (const std::optional<int> version = MultiLevelGrid::readFileVersion(stream)) {
                ASSERT_THROW(grid.read(stream, *version), std::runtime_error) << length;
            }
        }
    }
    EXPECT_TRUE(grid.sameGeometry(Support::boxGrid({2, 2, 2})));
}

TEST_F(GridFile, CorruptFilesAreRefused)
{
    const std::string noFaces = bytesOf({0});
    const auto oneCell = [](std::int64_t number, int level) {
        return bytesOf({1, 2}) + bytesOf({number}) + bytesOf({level});
    };
    const std::pair<std::string, const char*> cases[] = {
        {"MultiLevelGrid\n" + levels, "Incorrect format"},
        {Support::binaryHeader("MLUConnectivity", 4) + faces, "Incorrect format"},
        {header(4) + bytesOf({1, 2'000'000'000}), "corrupt"},
        {header(4) + levels + bytesOf({2'000'000'000, 2}), "corrupt"},
        {header(4) + bytesOf({1}) + levelBlock({0, 2, 1}) + oneCell(0, 0) + noFaces, "corrupt"},
        {header(4) + bytesOf({2}) + fineLevel + levelBlock({0, 2.5, 4}) + table + noFaces, "parent-child"},
        {header(4) + levels + oneCell(2, 1) + noFaces, "outside its levels"},
        {header(4) + levels + oneCell(0, 2) + noFaces, "outside its levels"},
        {header(2) + levels + oneCell(0, 1) + faces, "corrupt"},
        {header(1) + levelsWithCellSets<std::int64_t>(2), "corrupt"},
        {header(1) + levelsWithCellSets<std::int64_t>(0), "not refined"},
    };
    for (const auto& entry : cases)
        EXPECT_THAT([&] { load(entry.first); }, ThrowsMessage<std::runtime_error>(HasSubstr(entry.second)));
}

TEST_F(GridFile, OldGridsTakeTheirFacesFromTheConnectivityFile)
{
    Support::writeFile(dir / "faces", bytesOf({2, /* low */ 0, 1, /* high */ 1, 2, /* x */ 0, 0}));
    EXPECT_EQ(load(filesOfEveryVersion[0], dir / "faces").faceCount(), 2);
    Support::writeFile(dir / "faces", bytesOf({1, 2, 3, 0}));
    EXPECT_THROW(load(filesOfEveryVersion[0], dir / "faces"), std::runtime_error);
}

TEST_F(GridFile, FacesRebuiltAfterReadingAreTheOnesThatWereWritten)
{
    const MultiLevelGrid grid = randomGrid(10);
    for (bool withConnectivity : {false, true}) {
        grid.writeFile(dir / "written", withConnectivity);
        EXPECT_TRUE(load(Support::readFile(dir / "written")).sameGeometry(grid));
    }
    EXPECT_THROW(grid.writeFile(dir / "missing/grid", true), std::runtime_error);
    std::ostream full(nullptr);
    EXPECT_THROW(grid.write(full, true), std::runtime_error);
}

TEST_F(GridFile, OpenCellSidesTravelInTheirOwnFile)
{
    MultiLevelGrid grid = Support::boxGrid({2, 1, 1});
    grid.setOpenCellSide(1, 1, highSide, true);
    grid.writeOpenCellSides(dir / "sides");
    const std::string bytes = bytesOf({2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0});
    EXPECT_EQ(Support::readFile(dir / "sides"), bytes);

    grid.clearOpenCellSides();
    grid.readOpenCellSides(dir / "missing");
    const auto inconsistent =
        testing::ThrowsMessage<std::runtime_error>("Inconsistent data for open cell face indicators!\n");
    Support::writeFile(dir / "cut", bytes.substr(0, 48));
    EXPECT_THAT([&] { grid.readOpenCellSides(dir / "cut"); }, inconsistent);
    EXPECT_FALSE(grid.isOpenCellSide(1, 1, highSide));
    grid.readOpenCellSides(dir / "sides");
    EXPECT_TRUE(grid.isOpenCellSide(1, 1, highSide));
    EXPECT_THAT([&] { Support::boxGrid({3, 1, 1}).readOpenCellSides(dir / "sides"); }, inconsistent);

    // Only a 1 sets a side, and reading clears none.
    Support::writeFile(dir / "other", bytesOf({2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    grid.readOpenCellSides(dir / "other");
    EXPECT_FALSE(grid.isOpenCellSide(0, 0, lowSide));
    EXPECT_TRUE(grid.isOpenCellSide(1, 1, highSide));
    EXPECT_THAT([&] { grid.writeOpenCellSides(dir / "missing/sides"); },
                testing::ThrowsMessage<std::runtime_error>("Failed to open output open cell face indicator file!\n"));
}

TEST_F(GridFile, ListingsShowFacesCellsAndIsolatedCells)
{
    MultiLevelGrid grid = Support::boxGrid({3, 1, 1}, {3, 1, 1});
    grid.solidCells().set(0);
    grid.hybridCells().set(0);
    grid.setFaceOpen(2, false);
    grid.writeCellDump(dir / "dump");
    const std::string dump = Support::readFile(dir / "dump");
    EXPECT_THAT(dump, StartsWith("Number Of Faces= 16\nface= 0  dir= 0  isOpen= Yes\n  low cell= -1  high cell= 0\n"
                                 "  face centre: 0  0.5  0.5\n"));
    EXPECT_THAT(dump, HasSubstr("\n\n\nNumber Of Cells= 3\nNumber Of Active Cells= 3\nNumber Of Flow Cells= 2\n"
                                "Number Of Solid Cells= 1\nNumber Of Dummy Cells= 0\nNumber Of Hybrid Cells= 1\n"
                                "Number Of Merged Hybrid Cells= 1\n"
                                "cell= 0  isSolid= Yes  isFluid= No  isDummy= No  isHybrid= Yes\n"
                                "Dir= 0  Side= 0  isCellFaceOpen= No\n"));

    grid.writeIsolatedCells(dir / "none"); // nothing to list, and no file
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
    std::vector<float> reached;
    grid.findIsolatedCells(1, reached);
    grid.writeIsolatedCells(dir / "isolated");
    EXPECT_EQ(Support::readFile(dir / "isolated"), "\nIsolated Cells\n1\n2\n");
}

TEST(GridStorage, TheConnectivityEstimatesCountEightBytesAnEntryOfTheCellsAndTwelveOrTwentyAFace)
{
    const MultiLevelGrid grid = Support::boxGrid({10, 10, 10});
    ASSERT_EQ(grid.cellCount(), 1000);
    ASSERT_EQ(grid.faceCount(), 3300);
    EXPECT_EQ(grid.connectivityBytes(), 1000 * 8 + 3300 * 12);
    EXPECT_EQ(grid.faceConnectivityBytes(), 3300 * (8 + 12));
    EXPECT_EQ(StructuredGrid(Support::boxNodes({10, 10, 10})).connectivityBytes(), 0);
}
