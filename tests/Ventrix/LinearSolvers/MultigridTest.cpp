#include "Support/TempDir.h"
#include "Support/Verify.h"
#include "Ventrix/LinearSolvers/BoxProblem.h"
#include "Ventrix/LinearSolvers/TSolver.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace Ventrix;
using testing::ElementsAre, testing::HasSubstr, testing::StartsWith, testing::StrEq, testing::ThrowsMessage;

namespace {

/// Sweeps of the finest level's size that a reduction of the residual to a tenth takes.
double workOnPoisson(int cellsPerSide, bool fixedCells, bool excludeThem)
{
    const BoxProblem problem(
        {.size = {cellsPerSide, cellsPerSide, cellsPerSide}, .peclet = 0, .fixedCells = fixedCells});
    const auto solver = problem.solver(Precision::Double, "AMG");
    solver->setAmgSettings({.residualReduction = 0.1f});
    solver->setFixedRowFlag(excludeThem);
    const ResidualNorms norms = solver->solveUpdate(100000, 0.1f);
    EXPECT_LE(norms.final, 0.1f * norms.initial);
    return static_cast<TSolver<double>&>(*solver).multigridSolver()->hierarchy.work();
}

} // namespace

// The work goes with the number of cells to an exponent: 1 for ideal multigrid, 5/3 for plain relaxation.
TEST(Multigrid, WorkGrowsAboutLinearlyFrom16To64CellsASide)
{
    const struct {
        const char* label;
        bool fixedCells, excludeThem;
    } cases[] = {{"free", false, false}, {"fixed", true, false}, {"fixed-excluded", true, true}};
    for (const auto& test : cases) {
        const double small = workOnPoisson(16, test.fixedCells, test.excludeThem);
        const double large = workOnPoisson(64, test.fixedCells, test.excludeThem);
        const double exponent = 1 + std::log(large / small) / std::log(64);
        Support::verify(std::string("amg-work-exponent-") + test.label, exponent, 1, 0.25);
    }
}

TEST(Multigrid, EndsWithoutRelaxationsOrResidualAndLogsItsVisits)
{
    const Support::TempDir folder;
    const BoxProblem problem({});
    const auto solver = problem.solver(Precision::Double, "AMG");
    solver->setAmgSettings({.relaxations = 0});
    solver->enableAmgLog(folder / "amglog");
    const ResidualNorms norms = solver->solveCorrection(200, 0.1f);
    EXPECT_LE(norms.final, 0.1f * norms.initial);
    EXPECT_THAT(
        Support::readFile(folder / "amglog"),
        testing::AllOf(StartsWith("  Level= 0  IniNorm= "), HasSubstr("  nRlxs= 1  Converged= No\n  Level= 1  ")));

    solver->clearCorrection();
    solver->visit([](const auto& equations) { std::ranges::fill(equations.su, 0); });
    solver->solveCorrection(200, 0.1f);
    EXPECT_EQ(solver->solverIterations(), 0);
}

TEST(Multigrid, HalvesAStructuredBoxWithinItsHalo)
{
    const auto boxes = [](const std::vector<CoarseLevel<float>>& levels) {
        std::vector<std::array<int, 3>> result;
        for (const auto& level : levels)
            result.push_back(dynamic_cast<StructuredMatrixData&>(*level.matrix).dimensions);
        return result;
    };
    StructuredMatrixData matrix;
    matrix.resize({10, 7, 1});
    EXPECT_THAT(boxes(matrix.buildCoarseLevels(nullptr, 10)),
                ElementsAre(std::array{5, 4, 1}, std::array{3, 2, 1}, std::array{2, 2, 1}));

    ParallelCntrl control;
    control.buffers = {{.direction = 0, .side = 0}, {.direction = 0, .side = 1}};
    matrix.resize({13, 8, 8});
    const auto levels = matrix.buildCoarseLevels(&control, 2);
    ASSERT_THAT(boxes(levels), ElementsAre(std::array{7, 4, 4}));
    // Every coarse level of a distributed box is distributed too, down to the coarsest: no level is shared by all
    // processes, so the fine level's sums never need to be added up over them.
    for (const auto& level : matrix.buildCoarseLevels(&control, 10))
        EXPECT_TRUE(level.parallelCntrl.has_value());
    EXPECT_THAT(std::span(levels[0].fromFiner).first(13), ElementsAre(-1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, -1, -1));

    std::ostringstream info;
    matrix.writeInfo(info, &control, 0);
    EXPECT_THAT(info.str(), testing::AllOf(HasSubstr("        DirX: 1  10\n"), HasSubstr("        DirX: Yes  Yes\n")));

    // Coarse levels have one halo layer on a linked side; the depth counts halvings of the longest interior side.
    ParallelCntrl highSide, lowSide;
    highSide.buffers = {{.direction = 0, .side = 1}};
    lowSide.buffers = {{.direction = 0, .side = 0}};
    matrix.resize({12, 4, 4});
    EXPECT_EQ(matrix.interiorRange(&highSide, 0)[0], (std::array{0, 9}));
    matrix.resize({7, 4, 4});
    EXPECT_EQ(matrix.interiorRange(&highSide, 1)[0], (std::array{0, 5}));
    matrix.resize({33, 4, 4});
    EXPECT_EQ(matrix.coarseningDepth(lowSide), 5);
    matrix.resize({1, 1, 1});
    EXPECT_EQ(matrix.coarseningDepth(lowSide), 0);

    info.str("");
    matrix.resize({3, 2, 1});
    matrix.writeInfo(info, nullptr, 0);
    EXPECT_EQ(info.str(), "      Domain Size:\n        Nx= 3\n        Ny= 2\n        Nz= 1\n      Solution Region:\n"
                          "        DirX: 0  2\n        DirY: 0  1\n        DirZ: 0  0\n");
}

