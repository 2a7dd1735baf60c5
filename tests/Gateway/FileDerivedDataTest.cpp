#include "Gateway/FileDerivedData.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/Entity.h"
#include "EntityModel/EntityLoader.h"
#include "Gateway/GatewayTypes.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <sstream>

#include <gmock/gmock.h>

using namespace Gateway;
using testing::ElementsAre;

namespace {

/// Options that hold derived columns as the shipped definitions have them.
constexpr std::string_view definitions = R"(<Definitions version="1">
    <entity name="File Options"> <text name="Name"/> <use block="Derived Columns Definition"/> </entity>
    <entity name="Loose Options">
      <counted name="Derived Columns" item="Derived Column">
        <text name="Name"/> <choice name="Operation" of="None, Concatenate"/>
        <group name="Concatenate Options">
          <counted name="Concatenate Items" item="Concatenate Item">
            <choice name="Type" of="Column, Text, Number"/> <text name="Column"/> <text name="Text"/>
          </counted>
        </group>
      </counted>
    </entity>
  </Definitions>)";

class FileDerivedDataTest : public testing::Test {
protected:
    /// The derived columns that the options in `xml` define, as the file source builds them.
    std::vector<DerivedDataDefinition> derive(std::string_view xml)
    {
        options = loader.parseModel(xml).root;
        std::vector<DerivedDataDefinition> result;
        for (const auto& item : options->group(Derived_Columns_t).attributes()) {
            const EntityModel::CompositeAttribute& column = *item->getComposite();
            result.push_back({column.text(EntityModel::Name_t), buildDerivedDataVariables(&column)});
        }
        return result;
    }
    void addColumns(std::string_view xml)
    {
        auto columns = derive(xml);
        table.setDerivedData(columns);
    }
    std::vector<std::string> column(std::uint64_t index) const
    {
        std::vector<std::string> values;
        for (std::uint64_t row = 0; row < table.getRowCount(); ++row)
            values.push_back(table.getValue(row, index));
        return values;
    }
    std::string validate(std::uint64_t row, std::uint64_t index) const
    {
        std::string error = "before: ";
        const bool valid = table.validateElement(row, index, error);
        EXPECT_EQ(valid, error == "before: ");
        return error;
    }

    Support::TempDir folder;
    std::string definitionFile = [this] {
        Support::writeFile(folder / "file-options.xml", definitions);
        return folder / "file-options.xml";
    }();
    EntityModel::DataFactory factory{{Support::sourcePath("config/GatewayDataDefinition.xml"), definitionFile}};
    EntityModel::EntityLoader loader{factory};
    EntityModel::EntityPtr options;
    FileDerivedData table{{{"Location", "Name"}, {"Hall A/R12/U5", "CRAC07"}, {"Hall B/R3/U1", "PDU-3"}, {"", "UPS"}}};
};

