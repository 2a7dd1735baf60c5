#include "CFDGeometry/Connectivity.h"
#include "CFDGeometry/CsrSystem.h"
#include "Support/Bytes.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <sstream>

using namespace CFDGeometry;
using Support::bytesOf;
using testing::ElementsAre;

namespace {

MGraph graphOf(std::vector<int> low, std::vector<int> high)
{
    MGraph graph;
    graph.faceLowCell = std::move(low);
    graph.faceHighCell = std::move(high);
    graph.buildConnectivity();
    return graph;
}

/// Face 1 is the wrong way round, 2 repeats 0, 3 lacks a cell and 4 leads from a cell to itself.
MGraph untidyGraph()
{
    return graphOf({1, 2, 1, -1, 1, 0}, {2, 0, 2, 0, 1, 1});
}

} // namespace

TEST(MGraph, ListsByIndexHaveOneFaceForEachNeighbour)
{
    const MGraph graph = untidyGraph();
    EXPECT_THAT(graph.lowerFaceStart, ElementsAre(0, 0, 1, 3));
    EXPECT_THAT(graph.lowerFaces, ElementsAre(5, 1, 0));
    EXPECT_THAT(graph.upperFaceStart, ElementsAre(0, 2, 3, 3));
    EXPECT_THAT(graph.upperFaces, ElementsAre(5, 1, 0));
    EXPECT_EQ(graphOf({}, {}).numberOfCells(), 0);
}

TEST(Connectivity, ListsUnorderedFacesBySideAndFlagsThem)
{
    Connectivity connectivity{.graph = untidyGraph()};
    connectivity.setConnectivity(4);

    const MGraph copy = connectivity.graph;
    EXPECT_THAT(copy.lowerFaceStart, ElementsAre(0, 1, 2, 3, 3));
    EXPECT_THAT(copy.lowerFaces, ElementsAre(1, 5, 0));
    EXPECT_THAT(copy.upperFaces, ElementsAre(5, 0, 1));
    EXPECT_EQ(copy.unorderedFaceCount, 1);
    EXPECT_TRUE(copy.unorderedCells[0] && !copy.unorderedCells[1] && copy.unorderedCells[2]);

    EXPECT_THROW(connectivity.setConnectivity(2), std::runtime_error);
    EXPECT_THROW(Connectivity().setConnectivity(0), std::runtime_error);
}

TEST(Connectivity, DirectionRangesLeaveOutTrailingFacesAndAbsentDirections)
{
    Connectivity connectivity;
    connectivity.resizeFaces(6);
    connectivity.faceDirections = {0, 0, 2, 2, 2, 1};
    connectivity.trailingFaceCount = 1;
    connectivity.updateDirectionRanges();
    using Range = Connectivity::FaceRange;
    EXPECT_THAT(connectivity.directionRanges, ElementsAre(Range{0, 1}, Range{}, Range{2, 4}));
}

TEST(MGraph, CoarseningMergesFacesAndSumsWeights)
{
    // 3 4 5
    // 0 1 2, grouped by column; cell 5 is left out.
    MGraph fine = graphOf({0, 1, 3, 4, 0, 1, 2, -1}, {1, 2, 4, 5, 3, 4, 5, 0});
    fine.cellWeights = {1, 2, 4, 8, 16, 32};
    fine.faceWeights = {1, 2, 4, 8, 16, 32, 64, 128};

    MGraph coarse;
    fine.coarsen(std::vector{2, 0, 1, 2, 0, -1}, coarse);
    EXPECT_TRUE(coarse.isEqual(graphOf({0, 0}, {1, 2})));
    EXPECT_THAT(coarse.cellWeights, ElementsAre(18, 4, 9));
    EXPECT_THAT(coarse.faceWeights, ElementsAre(2, 5));

    std::vector<std::vector<int>> lists{{}, {0}, {0}};
    fine.buildFromNeighbourLists(lists);
    EXPECT_TRUE(fine.isEqual(coarse));
}

TEST(MGraph, OrdersCellsByDomainWithTheInterfaceLast)
{
    MGraph chain = graphOf({0, 1, 2}, {1, 2, 3});
    chain.cellWeights = {10, 11, 12, 13};
    std::vector domains{4, 4, 0, 0};
    std::vector<int> newIndex;
    chain.orderCellsByDomain(domains, newIndex);

    EXPECT_THAT(domains, ElementsAre(0, 0, 1, 1));
    EXPECT_THAT(newIndex, ElementsAre(0, 2, 3, 1));
    EXPECT_TRUE(chain.isEqual(graphOf({0, 2, 1}, {2, 3, 3})));
    EXPECT_THAT(chain.cellWeights, ElementsAre(10, 13, 11, 12));

    std::vector partitions{5, 2, 5, 7};
    chain.normalizePartitionMap(partitions);
    EXPECT_THAT(partitions, ElementsAre(0, 1, 0, 2));
    partitions.pop_back();
    EXPECT_THROW(chain.normalizePartitionMap(partitions), std::runtime_error);
    EXPECT_THROW(chain.orderCellsByDomain(partitions, newIndex), std::runtime_error);
}

