#include "Support/BoxGrid.h"
#include "Ventrix/Decomposition/CommBuffers.h"

#include <gmock/gmock.h>

#include <numeric>

namespace {

using namespace Ventrix;
using testing::ElementsAre, testing::IsEmpty;

/// The buffers of a rank in the model's numbering, by neighbour.
std::map<int, ParallelCommBuffer> buffersOf(const SharedLevel& level, int rank, const MultiLevelGrid& grid)
{
    std::vector<int> cells(grid.cellCount()), faces(grid.faceCount());
    std::iota(cells.begin(), cells.end(), 0);
    std::iota(faces.begin(), faces.end(), 0);
    std::map<int, ParallelCommBuffer> result;
    for (ParallelCommBuffer& buffer : level.buffersOf(rank, cells, faces)) {
        EXPECT_EQ(buffer.id, rank);
        result[buffer.commId] = std::move(buffer);
    }
    return result;
}

int faceBetween(const MultiLevelGrid& grid, int a, int b)
{
    for (int face = 0; face < grid.faceCount(); ++face)
        if (const auto [low, high] = grid.faceCells(face); (low == a && high == b) || (low == b && high == a))
            return face;
    return -1;
}

} // namespace

// Cells of a 2 x 2 box, numbered   2 3
//                                   0 1
TEST(CommBuffers, TheHaloTakesTheCellsBesideABorderFaceAndTheFacesBetweenThem)
{
    const MultiLevelGrid grid = Support::boxGrid({2, 2, 1});
    const std::vector<int> parts{0, 1, 1, 1};
    const SharedLevel level = SharedLevel::ofGrid(grid, parts, 2, false);

    // Cell 3 shares no face with rank 0, but lies beside both cells of its border faces.
    EXPECT_THAT(level.cellsOf(0), ElementsAre(0, 1, 2, 3));
    EXPECT_THAT(level.cellsOf(1), ElementsAre(0, 1, 2, 3));
    const auto first = buffersOf(level, 0, grid), second = buffersOf(level, 1, grid);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_THAT(first.at(1).recvCellIndex, ElementsAre(1, 2, 3));
    EXPECT_THAT(second.at(0).sendCellIndex, ElementsAre(1, 2, 3));
    EXPECT_THAT(second.at(0).recvCellIndex, ElementsAre(0));
    EXPECT_THAT(first.at(1).sendCellIndex, ElementsAre(0));

    // A face between two received cells comes along; one that touches the receiver's own cell does not.
    std::vector<int> between{faceBetween(grid, 1, 3), faceBetween(grid, 2, 3)};
    std::ranges::sort(between);
    EXPECT_EQ(first.at(1).recvFaceIndex, between);
    EXPECT_EQ(second.at(0).sendFaceIndex, between);
    EXPECT_THAT(second.at(0).recvFaceIndex, IsEmpty());
}

// Four cells in a row: 0 | 1 | 2 3, on three ranks.
TEST(CommBuffers, AnExtendedHaloReachesARankBeyondTheNeighbour)
{
    const MultiLevelGrid grid = Support::boxGrid({4, 1, 1});
    const std::vector<int> parts{0, 1, 2, 2};
    const struct {
        bool extended;
        std::vector<int> fromFirst, fromThird;
    } cases[] = {{false, {}, {2}}, {true, {2}, {2, 3}}};
    for (const auto& test : cases) {
        const SharedLevel level = SharedLevel::ofGrid(grid, parts, 3, test.extended);
        const auto first = buffersOf(level, 0, grid);
        EXPECT_THAT(first.at(1).recvCellIndex, ElementsAre(1)) << test.extended;
        EXPECT_EQ(first.contains(2) ? first.at(2).recvCellIndex : std::vector<int>{}, test.fromFirst) << test.extended;
        EXPECT_EQ(buffersOf(level, 1, grid).at(2).recvCellIndex, test.fromThird) << test.extended;
        if (test.extended) {
            // The two outer layers meet across a face between two ranks other than the receiver's.
            EXPECT_THAT(first.at(1).recvFaceIndex, ElementsAre(faceBetween(grid, 1, 2)));
            EXPECT_THAT(first.at(2).recvFaceIndex, ElementsAre(faceBetween(grid, 1, 2)));
        }
    }

    // One rank has no buffers; a face with a missing side borders no one.
    const SharedLevel alone = SharedLevel::ofGrid(grid, std::vector<int>(4, 0), 1, true);
    EXPECT_THAT(alone.cellsOf(0), ElementsAre(0, 1, 2, 3));
    EXPECT_THAT(buffersOf(alone, 0, grid), IsEmpty());
}
