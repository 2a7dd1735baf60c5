#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/UndoStack.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ModelStore/StoreServerRun.h"
#include "Stowhaven/LoadingBay/LoadingBayClient.h"
#include "Stowhaven/Room/RoomTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gmock/gmock.h>

using namespace ModelServer;
using ModelStoreTesting::StoreServerRun;

namespace {

QJsonObject json(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

} // namespace

TEST(LoadingBayItem, ReadsTheStoresEntryAndStopsAtTheNestingLimit)
{
    LoadingBayItem item = parseLoadingBayItem(json(R"({"LoadingBayPath": "Hall", "Unique_ID": "U1",
        "Manufacturer": "", "Model": "X9", "_id": "b1", "EntityType": "Cabinet", "Number_of_Items": 5,
        "UseCount": 7, "Depth": "1.2", "Width": 0.6, "Mount_Style": 3, "Power Utilisation": 0.5,
        "Power_Utilisation": 0.7, "Custom_Attributes": {"Owner": "Ada", "Floor": 2},
        "ITEquipments": [{"Model": "S1"}, 7, {}]})"));
    EXPECT_EQ(item.name, "Hall - U1 - X9");
    EXPECT_EQ(item.availableCount, -2);
    EXPECT_EQ(item.displayText(), item.name);
    EXPECT_FALSE(item.numericAttributes.contains(EntityModel::Depth_t));
    EXPECT_EQ(item.numericAttributes.value(EntityModel::Width_t), 0.6);
    EXPECT_EQ(item.numericAttributes.value(EntityModel::Power_Utilisation_t), 0.7);
    EXPECT_FALSE(item.textAttributes.contains(EntityModel::Mount_Style_t));
    EXPECT_EQ(item.textAttributes.value(EntityModel::TypeRef("Owner")), "Ada");
    EXPECT_FALSE(item.textAttributes.contains(EntityModel::TypeRef("Floor")));
    ASSERT_EQ(item.equipment.size(), 3);
    EXPECT_EQ(item.equipment[0].name, "S1");
    EXPECT_EQ(parseLoadingBayItem(json(R"({"Number_of_Items": 12, "Model": "Y"})")).displayText(), "Y(12)");
    // Counts that no int holds count as 0, and a difference beyond an int's range stops at its end: none wraps round.
    for (const auto& [counts, available] : std::vector<std::pair<std::string, int>>{
             {R"({"Number_of_Items": 1e30, "UseCount": 1})", -1},
             {R"({"Number_of_Items": 2147483647, "UseCount": -2147483648})", 2147483647},
             {R"({"Number_of_Items": -2147483648, "UseCount": 1})", -2147483647 - 1}})
        EXPECT_EQ(parseLoadingBayItem(json(counts)).availableCount, available) << counts;

    // Cabinets within cabinets, far deeper than any store holds: read to the limit, and no further.
    std::string nested = R"({"EntityType": "Cabinet"})";
    for (int level = 0; level < 100; ++level)
        nested = R"({"EntityType": "Cabinet", "ITEquipments": [)" + nested + "]}";
    const QJsonObject deep = QJsonDocument::fromJson(QByteArray::fromStdString(nested)).object();
    LoadingBayItem top = parseLoadingBayItem(deep);
    int depth = 0;
    for (const LoadingBayItem* level = &top; !level->equipment.isEmpty(); level = &level->equipment[0])
        ++depth;
    EXPECT_EQ(depth, loadingBayNestingLimit);
}

TEST(DisplayNameRules, ConvertToDerivedTextThatNamesAnEntity)
{
    const QJsonObject rule = json(R"({"Items": [{"Type": "String", "Value": "Rack "},
        {"Type": "Property", "Value": {"Name": "Row"}},
        {"Type": "Or", "Rules": [{"Items": [{"Type": "Property", "Value": {"Name": "A"}}]}, {"Items": []},
                                 {"Items": [{"Type": "Property", "Value": {"Name": "B"}}]}]},
        {"Type": "Colour", "Value": "red"}]})");
    EXPECT_EQ(convertDisplayNameRule(rule), "Rack %Row%%A|B%");
    EXPECT_EQ(convertDisplayNameRule(json(R"({"Items": [{"Type": "Picture"}]})")), "");

    const EntityModel::EntityPtr cabinet = EntityModel::EntityLoader(EntityModel::modelDataFactory())
                                               .parseModel(R"(<Cabinet Name="C1" Manufacturer="Acme" Model="X9"/>)")
                                               .root;
    EXPECT_EQ(EntityModel::deriveText(*cabinet, "Rack %Name% of %Unique ID|Manufacturer%"), "Rack C1 of Acme");
}

