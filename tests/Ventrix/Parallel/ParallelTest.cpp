#include "Support/TempDir.h"
#include "Ventrix/Parallel/ParallelCntrl.h"

#include <gmock/gmock.h>
#include <sstream>

using namespace Ventrix;
using testing::ElementsAre, testing::StrEq, testing::ThrowsMessage;

TEST(Mpi, ActsAsOneRankUntilStarted)
{
    EXPECT_EQ(Mpi::sum(2.5), 2.5);
    EXPECT_THAT(Mpi::allGatherStrings("own"), ElementsAre("own"));
    EXPECT_EQ(std::ranges::count(Mpi::versionText(), '\t'), 4);

    ParallelCntrl control;
    control.buffers = {{0, 1, {0}, {1}}};
    std::vector<float> field(2);
    EXPECT_THROW(control.exchangeCellField(field), std::runtime_error);
}

TEST(ParallelFile, KeepsItsLayoutInBothFormsAndRefusesACutFile)
{
    const struct {
        DomainType type;
        std::string body;
        ParallelCommBuffer buffer;
    } cases[] = {{DomainType::Structured,
                  "Domain\n0  9\n0  4\n2  7\nBuffers 1\nBuffer\nSize= 2\nID= 0\nCommID= 3\nDir= 1\nSide= 0\n"
                  "Send Index\n4\n5\nRecv Index\n6\n7\n",
                  {0, 3, {4, 5}, {6, 7}, {}, {}, 1, 0}},
                 {DomainType::Unstructured,
                  "Domain\n2\n10\n11\n1\n20\nBuffers 1\nBuffer\nID= 1\nCommID= 0\nSend Index\nSize= 1\n0\nRecv "
                  "Index\nSize= 1\n1\n"
                  "Send Face Index\nSize= 0\nRecv Face Index\nSize= 1\n0\n",
                  {1, 0, {0}, {1}, {}, {0}}}};

    const Support::TempDir folder;
    const std::string path = folder / "parallel";
    for (const auto& test : cases) {
        ParallelCntrl control;
        control.domainType = test.type;
        Support::writeFile(path, test.body); // without a header
        control.read(path);
        EXPECT_THAT(control.buffers, ElementsAre(test.buffer));

        control.write(path, true);
        const std::string bytes = Support::readFile(path);
        ParallelCntrl copy;
        copy.domainType = test.type;
        copy.read(path);
        copy.write(path, false);
        copy.read(path);
        EXPECT_THAT(copy.buffers, ElementsAre(test.buffer));
        EXPECT_THAT(Support::readFile(path), testing::EndsWith(test.body));

        Support::writeFile(path, bytes.substr(0, bytes.size() - 1));
        EXPECT_THAT([&] { copy.read(path); },
                    ThrowsMessage<std::runtime_error>(StrEq("Error reading parallel comm buffer\n")));
        Support::writeFile(path, test.body.substr(0, test.body.size() - 2));
        EXPECT_THROW(copy.read(path), std::runtime_error);
        EXPECT_THAT(copy.buffers, ElementsAre(test.buffer));
        EXPECT_THROW(copy.checkIndices(1, 1), std::runtime_error);
    }
    EXPECT_THAT([&] { ParallelCntrl().write(path + "/x", true); },
                ThrowsMessage<std::runtime_error>(StrEq("Failed to open output file for parallel control!\n")));
}

TEST(ParallelCntrl, FillsTheOuterHaloLayerOnHighSidesOnly)
{
    ParallelCntrl control;
    control.buffers = {{.recvCellIndex = {0}, .direction = 1, .side = 0},
                       {.recvCellIndex = {4}, .direction = 1, .side = 1}};
    control.applyGridStrides({1, 2, 8});
    std::vector<int> cells(8);
    control.clearRecvCells(cells);
    EXPECT_THAT(cells, ElementsAre(-1, 0, 0, 0, -1, 0, -1, 0));
}

TEST(ParallelCommBuffer, ReadsTheLinearSystemFormBackAndNamesTheLineThatFails)
{
    using Form = ParallelCommBuffer::Form;
    const auto read = [](const std::string& text) {
        std::istringstream in(text);
        ParallelCommBuffer buffer;
        buffer.readText(in, Form::CellsOnly);
        return buffer;
    };
    const auto written = [](const ParallelCommBuffer& buffer) {
        std::ostringstream out;
        buffer.writeText(out, Form::CellsOnly);
        return out.str();
    };

    EXPECT_EQ(written({}), "Buffer\nID= 0\nCommID= 0\nSend Index\nSize= 0\nRecv Index\nSize= 0\n");
    EXPECT_EQ(read(written({})), ParallelCommBuffer{});
    const ParallelCommBuffer buffer{2, 1, {4, 5}, {6}};
    const std::string text = written(buffer);
    ASSERT_EQ(text, "Buffer\nID= 2\nCommID= 1\nSend Index\nSize= 2\n4\n5\nRecv Index\nSize= 1\n6\n");
    EXPECT_EQ(read(text), buffer);

    // Each line in turn spoilt, and a send list that says it is longer than it is.
    const struct {
        std::string from, to, message;
    } cases[] = {{"ID= 2", "ID=", "Error reading parallel buffer ID!\n"},
                 {"CommID= 1", "CommID= x", "Error reading parallel buffer CommID!\n"},
                 {"Size= 2", "Size=", "Error reading send parallel buffer size!\n"},
                 {"\n5\n", "\nfive\n", "Error reading parallel buffer SendCellIndex!\n"},
                 {"Size= 2", "Size= 3", "Error reading parallel buffer SendCellIndex!\n"},
                 {"Size= 1", "Size", "Error reading recv parallel buffer size!\n"},
                 {"\n6\n", "\n", "Error reading parallel buffer RecvCellIndex!\n"}};
    for (const auto& test : cases) {
        std::string spoilt = text;
        spoilt.replace(spoilt.find(test.from), test.from.size(), test.to);
        EXPECT_THAT([&] { read(spoilt); }, ThrowsMessage<std::runtime_error>(StrEq(test.message))) << test.to;
    }
}

TEST(ParallelCommBuffer, RefusesAStructuredPlaceBeyondTheThreeAxesAndTwoSides)
{
    const auto errorFor = [](const std::string& dir, const std::string& side) {
        std::istringstream in("Buffer\nSize= 1\nID= 0\nCommID= 1\nDir= " + dir + "\nSide= " + side +
                              "\nSend Index\n4\nRecv Index\n6\n");
        ParallelCommBuffer buffer;
        try {
            buffer.readText(in, ParallelCommBuffer::Form::Structured);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        EXPECT_EQ(buffer.recvCellIndex, std::vector{6});
        return std::string();
    };
    EXPECT_EQ(errorFor("2", "1"), "");
    EXPECT_EQ(errorFor("3", "1"), "Error reading parallel buffer direction!\n");
    EXPECT_EQ(errorFor("0", "2"), "Error reading parallel buffer side!\n");
    EXPECT_EQ(errorFor("x", "1"), "Error reading parallel buffer direction!\n");
}