// A coefficient passes to its coarse cell when its neighbour, one stride away in the cell numbering, lies outside the
// box or in another block, and each coarse coefficient sums its fine ones in ascending order of the fine cells: the
// sums are compared bit for bit. The boxes have lines of one, two and an odd number of cells, halo layers along x, and
// in one the blocks of the first line do not follow one another.
TEST(Multigrid, AStructuredLevelTakesTheCoefficientsThatLeaveEachBlock)
{
    struct Case {
        std::array<int, 3> box;
        bool halo, shuffled;
    };
    for (const auto& [box, halo, shuffled] :
         {Case{{13, 8, 8}, true, false}, Case{{7, 5, 3}, false, false}, Case{{7, 5, 3}, false, true},
          Case{{2, 3, 3}, false, false}, Case{{1, 4, 3}, false, false}, Case{{10, 3, 2}, true, false}}) {
        StructuredMatrixData fine;
        fine.resize(box);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> coefficient(0.5f, 2.0f);
        for (auto& sides : fine.coefficients)
            for (std::vector<float>& values : sides)
                for (float& value : values)
                    value = coefficient(random);
        ParallelCntrl control;
        control.buffers = {{.direction = 0, .side = 0}, {.direction = 0, .side = 1}};
        const std::vector<CoarseLevel<float>> levels = fine.buildCoarseLevels(halo ? &control : nullptr, 2);
        ASSERT_EQ(levels.size(), 1u);
        std::vector<int> block = levels[0].fromFiner;
        if (shuffled)
            std::swap(block[1], block[2]);
        auto& coarse = dynamic_cast<StructuredMatrixData&>(*levels[0].matrix);
        fine.agglomerate(coarse, {.coarseIndex = block});

        auto expected = coarse.coefficients;
        for (auto& sides : expected)
            for (std::vector<float>& values : sides)
                std::ranges::fill(values, 0.0f);
        const std::array<int, 3> stride = fine.strides();
        const int cells = fine.cellCount();
        for (int cell = 0; cell < cells; ++cell)
            for (int axis = 0; axis < 3; ++axis)
                for (int side = 0; side < 2; ++side) {
                    const int other = side == 0 ? cell - stride[axis] : cell + stride[axis];
                    if (block[cell] >= 0 && (other < 0 || other >= cells || block[other] != block[cell]))
                        expected[axis][side][block[cell]] += fine.coefficients[axis][side][cell];
                }
        EXPECT_EQ(coarse.coefficients, expected) << box[0] << " x " << box[1] << " x " << box[2];
    }
}