TEST_F(FileDerivedDataTest, EachOperationComputesItsColumnRowByRow)
{
    addColumns(R"xml(<File_Options><Derived_Columns>
        <Derived_Column Name="Row" Operation="Extract" Column="Location" Extract_Options.Expression="R[0-9]+"/>
        <Derived_Column Name="Unit" Operation="Split" Column="Location" Split_Options.Type="Text"
                        Split_Options.Text="/" Element_Number="2"/>
        <Derived_Column Name="Hall" Operation="Split" Column="Location" Split_Options.Type="Expression"
                        Split_Options.Expression="[/ ]" Element_Number="1"/>
        <Derived_Column Name="Title" Operation="Concatenate">
          <Concatenate_Items>
            <Concatenate_Item Type="Column" Column="Name"/> <Concatenate_Item Type="Text" Text=" in "/>
            <Concatenate_Item Type="Column" Column="Location"/>
          </Concatenate_Items>
        </Derived_Column>
        <Derived_Column Name="Kind" Operation="Map" Column="Name">
          <Map_Items>
            <Map_Item Condition="^PDU" Type="Text" Text="Power"/>
            <Map_Item Condition="^CRAC(\d+)" Type="Expression" Expression="Cooler \1"/>
            <Map_Item Condition="^CRAC" Type="Text" Text="never: an earlier item decides"/>
          </Map_Items>
        </Derived_Column>
        <Derived_Column Name="Same" Operation="Map" Column="Name"><Map_Items/></Derived_Column>
        <Derived_Column Name="Fixed" Operation="Concatenate">
          <Concatenate_Items><Concatenate_Item Type="Text" Text="room 1"/></Concatenate_Items>
        </Derived_Column>
        <Derived_Column Name="Empty Unit" Operation="Map" Column="Unit">
          <Map_Items><Map_Item Condition="^$" Type="Text" Text="(none)"/></Map_Items>
        </Derived_Column>
      </Derived_Columns></File_Options>)xml");

    std::string error;
    EXPECT_TRUE(table.validateDerivedColumns(error)) << error;
    EXPECT_EQ(table.getFileColumnCount(), 2);
    ASSERT_EQ(table.getDerivedColumnCount(), 8);
    EXPECT_THAT(column(2), ElementsAre("Row", "R12", "R3", ""));
    EXPECT_THAT(column(3), ElementsAre("Unit", "U5", "U1", ""));
    EXPECT_THAT(column(4), ElementsAre("Hall", "A", "B", ""));
    EXPECT_THAT(column(5), ElementsAre("Title", "CRAC07 in Hall A/R12/U5", "PDU-3 in Hall B/R3/U1", "UPS in "));
    EXPECT_THAT(column(6), ElementsAre("Kind", "Cooler 07", "Power", "UPS"));
    EXPECT_THAT(column(7), ElementsAre("Same", "CRAC07", "PDU-3", "UPS"));
    EXPECT_THAT(column(8), ElementsAre("Fixed", "room 1", "room 1", "room 1"));
    EXPECT_THAT(column(9), ElementsAre("Empty Unit", "U5", "U1", "(none)"));

    // The derived columns stay when the file is read again.
    table.setData({{"Name", "Location"}, {"CRAC12", "Hall C/R9/U2"}});
    EXPECT_THAT(column(2), ElementsAre("Row", "R9"));
    EXPECT_THAT(column(6), ElementsAre("Kind", "Cooler 12"));
}

TEST_F(FileDerivedDataTest, ExtractSplitAndMapGiveWhatPerlGives)
{
    const char* locations[] = {"Hall A/R12/U5", "Hall B/R3", "", "R7", "Salle é/R2/U1/x", "/R44//", "Hall  C/R9/U0"};
    const char* names[] = {"CRAC07", "PDU-3", "UPS", "", "CRAC", "crac12", "CRAC1CRAC2", "Ré 5"};
    FileDerivedData::Rows rows{{"Location", "Name"}};
    std::ostringstream input;
    for (const char* location : locations)
        for (const char* name : names) {
            rows.push_back({location, name});
            input << location << '\t' << name << '\n';
        }
    table.setData(rows);
    // Tag refers to derived columns, one of them defined after it.
    addColumns(R"xml(<File_Options><Derived_Columns>
        <Derived_Column Name="Row" Operation="Extract" Column="Location" Extract_Options.Expression="R[0-9]+"/>
        <Derived_Column Name="Tag" Operation="Concatenate"><Concatenate_Items>
          <Concatenate_Item Type="Column" Column="Number"/> <Concatenate_Item Type="Text" Text="@"/>
          <Concatenate_Item Type="Column" Column="Row"/>
        </Concatenate_Items></Derived_Column>
        <Derived_Column Name="Unit" Operation="Split" Column="Location" Split_Options.Type="Text"
                        Split_Options.Text="/" Element_Number="2"/>
        <Derived_Column Name="Hall" Operation="Split" Column="Location" Split_Options.Type="Expression"
                        Split_Options.Expression="[/ ]" Element_Number="1"/>
        <Derived_Column Name="Kind" Operation="Map" Column="Name"><Map_Items>
          <Map_Item Condition="^PDU" Type="Text" Text="Power"/>
          <Map_Item Condition="^CRAC(\d+)" Type="Expression" Expression="Cooler \1"/>
        </Map_Items></Derived_Column>
        <Derived_Column Name="Number" Operation="Extract" Column="Kind" Extract_Options.Expression="\d+"/>
      </Derived_Columns></File_Options>)xml");
    std::string error;
    ASSERT_TRUE(table.validateDerivedColumns(error)) << error;

    Support::TempDir work;
    Support::writeFile(work / "rows", input.str());
    const auto judge =
        Support::run({"perl", Support::sourcePath("tests/Gateway/derived-judge.pl"), work / "rows", work / "expected"});
    ASSERT_EQ(judge.exitCode, 0) << judge.output;
    std::istringstream expected(Support::readFile(work / "expected"));
    const std::uint64_t columns[] = {2, 4, 5, 6, 3}; // Row, Unit, Hall, Kind, Tag
    for (std::uint64_t row = 1; row < table.getRowCount(); ++row) {
        std::string line;
        ASSERT_TRUE(std::getline(expected, line));
        std::string computed;
        for (const std::uint64_t column : columns)
            computed += (computed.empty() && column == 2 ? "" : "\t") + table.getValue(row, column);
        EXPECT_EQ(computed, line) << rows[row][0] << " | " << rows[row][1];
    }
}

