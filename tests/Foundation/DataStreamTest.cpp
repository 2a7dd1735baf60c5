#include "Foundation/Streams/DataIStream.h"
#include "Foundation/Streams/DataOStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace Utilities;

namespace {

constexpr DataStreamKind allKinds[] = {DataStreamKind::Text, DataStreamKind::Binary, DataStreamKind::BinaryHex,
                                       DataStreamKind::BinaryBase64};

template <class T>
std::optional<T> readText(const char* text)
{
    std::istringstream source(text);
    T value{};
    return TextDataIStream(source).read(value) ? std::optional(value) : std::nullopt;
}

} // namespace

TEST(DataStream, EveryKindReadsBackEveryType)
{
    const std::tuple values(std::numeric_limits<std::uint64_t>::max(), std::int64_t(-5), 7u, short(-300),
                            std::uint8_t(200), std::int8_t(-3), 0.1, 1e-42f, 0.5L, -HUGE_VAL, U'😀', u'é', ' ', true);
    const std::string text = "a \"b\"\\\n";
    for (const DataStreamKind kind : allKinds)
        for (const ByteOrder order : {ByteOrder::LittleEndian, ByteOrder::BigEndian})
            for (const StringFormat format : {StringFormat::LengthPrefixed, StringFormat::Quoted}) {
                std::stringstream bytes;
                auto out = makeDataOStream(kind, bytes, order);
                out->stringFormat = format;
                out->writeString(text);
                out->writeString("");
                std::apply([&](auto... value) { (out->write(value), ...); }, values);
                out.reset();

                const auto in = makeDataIStream(kind, bytes, order);
                in->stringFormat = format;
                std::string first;
                std::string second = "old";
                std::remove_const_t<decltype(values)> found;
                EXPECT_TRUE(in->readString(first) && in->readString(second));
                EXPECT_TRUE(std::apply([&](auto&... value) { return (in->read(value) && ...); }, found));
                EXPECT_EQ(std::tie(first, second), std::tuple(text, "")) << kindWord(kind);
                EXPECT_TRUE(found == values) << kindWord(kind);
                EXPECT_EQ(in->peek(), EOF) << kindWord(kind);
            }
}

TEST(DataStream, TheEncodingsAreThoseOfStoredFiles)
{
    const auto encoded = [](DataStreamKind kind, ByteOrder order, auto... values) {
        std::ostringstream target;
        const auto out = makeDataOStream(kind, target, order);
        (out->write(values), ...);
        return target.str();
    };
    EXPECT_EQ(encoded(DataStreamKind::Text, ByteOrder::BigEndian, -1, 0.1, 0.1f, u'é', true, -std::nan("")),
              "-1 1.00000000000000006e-01 1.000000015e-01 00E9 1 nan ");
    EXPECT_EQ(encoded(DataStreamKind::Binary, ByteOrder::LittleEndian, 0x01020304), "\4\3\2\1");
    EXPECT_EQ(encoded(DataStreamKind::BinaryHex, ByteOrder::BigEndian, 0x0102A3F4, 1.0L), "0102A3F43FF0000000000000");
}

TEST(DataStream, Base64FollowsRfc4648)
{
    const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(toBase64(plain), encoded);
        std::istringstream source(encoded + encoded); // a second text may follow the padding
        BinaryBase64DataIStream in(source);
        std::string decoded(2 * plain.size(), '\0');
        for (char& c : decoded)
            EXPECT_TRUE(in.read(c));
        EXPECT_EQ(decoded, plain + plain);
        EXPECT_TRUE(in.isAtGroupEnd());
    }
}

TEST(DataStream, LinesAreIndentedAndReadWithAnyLineEnd)
{
    std::ostringstream target;
    TextDataOStream out(target, TextLayout::Lines);
    out.writeToken("Count");
    out.write(3);
    out.endLine();
    out.endLine();
    const IndentScope block(out);
    out.writeToken("a \"b\"");
    out.endLine();
    EXPECT_EQ(target.str(), "Count 3\n    \"a \\\"b\\\"\"\n");

    std::istringstream source("Count 3\r\n    \"a \\\"b\\\"\"\r\"open");
    TextDataIStream in(source, TextLayout::Lines);
    std::string key;
    std::string name;
    int count = 0;
    EXPECT_TRUE(in.readToken(key) && in.read(count) && in.readToken(name));
    EXPECT_EQ(std::tuple(key, count, name), std::tuple("Count", 3, "a \"b\""));
    EXPECT_FALSE(in.readToken(name));
}

