#include "Foundation/Streams/KeywordReader.h"

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

using namespace CustomStreams;
using testing::ElementsAre;
using testing::StrEq;
using testing::ThrowsMessage;

TEST(KeywordReader, ReadsValuesByTypeWhateverTheSpacing)
{
    std::istringstream in("  Max  Number Of\tIterations= 200 1.5x -2e3 two   words\r\n"
                          "Composite Material extra words\n"
                          "Name=\n"
                          "List= 1,2.5, 3 4;5\n"
                          "On= 1");
    int count = 0;
    float factor = 0;
    double offset = 0;
    std::string text;
    readKeyed(in, "Max Number Of Iterations=", "limits", count, factor, offset, text);
    EXPECT_EQ(std::tuple(count, factor, offset, text), std::tuple(200, 1.5f, -2000.0, "two words"));
    EXPECT_TRUE(extractLine(in, "Composite Material", "title"));
    readKeyed(in, "Name=", "name", text);
    EXPECT_EQ(text, "");
    std::vector<float> list;
    readNamedFloats(in, list, "list", "List=");
    EXPECT_THAT(list, ElementsAre(1, 2.5, 3, 4));
    bool on = false;
    readNamedBool(in, on, "switch");
    EXPECT_TRUE(on);
}

TEST(KeywordReader, AMissingOptionalRecordCostsNothingEvenAtTheEnd)
{
    const Support::TempDir dir;
    Support::writeFile(dir / "settings", "Rack 12");
    FileSystem::Kvifstream in(dir / "settings");
    int value = 0;
    EXPECT_FALSE(readOptionalKeyed(in, "Racks", "racks", value));
    EXPECT_FALSE(extractLine(in, "Rack 12 more", "title", true));
    EXPECT_EQ(peekLine(in), "Rack 12");
    EXPECT_TRUE(readOptionalKeyed(in, "Rack", "rack", value));
    EXPECT_EQ(value, 12);
    EXPECT_FALSE(readOptionalKeyed(in, "Rack", "rack", value));
    EXPECT_FALSE(in.fail());
}

TEST(KeywordReader, AnIndentedKeyKeepsItsNameUpToTheFirstNullAndABlankNameHasNone)
{
    using namespace std::string_view_literals;
    EXPECT_EQ(formatIndentedKey("Fan 1"), "    Fan 1=");
    EXPECT_EQ(formatIndentedKey(" Fan"), "     Fan=");
    EXPECT_EQ(formatIndentedKey("Fan\0old"sv), "    Fan=");
    for (const std::string_view blank : {""sv, "   "sv, "\0Fan"sv, "  \0Fan"sv})
        EXPECT_EQ(formatIndentedKey(blank), "") << '"' << blank << '"';
}

TEST(KeywordReader, FailuresNameWhatWasBeingRead)
{
    using Reader = void (*)(std::istream&);
    const auto keyed = []<class T>(T) -> Reader {
        return [](std::istream& in) {
            T value{};
            readKeyed(in, "Rack Size=", "size!", value);
        };
    };
    const Reader named = [](std::istream& in) {
        bool value = false;
        readNamedBool(in, value, "type!", "Type=");
    };
    const Reader count = [](std::istream& in) { readKeyedCount(in, "Racks", "racks!"); };
    const std::tuple<const char*, Reader, const char*> cases[] = {
        {"Rack Width= 1", keyed(0),
         "Error reading size!\nUnable to match phrase: expected Rack Size= but found Rack Width=\n"},
        {"Rack Size= x", keyed(0), "Error reading size!\n"},
        {"Rack Size= -1", keyed(std::size_t()), "Error reading size!\n"},
        {"Rack Size= x ", keyed(std::string()), "Error reading size!\n"},
        {"Rack Size=", keyed(0.f), "invalid stold argument"},
        {"Rack Size= 1e999", keyed(0.), "stold argument out of range"},
        {"Kind= 1", named, "Error reading type!\nEncountered Kind= instead of Type=\n"},
        {"Type= x", named, "Error reading type!\nEncountered Type= instead of Type=\n"},
        {"Type= 2", named, "Error reading type!\nInvalid value: 2\n"},
        {"Type= -1", named, "Error reading type!\nInvalid value: -1\n"},
        {"Racks -1\n1\n", count, "Error reading racks!\nThe count -1 is negative\n"},
        {"Racks 3\n1\n", count, "Error reading racks!\nThe count 3 is more than the rest of the file can hold\n"}};
    for (const auto& c : cases) {
        const auto read = [&] {
            std::istringstream in(std::get<0>(c));
            std::get<1>(c)(in);
        };
        EXPECT_THAT(read, ThrowsMessage<std::exception>(StrEq(std::get<2>(c))));
    }
}

TEST(CheckedCount, ACountFromAFileIsBoundedByWhatFollows)
{
    const Support::TempDir dir;
    std::vector<int> written(10000); // more than the stream buffers
    written.back() = 7;
    FileSystem::KvofstreamBinary out(dir / "array");
    writeBinary(out, 1.0);
    writeBinaryArray(out, written);
    ASSERT_TRUE(out.close());

    for (const std::int64_t count : {10000L, 10001L, -1L, 1L << 62}) {
        FileSystem::KvifstreamBinary in(dir / "array");
        double first = 0;
        std::vector<int> values;
        ASSERT_TRUE(readBinary(in, first));
        EXPECT_EQ(readBinaryArray(in, values, count), count == 10000);
        EXPECT_EQ(values, count == 10000 ? written : std::vector<int>());
    }
    EXPECT_EQ(checkedIndex(2, 3, "index"), 2u);
    EXPECT_THROW(checkedIndex(3, 3, "index"), std::runtime_error);
    EXPECT_THROW(checkedIndex(-1, 3, "index"), std::runtime_error);
}