TEST_F(FileDerivedDataTest, DefinitionsThatCannotBeBuiltAreNullOrRefused)
{
    // Choices that the shipped definitions do not offer.
    auto columns = derive(R"xml(<Loose_Options><Derived_Columns>
        <Derived_Column Name="Nothing" Operation="None"/>
        <Derived_Column Name="No items" Operation="Concatenate"/>
      </Derived_Columns></Loose_Options>)xml");
    ASSERT_EQ(columns.size(), 2);
    for (const auto& definition : columns)
        EXPECT_EQ(definition.element, nullptr) << definition.name;
    EXPECT_EQ(buildDerivedDataVariables(nullptr), nullptr);

    table.setDerivedData(columns);
    EXPECT_EQ(validate(1, 2), "before: Invalid Definition in Nothing");
    EXPECT_EQ(column(3), (std::vector<std::string>{"No items", "", "", ""}));

    try {
        derive(R"xml(<Loose_Options><Derived_Columns>
            <Derived_Column Name="Bad" Operation="Concatenate"><Concatenate_Items>
              <Concatenate_Item Type="Text" Text="ok"/> <Concatenate_Item Type="Number" Text="1"/>
            </Concatenate_Items></Derived_Column>
          </Derived_Columns></Loose_Options>)xml");
        ADD_FAILURE() << "built";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid options");
    }
}

TEST_F(FileDerivedDataTest, ValidationNamesTheColumnAndTheHeaderAtFault)
{
    addColumns(R"xml(<File_Options><Derived_Columns>
        <Derived_Column Name="Later" Operation="Extract" Column="Last" Extract_Options.Expression="\d"/>
        <Derived_Column Name="A" Operation="Extract" Column="B" Extract_Options.Expression="."/>
        <Derived_Column Name="B" Operation="Concatenate">
          <Concatenate_Items><Concatenate_Item Type="Column" Column="A"/></Concatenate_Items>
        </Derived_Column>
        <Derived_Column Name="Self" Operation="Split" Column="Self" Split_Options.Text="/"/>
        <Derived_Column Name="Lost" Operation="Extract" Column="Room" Extract_Options.Expression="."/>
        <Derived_Column Name="Last" Operation="Extract" Column="Name" Extract_Options.Expression="\d+"/>
        <Derived_Column Name="Name" Operation="Extract" Column="Location" Extract_Options.Expression="U\d"/>
      </Derived_Columns></File_Options>)xml");

    EXPECT_EQ(validate(1, 2), "before: ");
    EXPECT_THAT(column(2), ElementsAre("Later", "0", "3", ""));
    EXPECT_EQ(validate(1, 3), "before: Circular Dependency in A for header B");
    EXPECT_EQ(validate(1, 4), "before: Circular Dependency in B for header A");
    EXPECT_EQ(validate(2, 5), "before: Circular Dependency in Self for header Self");
    EXPECT_EQ(validate(1, 6), "before: Missing Header in Lost for header Room");
    EXPECT_EQ(table.getValue(1, 6), "");
    EXPECT_EQ(table.getValue(1, 3), "");
    // A file column shadows the derived column of the same name.
    EXPECT_THAT(column(7), ElementsAre("Last", "07", "3", ""));

    std::string error = "first: ";
    EXPECT_FALSE(table.validateDerivedColumns(error));
    EXPECT_EQ(error, "first: Circular Dependency in A for header B");

    const std::uint64_t end = table.getFileColumnCount() + table.getDerivedColumnCount();
    for (const std::uint64_t index : {end, end + 1, std::uint64_t(-1)}) {
        EXPECT_EQ(table.getValue(1, index), "");
        EXPECT_EQ(table.getElementAt(1, index), nullptr);
        EXPECT_EQ(validate(1, index), "before: Invalid Definition in ");
    }
    EXPECT_EQ(table.getElementAt(4, 0), nullptr);

    // With only the header row, or none, there is no row to check against.
    table.setData({{"Location", "Name"}});
    error.clear();
    EXPECT_FALSE(table.validateDerivedColumns(error));
    EXPECT_EQ(error, "Invalid Definition in Later");
    table.setData({});
    error.clear();
    EXPECT_FALSE(table.validateDerivedColumns(error));
    EXPECT_EQ(error, "Invalid Definition in ");
    EXPECT_EQ(table.getFileColumnCount(), 0);
}