TEST(MGraph, WritesThePartitionersFile)
{
    const Support::TempDir dir;
    MGraph chain = graphOf({0, 1}, {1, 2});
    const auto written = [&] {
        chain.writeGraphFile(dir / "graph");
        return Support::readFile(dir / "graph");
    };
    EXPECT_EQ(written(), "3 2\n2 \n1 3 \n2 \n");
    chain.faceWeights = {7, 8};
    EXPECT_EQ(written(), "3 2 001 1\n2 7 \n1 7 3 8 \n2 8 \n");
    chain.setCellWeights(1);
    EXPECT_EQ(written(), "3 2 011 1\n1 2 7 \n1 1 7 3 8 \n1 2 8 \n");
    EXPECT_THROW(chain.writeGraphFile(dir / "missing/graph"), std::runtime_error);
}

TEST(MGraph, TextFormReadsBackAndBadTextIsRefused)
{
    const MGraph graph = graphOf({0, -1}, {1, 0});
    std::stringstream text;
    graph.writeText(text);
    EXPECT_EQ(text.str(), "Cells: 2\nFaces: 2\n0   0   1\n1   -1   0\n");
    MGraph read;
    read.readText(text);
    EXPECT_TRUE(read.isEqual(graph));

    for (const char* bad : {"Cells: x", "Cells: 2\n", "Cells: 2\nFaces: 1\n0 0", "Cells: 2\nFaces: 1\n0 0 2\n"}) {
        std::istringstream stream(bad);
        EXPECT_THROW(read.readText(stream), std::runtime_error) << bad;
    }
}

TEST(Connectivity, ReadsItsFileWithAndWithoutAHeader)
{
    const Support::TempDir dir;
    const std::string cells = bytesOf({3, /* low */ 0, -1, 1, /* high */ 1, 0, -1});
    const auto read = [&](const std::string& bytes) {
        Support::writeFile(dir / "faces", bytes);
        Connectivity connectivity;
        EXPECT_TRUE(connectivity.readFile(dir / "faces"));
        return connectivity;
    };
    const auto header = [](int version) { return Support::binaryHeader("MLUConnectivity", version); };

    for (const std::string& bytes : {cells + bytesOf({3, 1, 2}), header(3) + cells + bytesOf<char>({-1, 1, 2})}) {
        const Connectivity connectivity = read(bytes);
        EXPECT_THAT(connectivity.graph.faceHighCell, ElementsAre(1, 0, -1));
        EXPECT_THAT(connectivity.faceDirections, ElementsAre(0, 1, 2));
        EXPECT_FALSE(connectivity.splitFacesAppended);
    }
    const std::string version4 = header(4) + cells + bytesOf<char>({0, 1, 2});
    EXPECT_EQ(read(version4 + bytesOf({1})).trailingFaceCount, 1);

    for (const std::string& bad : {cells + bytesOf({0, 4, 2}), cells + bytesOf({0, -1, 2}), version4,
                                   version4 + bytesOf({4}), header(3) + cells + bytesOf<char>({0, 4, 2}),
                                   bytesOf({1, -1, -1, 0}), bytesOf({1, -2, 0, 0}), bytesOf({2'000'000'000, 0})})
        EXPECT_THROW(read(bad), std::runtime_error);
    EXPECT_FALSE(Connectivity().readFile(dir / "missing"));
}

TEST(CsrSystem, WritesBothForms)
{
    CsrSystem system{{2.0}, {0}, {0, 1}, {0.5}};
    std::ostringstream binary;
    system.write(binary);
    EXPECT_EQ(binary.str(), bytesOf({1, 1}) + bytesOf({2.0}) + bytesOf({0, 0, 1}) + bytesOf({0.5}));

    system.binary = false;
    std::ostringstream text;
    system.write(text);
    EXPECT_EQ(text.str(), "Size= 1\nNumber Of Rows= 1\nValues:\n2.00000000000000000e+00\nColumn Indices:\n0\n"
                          "Row Positions:\n0\n1\nRhs:\n5.00000000000000000e-01\n");
}
