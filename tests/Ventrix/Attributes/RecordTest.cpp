#include "Support/Records.h"
#include "Support/TestAttributeContext.h"
#include "Ventrix/Attributes/AttributeHistory.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"

#include <functional>

using namespace Ventrix;
using namespace Support;

TEST(Record, EachStyleOfLineReportsItsOwnError)
{
    int number = 0;
    float real = 0;
    bool flag = false;
    std::size_t count = 0;
    std::string name;
    const struct {
        std::string text;
        std::function<void(Record)> describe;
        std::string error;
    } cases[] = {
        {"Any= 3", [&](Record r) { r.named("Key=", "item", number); }, "(no error)"},
        {"Any= x", [&](Record r) { r.named("Key=", "item", number); },
         "Error reading item\nEncountered Any= instead of \n"},
        {"Any= -1", [&](Record r) { r.named("Key=", "item", count); },
         "Error reading item\nEncountered Any= instead of \n"},
        {"Any= 2", [&](Record r) { r.named("Key=", "item", zeroOrOne(flag)); },
         "Error reading item\nEncountered Any= instead of \n"},
        {"Any= x", [&](Record r) { r.named("Key=", "item", real); }, "invalid stold argument"},
        {"Any= 3", [&](Record r) { r.namedExactly("Key=", "item", number); },
         "Error reading item\nEncountered Any= instead of Key=\n"},
        {"A C= 3", [&](Record r) { r.keyed("A B=", "item", number); },
         "Error reading item\nUnable to match phrase: expected A B= but found A C=\n"},
        {"A B=", [&](Record r) { r.keyed("A B=", "item", number); }, "Error reading item\n"},
        {"C D= 1 x", [&](Record r) { r.scanned("A B=", "Mine", number, real); }, "Mine"},
        {"A B= x", [&](Record r) { r.optionalScanned("A B=", "Mine", real); }, "Mine"},
        {"x", [&](Record r) { r.name(name, "No name"); }, "No name"},
        {"History= On ", [&](Record r) { AttributeHistory().describeStatus(r); },
         "Error reading attribute history status!\n"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(errorOf([&] { c.describe(Record(in, 1)); }), c.error) << c.text;
    }
}

TEST(Record, LeavesAnOptionalLineForTheNextReaderAndSurvivesTheEnd)
{
    std::istringstream in("Second= 2");
    const Record r(in, 1);
    int first = -1, second = -1;
    EXPECT_FALSE(r.optionalKeyed("First=", "", first));
    EXPECT_TRUE(r.optionalKeyed("Second=", "", second));
    EXPECT_FALSE(r.optionalKeyed("First=", "", first));
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(std::pair(first, second), std::pair(-1, 2));
}

TEST(Record, AWildCountEndsAtTheFirstMissingLine)
{
    std::istringstream in("5 0.5\n");
    const Record r(in, 1);
    std::map<int, float> map{{1, 1.0f}};
    const auto entry = [&](int& key, float& value) { r.scanned("", "Cut short", key, value); };
    EXPECT_EQ(errorOf([&] { r.items(map, std::size_t{1} << 60, entry); }), "Cut short");
    EXPECT_EQ(map, (std::map<int, float>{{5, 0.5f}}));
}

TEST(Record, ALineFeedInANameDoesNotShiftTheBlock)
{
    TestAttributeContext context;
    ValueControl control(2.0f);
    control.name = "Two\r\nlines";
    EXPECT_EQ(readAttribute<ValueControl>(context.lists, settingsText(control), 3).name, "Two lines");
}

TEST(RegionAttributeType, NamesAndCodesAgree)
{
    for (int code = 0; code < regionAttributeTypeCount; ++code)
        EXPECT_EQ(int(regionAttributeTypeCode(regionAttributeTypeName(RegionAttributeType(code)))), code);
    EXPECT_EQ(regionAttributeTypeName(RegionAttributeType::Controller), "Controller");
    EXPECT_EQ(regionAttributeTypeName(RegionAttributeType::Motion), "Motion");
    EXPECT_EQ(regionAttributeTypeName(RegionAttributeType(-1)), "Unknown");
    EXPECT_EQ(regionAttributeTypeCode("environment"), RegionAttributeType::None);
}

TEST(AttributeLists, LookUpsAreCheckedForIndexAndClass)
{
    struct Special : ValueControl {};
    TestAttributeContext context;
    auto& plain = context.add<ValueControl>();
    auto& special = context.add<Special>();
    EXPECT_EQ(special.index, 1);
    EXPECT_EQ(special.context(), &context);
    EXPECT_EQ(context.find<ValueControl>(0), &plain);
    EXPECT_EQ(context.find<Special>(1), &special);
    EXPECT_EQ(context.find<Special>(0), nullptr);
    EXPECT_EQ(context.find<ValueControl>(-1), nullptr);
    EXPECT_EQ(context.find<ValueControl>(2), nullptr);
    EXPECT_EQ(context.find(RegionAttributeType::None, 0), nullptr);
}

TEST(AttributeLists, AddOnlyWhatIsNewAndWhole)
{
    AttributeLists lists;
    auto& first = lists.emplace<CurveControl>(Curve{{0, 1}});
    EXPECT_EQ(&lists.addOrShare(std::make_unique<CurveControl>(Curve{{0, 1}})), &first);
    EXPECT_EQ(lists.addOrShare(std::make_unique<CurveControl>(Curve{{0, 2}})).index, 1);

    std::istringstream cutShort("  Name\n");
    EXPECT_ANY_THROW(lists.read(std::make_unique<CurveControl>(), cutShort, 10));
    auto untyped = std::make_unique<CurveControl>();
    untyped->typeCode = RegionAttributeType::None;
    EXPECT_EQ(errorOf([&] { lists.add(std::move(untyped)); }), "Attempt to add unknown attribute type!\n");
    EXPECT_EQ(lists.count(RegionAttributeType::CurveControl), 2);
}

TEST(AttributeHistory, ReportsTheRecordOfTheFirstActiveItem)
{
    AttributeHistory history(4);
    history.activeItems[0] = false;
    history.values = {{9}, {1, 2}, {3, 4, 5}, {6}};
    history.itemNames[1] = "Case";
    std::ostringstream out;
    writeAttributeHistory(history, out);
    EXPECT_EQ(out.str(), "      Active items: 3\n      1 2 Case\n      2 4 \n      3 0 \n");

    history.activeItems.assign(4, false);
    out.str("");
    writeAttributeHistory(history, out);
    EXPECT_EQ(out.str(), "      Active items: 0\n");
    EXPECT_EQ(AttributeHistory(0).values.size(), 1u) << "at least one item";
}
