#include "EntityModel/CSV.h"
#include "EntityModel/DateTime.h"
#include "EntityModel/EntityError.h"
#include "Fixture.h"

using ReportingTest = PlantTest;
using Rows = std::vector<CSVParser::Row>;

TEST_F(ReportingTest, CsvKeepsEveryCell)
{
    const Rows rows{{"a;b;c", "say \"hi\"", "é,\r\nü"}, {""}, {"", " x ", ""}};
    CSVExporter exporter;
    for (const auto& row : rows) {
        for (const std::string& cell : row)
            exporter.addValue(cell);
        exporter.newLine();
    }
    EXPECT_EQ(exporter.getCSV(), "\"a;b;c\",\"say \"\"hi\"\"\",\"é,\r\nü\"\r\n\"\"\r\n, x ,\r\n");

    const std::pair<std::string, Rows> cases[] = {
        {exporter.getCSV(), rows},
        {"\xef\xbb\xbfName;Power\n\nA1;1,5\nA2;", {{"Name", "Power"}, {"A1", "1,5"}, {"A2", ""}}},
        {"a\t19\" rack\rb\t\"\"\"\"", {{"a", "19\" rack"}, {"b", "\""}}},
    };
    for (const auto& [text, expected] : cases) {
        CSVParser parser;
        parser.autodetectSeparator(write("t.csv", text));
        parser.parseFile(folder / "t.csv");
        EXPECT_EQ(parser.getRows(), expected);
    }
    for (const char* bad : {"a\n\"open,b\nc", "a\n\"x\"y", "a\n\"x\"\""})
        EXPECT_THAT(errorOf([&] { CSVParser().parse(bad, "t.csv"); }), HasSubstr("t.csv:2: ")) << bad;
}

TEST_F(ReportingTest, ErrorsOfATypeNameTheirObjects)
{
    EntityError inner(plant.get(), "Inner");
    inner.addErrors(
        {{&get("t2"), "Leak", Severity::Critical, "it leaks"}, {&get("t1"), "Rust", Severity::Warning, "x"}});
    EntityError dry(&get("b"), "Dry", Severity::Critical, "");
    write("help/ModelErrors.csv", "Dry,\"it runs dry, always\"\n");
    EntityErrorFactory::initialise(folder / "help");
    EntityErrorFactory::lookupMessageAndPopulateError(dry);

    EntityError group(plant.get(), "Checks");
    group.addErrors({dry, inner});
    EXPECT_EQ(group.getErrorsOfType(Critical_t), "Pump \"b\": it runs dry, always\nTank \"t2\": it leaks");
    EXPECT_EQ(group.getErrorsOfType(Error_t), "");
}

TEST(DateTime, IsLocalAndPadded)
{
    std::tm moment{.tm_sec = 9, .tm_min = 5, .tm_hour = 14, .tm_mday = 1, .tm_mon = 2, .tm_year = 124, .tm_isdst = -1};
    const std::time_t time = std::mktime(&moment);
    EXPECT_EQ(DateTime::dateFromTimeStr(time, '-'), "2024-03-01");
    EXPECT_EQ(DateTime::timeFromTimeStr(time), "14:05:09");
    EXPECT_EQ(DateTime::timeFromTimeStr(time, false, '.'), "14.05");
}
