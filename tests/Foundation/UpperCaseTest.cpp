#include "Foundation/Text/Encoding.h"
#include "Foundation/Text/UpperCase.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <clocale>
#include <random>
#include <sstream>

using namespace Utilities::EncodingHelpers;

namespace {

/// The C library's case table is the locale's: these tests take the one of every UTF-8 locale.
class UpperCase : public testing::Test {
protected:
    void SetUp() override
    {
        previous_ = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_CTYPE, previous_.c_str()); }

private:
    std::string previous_;
};

} // namespace

TEST_F(UpperCase, MatchesPythonForEveryCodePointOfTheBasicPlaneWithASingleUpperCase)
{
    Support::TempDir folder;
    const std::string table = folder / "upper.txt";
    const auto result = Support::run(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "with open(sys.argv[1], 'w') as out:\n"
         "    for c in range(0x10000):\n"
         "        if 0xD800 <= c <= 0xDFFF: continue\n"
         "        u = chr(c).upper()\n"
         "        if len(u) == 1: out.write('%d %d\\n' % (c, ord(u)))\n",
         table});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(Support::readFile(table));
    int checked = 0;
    std::vector<std::string> differing;
    for (std::uint32_t c = 0, upper = 0; lines >> c >> upper; ++checked)
        if (toUpperCase(utf32ToUtf8(std::u32string(1, c))) != utf32ToUtf8(std::u32string(1, upper)))
            differing.push_back(std::to_string(c));
    EXPECT_GT(checked, 60000);
    EXPECT_THAT(differing, testing::IsEmpty());
}

TEST_F(UpperCase, KeepsWhatIsNoLetterOrNoCodePointOfTheBasicPlane)
{
    const struct {
        std::string text, upper;
    } cases[] = {
        {"-isRunning 42!", "-ISRUNNING 42!"},
        {"gr\xC3\xBC\xC3\x9F", "GR\xC3\x9C\xC3\x9F"},           // ß has no upper case of one letter
        {"\xF0\x9D\x90\x9A" "a", "\xF0\x9D\x90\x9A" "A"},       // above 0xFFFF
        {"\xE9" "ab", "\xE9" "AB"},                               // a single-byte code page
        {"\xEF\xBB\xBF" "x", "\xEF\xBB\xBF" "X"},                 // a leading byte-order mark stays
        {"\xC0\x80" "a", "\xC0\x80" "A"},                         // overlong forms and a surrogate are no code points
        {"\xE0\x80\x80" "b", "\xE0\x80\x80" "B"},
        {"\xED\xA0\x80" "c", "\xED\xA0\x80" "C"},
        {"\x80\xBF\xF8\xFF" "d", "\x80\xBF\xF8\xFF" "D"},
        {"\xE2\x82", "\xE2\x82"},                                 // cut short
    };
    for (const auto& [text, upper] : cases)
        EXPECT_EQ(toUpperCase(text), upper) << text;

    EXPECT_TRUE(equalsIgnoreCase("-isRunning", "-ISRUNNING"));
    EXPECT_TRUE(equalsIgnoreCase("-isrunning", "-isRunning"));
    EXPECT_FALSE(equalsIgnoreCase("-show", "-show "));
    EXPECT_EQ(toUpperCase(char16_t(0xD800)), char16_t(0xD800));
    EXPECT_EQ(toUpperCase(char32_t(0x1D41A)), char32_t(0x1D41A));
    EXPECT_EQ(toUpperCase(char32_t(0x110000)), char32_t(0x110000));
}

TEST_F(UpperCase, FindsTheEndsOfSequences)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xF8\xC3";
    std::vector<std::size_t> ends;
    for (std::size_t position = 0; position < text.size(); position = nextUtf8Character(text, position))
        ends.push_back(nextUtf8Character(text, position));
    EXPECT_THAT(ends, testing::ElementsAre(1, 3, 6, 10, 11, 12, 13));
    EXPECT_EQ(nextUtf8Character(text, text.size()), text.size());
    EXPECT_FALSE(isSupportedUtf8Sequence("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(isSupportedUtf8Sequence(""));
    EXPECT_TRUE(isSupportedUtf8Sequence("\xE2\x82\xAC"));
}

TEST_F(UpperCase, NeverThrowsForRandomBytes)
{
    std::mt19937 random(20230101);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 24);
    for (int round = 0; round < 20000; ++round) {
        std::string text(static_cast<std::size_t>(length(random)), '\0');
        for (char& c : text)
            c = static_cast<char>(byte(random));
        std::string upper;
        ASSERT_NO_THROW(upper = toUpperCase(text));
        // Upper-casing keeps what is not a letter, so the bytes of a text that does not decode stay countable.
        ASSERT_NO_THROW((void)equalsIgnoreCase(text, upper));
    }
}