namespace {

const std::string password = "a long enough secret";

class LoadingBayTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(store.addUser("ada", password, "3,6"), 0);
        store.start();
        rest.setUrl(QUrl(QString::fromStdString(store.url())));
        ASSERT_TRUE(rest.logIn("ada", QString::fromStdString(password), error)) << error.toStdString();
        room = EntityModel::EntityLoader(EntityModel::modelDataFactory())
                   .parseModel(R"(<Room_Project><Room Name="Hall"><Raised_Floor>
                         <Cabinet id="c1" Name="C1" Unique_ID="U1"/></Raised_Floor></Room></Room_Project>)")
                   .root;
    }
    std::vector<LoadingBayItem> bay()
    {
        std::vector<LoadingBayItem> items;
        EXPECT_TRUE(client.listLoadingBay(items, error)) << error.toStdString();
        return items;
    }

    StoreServerRun store;
    ModelStoreRoomRestClient rest{QString::fromStdString(store.url()), {}, true};
    LoadingBayClient client{rest};
    QString error;
    EntityModel::EntityPtr room;
};

} // namespace

TEST_F(LoadingBayTest, AddsAndRemovesAsStepsThatUndoAndRedoInTheStore)
{
    EntityModel::Entity& cabinet = *room->findEntity("c1");
    EntityModel::UndoStack& history = room->undoStack();
    const QString added = client.addItemToLoadingBay(&cabinet, "", "Decommissioned", error, true);
    ASSERT_FALSE(added.isEmpty()) << error.toStdString();
    ASSERT_EQ(bay().size(), 1u);
    EXPECT_EQ(bay()[0].name.toStdString(), "Hall/Decommissioned Cabinets - U1 - ")
        << "no model: the name ends in its separator";
    std::vector<EntityModel::EntityPtr> fetched;
    ASSERT_TRUE(client.downloadLoadingBayItem(added, fetched, error)) << error.toStdString();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0]->getName(), "C1");

    ASSERT_TRUE(history.undo());
    EXPECT_TRUE(bay().empty());
    ASSERT_TRUE(history.redo());
    ASSERT_EQ(bay().size(), 1u);
    const QString again = bay()[0].id;
    EXPECT_NE(again, added);

    ASSERT_TRUE(client.removeLoadingBayItem(&cabinet, again, error, true));
    EXPECT_TRUE(bay().empty());
    ASSERT_TRUE(history.undo());
    EXPECT_EQ(bay().size(), 1u);

    // An add that the store refuses leaves nothing to undo.
    const std::size_t steps = history.getUndoStackSize();
    LoadingBayClient readOnly(rest, true);
    EXPECT_TRUE(readOnly.addItemToLoadingBay(&cabinet, "", "", error, true).isEmpty());
    EXPECT_EQ(error, "Cannot modify a read only database");
    EXPECT_EQ(history.getUndoStackSize(), steps);
    EXPECT_TRUE(client.addItemToLoadingBay(room.get(), "", "", error, true).isEmpty());
    EXPECT_THAT(error.toStdString(), testing::HasSubstr("Unsupported entity type. "));
    EXPECT_EQ(history.getUndoStackSize(), steps);
}
