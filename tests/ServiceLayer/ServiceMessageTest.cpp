#include "ServiceLayer/ServiceMessage.h"

#include <gmock/gmock.h>

namespace {

ServiceMessage roundTrip(const ServiceMessage& message)
{
    ServiceFrameReader reader;
    const QByteArray frame = message.encode();
    // Byte by byte: a frame is only whole with its last byte.
    ServiceMessage decoded;
    for (int i = 0; i < frame.size(); ++i) {
        EXPECT_EQ(reader.next(decoded), ServiceFrameReader::Status::NeedMore);
        reader.append(frame.mid(i, 1));
    }
    EXPECT_EQ(reader.next(decoded), ServiceFrameReader::Status::Message);
    return decoded;
}

TEST(ServiceMessage, EachFormatSurvivesTheWireAndReadsInTheOthers)
{
    const ServiceMessage text = roundTrip(ServiceMessage::text("Q_isAdmin", QString::fromUtf8("J\xc3\xb6rg 42")));
    EXPECT_EQ(text.getId(), "Q_isAdmin");
    EXPECT_EQ(text.getData(), QString::fromUtf8("J\xc3\xb6rg 42"));

    const ServiceMessage list = roundTrip(ServiceMessage::bytes("addJob", {"a", std::string("\0b", 2), ""}));
    EXPECT_EQ(list.items(), (std::vector<std::string>{"a", std::string("\0b", 2), ""}));
    EXPECT_EQ(list.getStringData(), std::string("a\n\0b\n", 5));

    const ServiceMessage number = roundTrip(ServiceMessage::integer("setProjectFlags", -(std::int64_t{1} << 40)));
    EXPECT_EQ(number.getIntData(), -(std::int64_t{1} << 40));
    EXPECT_EQ(number.getData(), "-1099511627776");
    EXPECT_EQ(ServiceMessage::text("x", "17").getIntData(), 17);
    EXPECT_EQ(ServiceMessage::text("x", "17 cores").getIntData(), 0);
}

TEST(ServiceMessage, TheFrameIsTheDocumentedBytes)
{
    const QByteArray frame = ServiceMessage::integer("ab", 258).encode();
    EXPECT_EQ(frame.toHex().toStdString(), "0000000d" "0002" "6162" "02" "0000000000000102");
    EXPECT_EQ(ServiceMessage::bytes("c", {"xy"}).encode().toHex().toStdString(),
              "0000000e" "0001" "63" "01" "00000001" "00000002" "7879");
}

TEST(ServiceMessage, BadFramesAreRefused)
{
    const auto statusOf = [](QByteArray bytes) {
        ServiceFrameReader reader;
        reader.append(bytes);
        ServiceMessage message;
        return reader.next(message);
    };
    using Status = ServiceFrameReader::Status;
    EXPECT_EQ(statusOf(QByteArray::fromHex("04000001")), Status::TooLarge);
    EXPECT_EQ(statusOf(QByteArray::fromHex("00000003" "0001" "61")), Status::Malformed);            // no format
    EXPECT_EQ(statusOf(QByteArray::fromHex("00000004" "0001" "61" "07")), Status::Malformed);       // unknown format
    EXPECT_EQ(statusOf(QByteArray::fromHex("00000008" "0001" "61" "01" "ffffffff")), Status::Malformed); // count
    EXPECT_EQ(statusOf(QByteArray::fromHex("0000000c" "0001" "61" "01" "00000001" "00000009")), Status::Malformed);
    EXPECT_EQ(statusOf(QByteArray::fromHex("00000007" "0001" "61" "02" "000000")), Status::Malformed);
    EXPECT_EQ(statusOf(QByteArray::fromHex("0000ffff" "0001")), Status::NeedMore);
}

TEST(ServiceMessage, RegisteredNamesArriveInTheirFormatAndOthersPass)
{
    ServiceMessageFactory::registerMessage("test_number", 2);
    ServiceMessageFactory::registerMessage("test_list", 1);
    const ServiceMessage number = ServiceMessageFactory::deliver(ServiceMessage::text("test_number", "12"));
    EXPECT_EQ(number.format(), ServiceMessageFormat::Integer);
    EXPECT_EQ(number.getIntData(), 12);
    const ServiceMessage list = ServiceMessageFactory::deliver(ServiceMessage::text("test_list", "a\nb"));
    EXPECT_EQ(list.format(), ServiceMessageFormat::ByteStrings);
    EXPECT_EQ(list.getStringData(), "a\nb");
    const ServiceMessage other = ServiceMessageFactory::deliver(ServiceMessage::integer("Test_Number", 3));
    EXPECT_EQ(other.format(), ServiceMessageFormat::Integer);
}

} // namespace