TEST(DataStream, TextNumbersAreStrict)
{
    for (const char* bad : {"5x", "", " 5", "1,2", "5\n", "2147483648"})
        EXPECT_EQ(readText<int>(bad), std::nullopt) << bad;
    for (const char* bad : {"+inf", "-nan", "1.5x", "1e99"})
        EXPECT_EQ(readText<float>(bad), std::nullopt) << bad;
    EXPECT_EQ(readText<std::uint64_t>("-1"), std::nullopt);
    EXPECT_EQ(readText<std::int8_t>("300 "), 127);
    EXPECT_EQ(readText<std::uint8_t>("300 "), 255);
    EXPECT_EQ(readText<std::uint8_t>("-1 "), std::nullopt) << "a narrow unsigned value takes no sign either";
    // A hexadecimal value and a special token read when they are the last thing in the data, as a decimal does.
    EXPECT_EQ(readText<char16_t>("1abcd"), 0xFFFF);
    EXPECT_EQ(readText<double>("-Infinity"), -HUGE_VAL);
    EXPECT_TRUE(std::isnan(readText<double>("NaN(ind)").value_or(0)));
}

TEST(DataStream, ATextNumberStartsAtTheItemAndIsKeptBeforeAForeignCharacter)
{
    const auto readFront = []<class T>(const char* text, T value) {
        std::istringstream source(text);
        const bool read = TextDataIStream(source).read(value);
        return std::pair(read, value);
    };
    // White space before a number is not a separator, in either layout of the data.
    EXPECT_EQ(readFront("\t5 ", -1), std::pair(false, -1));
    EXPECT_EQ(readFront("\n5 ", -1), std::pair(false, -1));
    // A number followed by anything but the separator is stored, and the read fails there.
    EXPECT_EQ(readFront("5x", 0), std::pair(false, 5));
    EXPECT_EQ(readFront("5x", short(0)), std::pair(false, short(5)));
    EXPECT_EQ(readFront("300x", std::int8_t(0)), std::pair(false, std::int8_t(127)));
    EXPECT_EQ(readFront("1.5x 2 ", 0.0), std::pair(false, 1.5));
    EXPECT_EQ(readFront("1e+ 2 ", 0.0), std::pair(false, 1.0));
    std::istringstream damaged("1e+ 2 ");
    double value = 0;
    EXPECT_FALSE(TextDataIStream(damaged).read(value));
    EXPECT_TRUE(damaged.fail()) << "a number in part leaves the source failed";
    EXPECT_EQ(readFront("+7 ", std::uint32_t(0)), std::pair(true, 7u));
    // An unsigned number takes no minus sign, rather than wrapping round to the largest value.
    EXPECT_EQ(readFront("-1 ", std::uint32_t(3)), std::pair(false, 3u));
}

TEST(DataStream, AnAbsurdLengthFailsAndThePositionCanBeRestored)
{
    for (const DataStreamKind kind : allKinds) {
        std::stringstream bytes;
        auto out = makeDataOStreamWithKindLine(kind, bytes);
        out->write(true); // leaves Base64 in the middle of a group
        out->write(std::uint64_t(1) << 60);
        out.reset();

        const auto in = makeDataIStreamFromKindLine(bytes);
        ASSERT_EQ(in->kind(), kind);
        bool flag = false;
        std::string text;
        std::uint64_t number = 0;
        EXPECT_TRUE(in->read(flag) && in->pushPosition());
        EXPECT_FALSE(in->readString(text));
        EXPECT_TRUE(in->restorePosition() && in->read(number));
        EXPECT_EQ(number, std::uint64_t(1) << 60);
    }
}

TEST(DataStream, ForeignInputIsRefused)
{
    std::istringstream unknown("Binary\r\n");
    EXPECT_EQ(makeDataIStreamFromKindLine(unknown), nullptr);
    for (const DataStreamKind kind : {DataStreamKind::BinaryHex, DataStreamKind::BinaryBase64}) {
        std::istringstream source("0a*b");
        short value = 0;
        EXPECT_FALSE(makeDataIStream(kind, source)->read(value));
        EXPECT_FALSE(source.eof());
    }
}

TEST(DataStream, AKindWithoutAStreamIsRefused)
{
    std::ostringstream target;
    EXPECT_THAT([&] { makeDataOStream(DataStreamKind::None, target); },
                testing::ThrowsMessage<std::logic_error>("No data stream kind was named"));
    EXPECT_THAT([&] { makeDataOStream(static_cast<DataStreamKind>(2), target); },
                testing::ThrowsMessage<std::logic_error>("Unknown data stream kind 2"));
    EXPECT_THROW(makeDataOStreamWithKindLine(static_cast<DataStreamKind>(2), target), std::logic_error);
    EXPECT_EQ(target.str(), "");
}
