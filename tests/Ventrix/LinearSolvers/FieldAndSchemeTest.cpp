#include "Ventrix/LinearSolvers/AField.h"
#include "Ventrix/LinearSolvers/ConvectionScheme.h"

#include <gmock/gmock.h>

#include <sstream>

using namespace Ventrix;

TEST(TField, ReadsEitherPrecisionAndSurvivesACutRecord)
{
    TField<double> wide;
    wide.data = {0.1, 3};
    TField<float> narrow;
    std::stringstream stream;
    EXPECT_EQ(wide.writeBinary(stream), 24u);
    narrow.readBinary(stream);
    EXPECT_THAT(narrow.data, testing::ElementsAre(0.1f, 3));
    EXPECT_EQ(narrow.writeBinary(stream), 16u);
    wide.readBinary(stream);
    EXPECT_THAT(wide.data, testing::ElementsAre(double{0.1f}, 3));

    // A record of no values is its count alone, and leaves the field as it was.
    std::istringstream empty(std::string(4, '\0') + "rest");
    narrow.readBinary(empty);
    EXPECT_EQ(empty.tellg(), 4);
    EXPECT_THAT(narrow.data, testing::ElementsAre(0.1f, 3));

    std::istringstream cut(stream.str().substr(0, 23));
    narrow.fill(7);
    EXPECT_THROW(narrow.readBinary(cut), std::runtime_error);
    EXPECT_THAT(narrow.data, testing::ElementsAre(7, 7));
}

TEST(TField, StatisticsKeepTheFirstExtremeAndSkipExcludedCells)
{
    TField<float> field;
    field.data = {3, 1, 3, 1};
    EXPECT_THAT(field.statistics(), testing::FieldsAre(1, 3, 2, 1, 0));
    EXPECT_THAT(field.statisticsExcluding([](int i) { return i < 2; }), testing::FieldsAre(1, 3, 2, 3, 2));
    EXPECT_THAT(field.statisticsExcluding([](int) { return true; }), testing::FieldsAre(1e20f, -1e20f, 0, -1, -1));

    const int twice[] = {2, 2};
    field.addAt(twice, 0.5);
    EXPECT_THAT(field.data, testing::ElementsAre(3, 1, 4, 1));

    field.assign(20'000'000, 1.5); // A sum in single precision would stall.
    EXPECT_EQ(field.statistics().mean, 1.5f);
}

TEST(ConvectionScheme, LimitsGradientsByItsFormula)
{
    const struct {
        const char* name;
        float across, upwind, expected;
    } cases[] = {{"CDS", 2, 5, 2},    {"SOU", 2, 5, 5},      {"QUICK", 2, 6, 3.5f},  {"MINMOD", 2, -1, -1},
                 {"MINMOD", 2, 3, 2}, {"MINMOD", 2, 0, 0},   {"MUSCL", 10, 1, 5.5f}, {"MUSCL", 1, 10, 2},
                 {"OSHER", 3, 1, 2},  {"OSHER", 1, 1, 1},    {"SBEE", 1, 3, 2},      {"SBEE", -1, -3, -2},
                 {"SBEE", 3, 2, 3},   {"SMART", 2, 6, 3.5f}, {"SMART", 1, 20, 2},    {"SMART", 0, 1, 0}};
    for (const auto& test : cases)
        EXPECT_FLOAT_EQ(createConvectionScheme(test.name).value().limit(test.across, 1, test.upwind, 3, 0.5f),
                        test.expected)
            << test.name << ' ' << test.across << ' ' << test.upwind;
    for (const char* name : {"FOU", "quick", ""})
        EXPECT_FALSE(createConvectionScheme(name)) << name;
}