// Nothing is kept between look-ups, so a column that refers twice to one that refers twice to another, and so on, is
// evaluated as often as two to the power of its depth: eighteen such columns, a small option set, took a quarter of a
// million look-ups and a text of a million characters for each cell. A value is given up beyond its budget of
// look-ups, and validation says so.
TEST_F(FileDerivedDataTest, AValueThatTakesMoreThanItsBudgetOfLookUpsIsGivenUp)
{
    std::string xml = "<File_Options><Derived_Columns>";
    std::string previous = "Location";
    for (int depth = 0; depth < 18; ++depth) {
        const std::string name = "D" + std::to_string(depth);
        xml += "<Derived_Column Name=\"" + name + "\" Operation=\"Concatenate\"><Concatenate_Items>";
        for (int twice = 0; twice < 2; ++twice)
            xml += "<Concatenate_Item Type=\"Column\" Column=\"" + previous + "\"/>";
        xml += "</Concatenate_Items></Derived_Column>";
        previous = name;
    }
    addColumns(xml + "</Derived_Columns></File_Options>");
    std::string sixteen;
    for (int copy = 0; copy < 16; ++copy)
        sixteen += "Hall A/R12/U5";
    EXPECT_EQ(table.getValue(1, 2 + 3), sixteen) << "a column of a few look-ups";
    EXPECT_EQ(table.getValue(1, 2 + 17), "");
    const std::string refusal = "before: D17 takes more than " +
                                std::to_string(DerivedDataVariableCollection::largestLookUps) +
                                " look-ups of its columns for one value: its columns refer to one another too often";
    EXPECT_EQ(validate(1, 2 + 17), refusal);
    std::string error = "first: ";
    EXPECT_FALSE(table.validateDerivedColumns(error));
    EXPECT_THAT(error, testing::HasSubstr("takes more than"));
}

TEST_F(FileDerivedDataTest, ShortRowsArePaddedAndNumbersReadFromTheStartOfTheText)
{
    table.setData({{"a", "b", "c"},
                   {"1,5"},
                   {" 21.5 C", "n/a"},
                   {"1,234.5", "", "1699999999123"},
                   {"12.7", " 42", "-3e2 W"},
                   {"2,000,000.25", "1,234"}});
    EXPECT_EQ(table.getFileColumnCount(), 3);
    EXPECT_EQ(table.getRowCount(), 6);
    EXPECT_EQ(table.getValue(1, 2), "");
    EXPECT_EQ(table.getValue(0, 2), "c");

    const std::tuple<std::uint64_t, std::uint64_t, std::optional<double>> doubles[] = {
        {1, 0, 1.5}, {2, 0, 21.5}, {3, 0, 1234.5}, {5, 0, 2000000.25}, {5, 1, 1.234}, {4, 2, -300},
        {2, 1, {}},  {1, 1, {}},   {3, 1, {}},     {1, 9, {}},         {9, 0, {}},
    };
    for (const auto& [row, index, expected] : doubles) {
        double value = -1;
        EXPECT_EQ(table.getDouble(row, index, value), expected.has_value()) << row << ',' << index;
        if (expected) {
            EXPECT_DOUBLE_EQ(value, *expected) << row << ',' << index;
        }
    }
    const std::tuple<std::uint64_t, std::uint64_t, std::optional<long long>> integers[] = {
        {4, 1, 42}, {4, 0, 12}, {3, 2, 1699999999123LL}, {2, 1, {}}, {1, 1, {}}, {0, 5, {}},
    };
    for (const auto& [row, index, expected] : integers) {
        long long value = -1;
        EXPECT_EQ(table.getInteger(row, index, value), expected.has_value()) << row << ',' << index;
        if (expected) {
            EXPECT_EQ(value, *expected) << row << ',' << index;
        }
    }
}

} // namespace
