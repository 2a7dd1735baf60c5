#include "Ventrix/Grid/GraphPartitioner.h"

#include "CFDGeometry/MGraph.h"

#include <gmock/gmock.h>

using namespace Ventrix;
using testing::ElementsAre;

TEST(GraphPartitioner, CutsLittleAndLeavesNoPartEmpty)
{
    const auto chain = [](int cells, int faces) {
        CFDGeometry::MGraph graph;
        for (int face = 0; face < faces; ++face) {
            graph.faceLowCell.push_back(face);
            graph.faceHighCell.push_back(face + 1);
        }
        graph.buildConnectivity(cells);
        return graph;
    };
    const std::vector<int> thirds = partitionGraph(chain(90, 89), 3);
    EXPECT_TRUE(std::ranges::is_sorted(thirds));
    EXPECT_NEAR(std::ranges::count(thirds, 1), 30, 1);

    CFDGeometry::MGraph lopsided = chain(4, 3);
    lopsided.cellWeights = {1000, 1, 1, 1};
    EXPECT_THAT(partitionGraph(lopsided, 4), ElementsAre(0, 1, 2, 3));
    EXPECT_THAT(partitionGraph(chain(3, 0), 3), ElementsAre(0, 1, 2));
    EXPECT_THROW(partitionGraph(chain(2, 1), 3), std::runtime_error);
}