TEST(AmgDataFile, KeepsItsLayoutAndRefusesBrokenFiles)
{
    const std::string text =
        "nLevels= 2\nLevel= 0\nCoarse Indices: 3\n0  0\n1  0\n2  1\n"
        "Level= 1\nCoarse Indices: 2\n0  -1\n1  -1\nConnectivity: 1\n0  0  1\n"
        "Parallel buffers: 1\nBuffer= 0\nID= 2\nCommID= 5\nSend buffer: 1\n0  0\nRecv buffer: 1\n0  1\n";
    const Support::TempDir folder;
    const auto read = [&](const std::string& content) {
        Support::writeFile(folder / "in", content);
        return readAmgDataFile(folder / "in");
    };
    const std::vector<AmgLevelData> levels = read(text);
    EXPECT_EQ(levels.at(1).buffers.at(0), (ParallelCommBuffer{2, 5, {0}, {1}}));
    writeAmgDataFile(levels, folder / "out");
    EXPECT_EQ(Support::readFile(folder / "out"), text);

    const auto fails = [](const char* message) { return ThrowsMessage<std::runtime_error>(StrEq(message)); };
    EXPECT_THAT([&] { read(text.substr(0, text.size() - 3)); }, fails("Error reading recv buffer cell index!\n"));
    // Each line of the file, broken, is refused with its own message.
    const struct {
        const char* line;   ///< with what comes before it, where it is not unique
        const char* broken; ///< the same with the line broken
        const char* message;
    } brokenLines[] = {
        {"Coarse Indices: 3\n", "Coarse Indices:\n", "Error reading number of index field cells!\n"},
        {"3\n0  0\n", "3\nnone\n", "Error reading number of coarse field index!\n"},
        {"Connectivity: 1\n", "Connectivity:\n", "Error reading number of connectivity faces!\n"},
        {"0  0  1\n", "0  0\n", "Error reading connectivity info!\n"},
        {"Parallel buffers: 1\n", "Parallel buffers:\n", "Error reading number of parallel buffers!\n"},
        {"Buffer= 0\n", "Buffer=\n", "Error reading parallel buffer index!\n"},
        {"\nID= 2\n", "\nID=\n", "Error reading domain id!\n"},
        {"CommID= 5\n", "CommID=\n", "Error reading communication domain id!\n"},
        {"Send buffer: 1\n", "Send buffer:\n", "Error reading send buffer size!\n"},
        {"Send buffer: 1\n0  0\n", "Send buffer: 1\nnone\n", "Error reading send buffer cell index!\n"},
        {"Recv buffer: 1\n", "Recv buffer:\n", "Error reading recv buffer size!\n"},
    };
    for (const auto& c : brokenLines) {
        ASSERT_EQ(text.find(c.line), text.rfind(c.line)) << c.line;
        EXPECT_THAT([&] { read(std::string(text).replace(text.find(c.line), std::strlen(c.line), c.broken)); },
                    fails(c.message));
    }
    // A line's position is not read back: the value goes where the line stands.
    EXPECT_EQ(read(std::string(text).replace(text.find("\n1  0\n"), 6, "\n7  0\n")).at(0).coarseIndex,
              (std::vector<int>{0, 0, 1}));
    EXPECT_THAT([&] { read(std::string(text).replace(text.find("2  1"), 4, "2  2")); },
                fails("Inconsistent amg level data!\n"));
    // One level is the finest alone: nothing follows its count.
    EXPECT_EQ(read("nLevels= 1\n").size(), 1u);
    EXPECT_THAT([&] { read("nLevels=\n"); }, fails("Error reading number of amg levels!\n"));
    EXPECT_THAT([&] { readAmgDataFile(folder / "none"); }, fails("Can't open amg data file!"));
    EXPECT_THAT([&] { writeAmgDataFile(levels, folder / "in/amgdata"); }, fails("Can't open amg data file!"));
}

TEST(AMGCntrl, ReadsOldAndNewBlocksAndLeavesOtherLinesAlone)
{
    const AMGCntrl settings{
        AMGCntrl::Cycle::V, 4, 3, 20, AMGCntrl::Prolongation::CoarseInertia, 0.25f, 0.5f, 0.125f, true};
    std::stringstream stream;
    settings.write(stream);
    EXPECT_THAT(stream.str(), StartsWith("    Type= 1\n    Max Number Of Levels= 4\n"));
    stream << "Type= 0\nMax Number Of Levels= 7\nMax Number Of Relaxations= 5\nMax Number Of Iterations= 1000\n"
              "Prolongation Relaxation= 0.9\nResidual Reduction= 0.15\nMax Number Of Levels= 2\n";

    for (const AMGCntrl& expected : {settings, AMGCntrl{.maxLevels = 7}, AMGCntrl{}}) {
        AMGCntrl read;
        read.read(stream);
        EXPECT_EQ(read, expected);
    }
    EXPECT_EQ(stream.get(), 'M');

    // Only the exact word turns the exclusion on.
    std::stringstream lower(
        "Type= 0\nMax Number Of Levels= 7\nMax Number Of Relaxations= 5\nMax Number Of Iterations= 1000\n"
        "Prolongation Relaxation= 0.9\nResidual Reduction= 0.15\nExclude Fix Value Cells= yes\n");
    AMGCntrl read{.excludeFixValueCells = true};
    read.read(lower);
    EXPECT_FALSE(read.excludeFixValueCells);
}
