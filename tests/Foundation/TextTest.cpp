#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/KeywordReader.h"
#include "Foundation/Streams/StreamResetter.h"
#include "Foundation/Text/Encoding.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Text/Version.h"
#include "Foundation/Zip/InputFile.h"
#include "Foundation/Zip/OutputFile.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>
#include <iomanip>
#include <locale>
#include <sstream>

using namespace Utilities;
using namespace Utilities::EncodingHelpers;
using testing::ElementsAre;

TEST(Numbers, TakeTheLeadingNumberOrTheDefault)
{
    const std::pair<const char*, double> reals[] = {{"2.5", 2.5},   {"  7", 7},    {"12abc", 12},
                                                    {"+1e3", 1000}, {"3.5°", 3.5}, {"3.5\xff", 3.5}, {"\xf0\x9f\x98\x80" "1", -1}, {"abc", -1},
                                                    {"", -1},       {"1e999", -1}, {"+-2", -1}, {"0x1p3", 0}};
    for (const auto& [text, value] : reals)
        EXPECT_EQ(textToDouble(text, -1), value) << text;
    EXPECT_EQ(textToDouble(u" 0.25°", -1), 0.25);
    EXPECT_EQ(toFloat("2.5kg", -1), 2.5f);
    EXPECT_EQ(toFloat("1e39", -1), -1) << "too large for a float only";
    EXPECT_EQ(textToInt("0x1F", -1, 16), 31);
    EXPECT_EQ(textToInt("4294967297", -1), -1);
    EXPECT_EQ(parseNumber<int>(" 12 "), 12);
    EXPECT_EQ(parseNumber<int>("12abc"), std::nullopt);
}

TEST(Numbers, FilesIgnoreADecimalCommaLocale)
{
    const Support::TempDir dir;
    ASSERT_EQ(Support::run({"localedef", "-i", "de_DE", "-f", "ISO-8859-1", dir / "comma"}).exitCode, 0);
    const Support::ScopedVariable locales("LOCPATH", dir.path());
    ASSERT_NE(std::setlocale(LC_ALL, "comma"), nullptr);
    struct DecimalComma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    std::locale::global(std::locale(std::locale::classic(), new DecimalComma));

    FileSystem::OutputFile plain(dir / "data");
    plain << "Size= " << 12345 << ' ' << 1.5 << '\n';
    plain.commit();
    FileSystem::Kvofstream(dir / "data", std::ios::app) << 2.5 << '\n';
    FileSystem::InputFile in(dir / "data");
    int size = 0;
    float first = 0;
    float second = 0;
    EXPECT_NO_THROW(CustomStreams::readKeyed(in, "Size=", "size", size, first));
    in >> second;
    const double converted = textToDouble("3.5", 0);
    std::locale::global(std::locale::classic()); // resets the C library's too

    EXPECT_EQ(Support::readFile(dir / "data"), "Size= 12345 1.5\n2.5\n");
    EXPECT_EQ(std::tuple(size, first, second, converted), std::tuple(12345, 1.5f, 2.5f, 3.5));
}

TEST(LineScanner, CountsFieldsUpToTheFirstThatFails)
{
    const std::pair<const char*, int> cases[] = {{"  Fans 3\t2", 3}, {"Fans 3", 2},          {"Fans 3.5 2", 2},
                                                 {"Fans x 2", 1},    {"Fans 9999999999", 1}, {" ", 0}};
    for (const auto& [line, fields] : cases) {
        int count = -1;
        int version = -1;
        EXPECT_EQ(scanLine(line, anyWord, count, version), fields) << line;
        EXPECT_EQ(count, fields >= 2 ? 3 : -1) << line;
        EXPECT_EQ(version, fields == 3 ? 2 : -1) << line;
    }
}

TEST(Strings, SplitKeepsEmptyPiecesAndPrefersTheLongerSeparator)
{
    EXPECT_THAT(FileSystem::split("a;;b;", ';'), ElementsAre("a", "", "b", ""));
    EXPECT_THAT(FileSystem::split("", ';'), ElementsAre(""));
    EXPECT_THAT(FileSystem::split("x<>y<z", std::vector<std::string>{"<", "", "<>"}), ElementsAre("x", "y", "z"));
}

TEST(Encoding, ConvertsEveryLengthOfSequenceAndRefusesMalformedOnes)
{
    EXPECT_EQ(utf8ToWide("aé€😀"), u"aé€😀");
    EXPECT_EQ(wideToUtf8(u"aé€😀"), "aé€😀");
    for (const char* bad : {"\x80", "a\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        EXPECT_THROW(utf8ToWide(bad), std::range_error);
    EXPECT_THROW(wideToUtf8(std::u16string(1, 0xD83D)), std::range_error);
}

TEST(Encoding, KeepsAByteOrderMarkAsTheCharacterItIsWhereverItStands)
{
    const std::string mark = "\xEF\xBB\xBF";
    EXPECT_EQ(utf8ToUtf32(mark + "abc"), U"\uFEFFabc");
    EXPECT_EQ(utf8ToWide(mark + "a" + mark), u"\uFEFFa\uFEFF");
    EXPECT_EQ(utf8ToUtf32(mark), U"\uFEFF");
    EXPECT_EQ(wideToUtf8(u"\uFEFFa"), mark + "a");
    // A relative path whose file name begins with the mark reaches the solver through UTF-7 as the same file.
    const std::string path = mark + "Säle.xml";
    EXPECT_EQ(wideToUtf8(utf7ToWide(wideToUtf7(utf8ToWide(path)))), path);
}

TEST(Encoding, Utf7FollowsRfc2152)
{
    EXPECT_EQ(utf7ToWide("Hi Mom -+Jjo--!"), u"Hi Mom -☺-!");
    EXPECT_EQ(utf7ToWide("+ZeVnLIqe-"), u"日本語");
    EXPECT_EQ(utf7ToWide(wideToUtf7(u"/é/é+😀")), u"/é/é+😀");
    EXPECT_EQ(utf7ToWide("\xFF"), u"");
}

TEST(Version, ParsesComparesAndPrints)
{
    using V = Version<4, int>;
    EXPECT_EQ(V::parse("10.x.1").toString(), "10.0.1.0");
    EXPECT_EQ((V{2, -1, 3, 4}.toString()), "2");
    EXPECT_EQ((V{0, 1, 2, 3}.toString()), "");
    EXPECT_LT(V::parse("9.9"), V::parse("10.0"));
}

TEST(Version, WritesInTheStreamsBaseWithoutGroupingAndLeavesItsFormat)
{
    struct Grouping : std::numpunct<char> {
        char do_thousands_sep() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
    };
    std::ostringstream stream;
    stream.imbue(std::locale(std::locale::classic(), new Grouping));
    stream << std::hex << Version<4, int>{4096, 255, 0, 10} << ' ' << 12345;
    EXPECT_EQ(stream.str(), "1000.ff.0.a 3,039");
    EXPECT_TRUE(std::has_facet<Grouping>(stream.getloc()));
    stream.str("");
    stream << std::dec << Version<4, int>{12345, 0, 1, 7} << ' ' << 12345;
    EXPECT_EQ(stream.str(), "12345.0.1.7 12,345");
}

TEST(StreamResetter, PutsBackWhatWasOnAndLeavesOnWhatTheScopeSwitchedOn)
{
    std::ostringstream stream;
    stream << std::showpoint;
    {
        const Utilities::StreamResetter resetter(stream);
        stream << std::noshowpoint << std::showpos << std::setprecision(2);
    }
    stream << 1.0;
    EXPECT_EQ(stream.str(), "+1.00000");
}
