#include "OrvixSDK/Extension.h"
#include "Ventrix/Exchange/AttributePath.h"
#include "Ventrix/Exchange/Model/EntityCollection.h"
#include "Ventrix/Exchange/Model/LinkAttributes.h"
#include "Ventrix/Exchange/Model/ShortcutAttribute.h"
#include "Ventrix/Exchange/Model/ValueAttribute.h"
#include "Ventrix/Exchange/Transformations.h"

#include <gmock/gmock.h>

#include <cmath>
#include <sstream>

namespace SolverExchange::Model {
namespace {

using namespace OrvixSDK::Model;
using OrvixSDK::Status;
using OrvixSDK::Tools::String;
using OrvixSDK::Tools::toString;
using testing::HasSubstr;
using testing::ThrowsMessage;
using Ventrix::splitAttributePath;

template <class T>
ValueAttribute<T>& addValue(CompositeAttribute& group, const std::string& name, T value,
                            int access = AccessType::ReadWrite)
{
    auto& attribute = group.add<ValueAttribute<T>>(name, access);
    attribute.valueHolder->product().assign(value);
    return attribute;
}

std::unique_ptr<Entity> makeEntity(const std::string& type, const std::string& name)
{
    auto entity = std::make_unique<Entity>();
    entity->typeName = type;
    entity->name = name;
    return entity;
}

template <class T>
std::string textOf(const T& described)
{
    std::ostringstream text;
    described.write(text);
    return text.str();
}

void readInto(Attribute& attribute, const std::string& text)
{
    std::istringstream in(text);
    attribute.read(in);
}

std::string failureOf(const OrvixSDK::IHandle& handle, Status status)
{
    String message;
    handle.getLastErrorMessage(message);
    return std::to_string(status) + ' ' + toString(message);
}

/// A room with two racks, each with a server "S1" in a link.
class ExchangeModel : public testing::Test {
protected:
    ExchangeModel()
    {
        auto& results = room.add<CompositeAttribute>("Results");
        addValue(results, "Temperature", 21.123456f, AccessType::Read).setUnit("C");
        addValue<std::string>(results, "Note", "a \"quoted\" </data>\n line\"");
        auto& racks = room.add<ListAttribute>("Racks");
        racks.relationshipType = "Holds";
        for (const int number : {1, 2}) {
            Entity& rack = racks.addEntity(makeEntity("Rack", "Rack " + std::to_string(number)));
            addValue(rack.add<LinkAttribute>("Top").addEntity(makeEntity("Server", "S1")), "Slot", 10 * number);
        }
        room.add<ShortcutAttribute>("Warmth").targets = {{"Missing"}, {"Temperature"}};
        room.add<ArrayAttribute>("Spares");
        auto& isOn = room.add<ValueAttribute<bool>>("On");
        isOn.valueHolder = Data::Values<bool>::make(Data::SimpleValue<bool>());
        isOn.setBool(true, "", 9, false);
        room.add<ValueAttribute<int>>("Nothing").valueHolder.reset();
        entities.rebuildIndex();
    }

    Attribute& at(const std::string& path) { return room.findPath(splitAttributePath(path)); }

    EntityCollection entities;
    Entity& room = entities.add(makeEntity("Room", "Hall"));
};

TEST_F(ExchangeModel, PathsLeadThroughGroupsAndLinks)
{
    EXPECT_EQ(at("Racks.1.Top.Slot").getInt(4, true), 20);
    EXPECT_EQ(at("Racks.Top.0.Slot").getInt(4, true), 10);
    EXPECT_EQ(at("Racks.1.Top.Slot").getPathString(false), "Room.Racks.Rack.Top.Server.Slot");
    EXPECT_EQ(at("Results.Note").getPathString(true), "Results.Note");
    EXPECT_EQ(at("Racks.1.Top.Slot").getOwningEntity()->getFullName(true), "Hall->Rack 2->S1");
    EXPECT_FALSE(room.hasPath(splitAttributePath("Racks.0")));
    EXPECT_THAT([&] { at("Racks.2"); }, ThrowsMessage<std::out_of_range>("entity i out of range"));
    EXPECT_THAT([&] { at("On.More"); }, ThrowsMessage<std::runtime_error>("Invalid path"));
    EXPECT_EQ(room.getNumberOfAttributes(true), 8u);
    EXPECT_EQ(&room.getAttribute(2, true), &at("Results.Note"));
    EXPECT_EQ(&room.getAttribute(3, true), &at("Racks"));
}

TEST(ExchangeEntity, SplitsDottedNamesIntoItsPathAndIsEqualOnlyWithItsOwnId)
{
    const auto control = makeEntity("Solution Control", "Run");
    const Attribute& count = addValue(control->add<CompositeAttribute>("Results.Iteration"), "Count", 3);
    EXPECT_EQ(count.getPathString(false), "Solution Control.Results.Iteration.Count");
    EXPECT_EQ(count.getPathString(true), "Results.Iteration.Count");
    EXPECT_TRUE(control->getPath(true).empty());
    // A look-up takes each component as a whole name, so a name with a point in it is not found by its path.
    EXPECT_FALSE(control->hasPath(splitAttributePath("Results.Iteration.Count")));
    EXPECT_EQ(splitAttributePath(".a..b."), (Path{"", "a", "", "b"}));
    EXPECT_TRUE(splitAttributePath("").empty());

    EXPECT_THAT([&] { control->getInt(0, false); }, ThrowsMessage<std::runtime_error>("Not Available"));
    EXPECT_FALSE(control->hasValue(0, false));
    EXPECT_FALSE(control->hasUnit());
    EXPECT_EQ(control->getUnit(), "");

    auto other = makeEntity("Solution Control", "Run");
    addValue(other->add<CompositeAttribute>("Results.Iteration"), "Count", 3);
    EXPECT_FALSE(other->equals(*control)) << "each entity has an id of its own";
    other->entityId = control->entityId;
    EXPECT_TRUE(other->equals(*control));
}

TEST_F(ExchangeModel, ACopyAndARecordGiveAnEqualTreeOfItsOwn)
{
    Entity read;
    readInto(read, textOf(room));
    const auto clone = room.clone();
    for (Entity* copy : {&read, static_cast<Entity*>(clone.get())}) {
        EXPECT_TRUE(copy->equals(room));
        copy->name = "Copy";
        Attribute& slot = copy->findPath(splitAttributePath("Racks.1.Top.Slot"));
        EXPECT_EQ(slot.getOwningEntity()->getFullName(true), "Copy->Rack 2->S1");
        copy->name = room.name;
        slot.setInt(21, "", 0, true);
        EXPECT_FALSE(copy->equals(room));
    }
}

TEST_F(ExchangeModel, TheRecordOfAValueHasItsFixedForm)
{
    EXPECT_EQ(textOf(at("Results.Temperature")),
              "<Type-string>\n<Intrinsic-size> 11 </Intrinsic-size>\n<data>\n\"Temperature\"\n</data>\n</Type-string>\n"
              "<Enum-AccessType> 1 </Enum-AccessType>\n"
              "<Value> <Data:ValueType-string>\n<Intrinsic-size> 13 </Intrinsic-size>\n<data>\n\"Chronological\"\n"
              "</data>\n</Data:ValueType-string>\n<Intrinsic-Size> 1 </Intrinsic-Size>\n<Enum-Key> 0 </Enum-Key>\n"
              "<FP-Value>\n21.123455\n</FP-Value>\n </Value>\n"
              "<Unit-string>\n<Intrinsic-size> 1 </Intrinsic-size>\n<data>\n\"C\"\n</data>\n</Unit-string>\n");
}

TEST_F(ExchangeModel, DamagedRecordsAreRefused)
{
    const std::string good = textOf(room);
    const std::tuple<std::string, std::string, std::string> damages[] = {
        {"<Enum-AttributeType> 5", "<Enum-AttributeType> 11", "Invalid type"},
        {"<Enum-EntityLinkType> 3", "<Enum-EntityLinkType> 2", "unable to create object of type NonOwnedLink!"},
        {"Chronological", "Chronologicol", "unable to create object of type Chronologicol!"},
        {"array>\n<Intrinsic-size> 2", "array>\n<Intrinsic-size> 3", "Found 3 instead of the expected 2"},
        {"NumberOfAttributes> 6", "NumberOfAttributes> 99999999999", "Error reading NumberOfAttributes"},
        {"\"Room\"", "\"Rooms\"", "Error reading string"},
        {"21.123455", "warm", "invalid stof argument"}};
    for (auto [from, to, message] : damages) {
        Entity read;
        const std::string text = std::string(good).replace(good.find(from), from.size(), to);
        EXPECT_THAT([&] { readInto(read, text); }, ThrowsMessage<std::exception>(HasSubstr(message)));
    }
    for (std::size_t length = 0; length + 1 < good.size(); length += 97) {
        Entity read;
        EXPECT_ANY_THROW(readInto(read, good.substr(0, length))) << length;
    }
}

TEST_F(ExchangeModel, ValuesConvertBetweenTheirTypes)
{
    auto& flag = addValue(room, "Flag", false);
    for (const auto& [text, truth] : std::map<std::string, bool>{
             {"No", false}, {"False", false}, {"no", true}, {"", false}, {"-5", true}, {"0.7", false}, {"3", true}}) {
        flag.setString(text, "", 0, true);
        EXPECT_EQ(flag.getString(0, true), truth ? "Yes" : "No") << text;
    }
    auto& whole = addValue(room, "Whole", 0);
    for (const auto& [number, kept] : {std::pair(-2.7f, -2), std::pair(3e9f, INT_MIN), std::pair(NAN, INT_MIN)}) {
        whole.setFloat(number, "", 0, true);
        EXPECT_EQ(whole.getInt(0, true), kept);
    }
    whole.setString("12abc", "", 0, true);
    EXPECT_EQ(whole.getFloat(0, true), 12);
    EXPECT_EQ(addValue(room, "Half", 0.5f).getString(0, true), "0.500000");
    EXPECT_THAT([&] { whole.setInt(1, "W", 0, true); }, ThrowsMessage<std::runtime_error>("Invalid Unit"));

    auto& late = room.add<ValueAttribute<float>>("Late");
    late.setFloat(5, "", 2, false);
    EXPECT_EQ(late.getFloat(7, false), 5);
    EXPECT_FALSE(late.hasValue(7, false));
    EXPECT_THROW(late.getFloat(1, false), std::out_of_range);
}

TEST_F(ExchangeModel, AShortcutSetsAllItsTargetsAndReadsWhatTheyAgreeOn)
{
    auto& locked = addValue(room, "Locked", 5, AccessType::Read);
    auto& free = addValue(room, "Free", 5);
    auto& both = room.add<ShortcutAttribute>("Both");
    both.targets = {{"Locked"}, {"Free"}};
    EXPECT_EQ(both.getInt(0, true), 5);
    EXPECT_EQ(both.getAttributeType(true), AttributeTypeId::Int);
    both.setInt(7, "any unit", 0, true);
    EXPECT_EQ(std::tuple(locked.getInt(0, true), free.getInt(0, true), both.getInt(0, true)), std::tuple(5, 7, 0));
    EXPECT_EQ(at("Warmth").getUnit(), "C");
    EXPECT_THROW(at("Warmth").setFloat(1, "", 0, true), AccessException);

    both.targets = {{"Nowhere"}};
    EXPECT_EQ(both.getInt(0, true), 0);
    EXPECT_THAT([&] { both.getFloat(0, true); }, ThrowsMessage<std::runtime_error>("Not Available"));
    EXPECT_EQ(both.getInterface()->setInt(1, 0), OrvixSDK::StatusCode::OtherError);

    both.targets = {{"Back"}};
    room.add<ShortcutAttribute>("Back").targets = {{"Both"}};
    EXPECT_THAT([&] { both.getInt(0, true); }, ThrowsMessage<std::runtime_error>(HasSubstr("back to itself")));
    EXPECT_THROW(both.setInt(0, "", 0, true), std::runtime_error);
    EXPECT_EQ(followShortcuts(&both), nullptr);
    both.targets = {{"Warmth"}};
    EXPECT_EQ(both.getUnit(), "C");
    EXPECT_EQ(followShortcuts(&both), &at("Results.Temperature"));
}

TEST_F(ExchangeModel, FailuresCrossTheBoundaryAsCodesAndMessages)
{
    IEntity& hall = *room.getEntityInterface();
    IAttribute *found = nullptr, *same = nullptr;
    float number = -1;
    EXPECT_EQ(failureOf(hall, hall.getAttribute(String("Results.Nope"), found)), "-2 Invalid path");
    EXPECT_EQ(failureOf(hall, hall.getAttribute(8, true, found)), "-4 Invalid child number");
    EXPECT_EQ(failureOf(hall, hall.getFloat(number, 4)), "-2 Not Available");
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(failureOf(hall, hall.getAttribute(String("Results.Temperature"), found)), "0 ");
    hall.getAttribute(1, true, same);
    EXPECT_EQ(found, same);
    EXPECT_EQ(failureOf(*found, found->setFloat(1, 4)), "-2 User has no write access");
    EXPECT_EQ(failureOf(*found, found->setString(String("x"), 4)), "-3 invalid stof argument");
    EXPECT_THAT([&] { check(*found, found->getFloat(number, -1)); }, ThrowsMessage<std::out_of_range>("Out of range"));
    EXPECT_EQ(number, -1);
    IAttribute& nothing = *at("Nothing").getInterface();
    EXPECT_EQ(failureOf(nothing, nothing.getFloat(number, 4)), "-2 No value available");

    static_cast<IShortcutAttribute*>(at("Warmth").getInterface())->getResolvedTarget(same = nullptr);
    EXPECT_EQ(found, same);
    IEntity *rack = nullptr, *owner = nullptr;
    static_cast<IListAttribute*>(at("Racks").getInterface())->getEntity(1, rack);
    rack->getOwningEntity(owner);
    EXPECT_EQ(owner, &hall);
}

// Every attribute's handle, an entity's too, is of the attribute kind, and the collection is its own handle; a call
// that succeeds clears what a failed one left.
TEST_F(ExchangeModel, HandlesTellTheirKindAndASuccessClearsTheLastFailure)
{
    IEntity& hall = *room.getEntityInterface();
    std::int32_t kind = 0, code = 0;
    for (const OrvixSDK::IHandle* handle : {static_cast<const OrvixSDK::IHandle*>(&hall),
                                            static_cast<const OrvixSDK::IHandle*>(at("Racks").getInterface())}) {
        EXPECT_EQ(handle->getHandleType(kind), 0);
        EXPECT_EQ(kind, 1);
    }
    EXPECT_EQ(static_cast<const OrvixSDK::IHandle&>(entities).getHandleType(kind), 0);
    EXPECT_EQ(kind, 6);

    IAttribute* found = nullptr;
    ASSERT_EQ(hall.getAttribute(String("Results.Nope"), found), -2);
    EXPECT_EQ(hall.getLastErrorCode(code), 0);
    EXPECT_EQ(code, -2);
    EXPECT_EQ(failureOf(hall, hall.getAttribute(String("Results.Temperature"), found)), "0 ");
    hall.getLastErrorCode(code);
    EXPECT_EQ(code, 0);
}

// Text crosses the boundary as bytes with a length: a copy stops at the end and refuses a place beyond it, a String
// owns its text and a StringRef writes into the caller's.
TEST(SdkStrings, CopyToTheirEndAndOwnOrReferToTheirText)
{
    std::string source = "abc";
    const String text(source);
    source[0] = 'z';
    char buffer[4] = {};
    EXPECT_EQ(text.copy(buffer, 10, 1), 2u);
    EXPECT_EQ(std::string(buffer, 2), "bc");
    EXPECT_EQ(text.copy(buffer, 1, 3), 0u);
    EXPECT_THROW(text.copy(buffer, 1, 4), std::out_of_range);
    EXPECT_EQ(toString(text), "abc");

    String empty("x");
    empty.assign("y", 0);
    EXPECT_EQ(empty.size(), 0u);
    std::string owned = "one";
    OrvixSDK::Tools::StringRef reference(owned);
    reference.assign("two", 3);
    EXPECT_EQ(owned, "two");
}

// Attributes are made empty before they read their records: a value with no entries, an entity with an id of its
// own; a link holds one entity at most, and a shortcut is equal only with the same paths in the same order.
TEST_F(ExchangeModel, AttributesAreMadeEmptyAndALinkHoldsOneEntity)
{
    const auto number = createAttribute(AttributeTypeId::Float, &room);
    EXPECT_EQ(number->parent(), &room);
    EXPECT_THAT([&] { number->getFloat(0, false); }, ThrowsMessage<std::out_of_range>("Out of range"));
    EXPECT_FALSE(number->hasValue(0, false));
    EXPECT_FALSE(number->hasUnit());
    for (const int type : {0, 11})
        EXPECT_THAT([&] { createAttribute(type, nullptr); }, ThrowsMessage<std::logic_error>("Invalid type")) << type;
    const auto first = createAttribute(AttributeTypeId::Entity, nullptr);
    const auto second = createAttribute(AttributeTypeId::Entity, nullptr);
    EXPECT_FALSE(static_cast<Entity&>(*first).entityId == static_cast<Entity&>(*second).entityId);

    auto& top = room.add<LinkAttribute>("Spare");
    top.addEntity(makeEntity("Server", "S8"));
    top.addEntity(makeEntity("Server", "S9"));
    EXPECT_EQ(top.getNumberOfEntities(), 1u);
    EXPECT_EQ(top.getEntity(0).name, "S9");
    EXPECT_EQ(top.getEntity(0).parent(), &room);
    EXPECT_FALSE(top.hasEntity(1));

    ShortcutAttribute written, read, reversed;
    written.targets = {{"A", "B"}, {"C"}};
    reversed.targets = {{"C"}, {"A", "B"}};
    readInto(read, textOf(written));
    EXPECT_TRUE(read.equals(written));
    EXPECT_FALSE(reversed.equals(written));
}

TEST_F(ExchangeModel, TheCollectionPrefersFullNames)
{
    const auto find = [&](const std::string& name, int occurrence) {
        IEntity* entity = nullptr;
        String fullName;
        if (const Status status = entities.findEntityByTypeAndName(String("Server"), String(name), occurrence, entity))
            return failureOf(entities, status);
        entity->getEntityFullName(true, fullName);
        return toString(fullName);
    };
    EXPECT_EQ(find("S1", 1), "Hall->Rack 2->S1");
    EXPECT_EQ(find("Hall->Rack 2->S1", 0), "Hall->Rack 2->S1");
    EXPECT_EQ(find("S1", 2), "-4 typeName not found");

    const Entity& loose = entities.add(makeEntity("Server", "S1"));
    entities.rebuildIndex();
    EXPECT_EQ(find("S1", 0), "S1");
    EXPECT_EQ(find("S1", 1), "-4 typeName not found");

    std::uint64_t count = 0;
    IEntity *byId = nullptr, *byPlace = nullptr;
    entities.getNumberOfAllEntities(count);
    entities.findEntityById(loose.entityId, byId);
    entities.getEntityFromAll(count - 1, byPlace);
    EXPECT_EQ(count, 6u);
    EXPECT_TRUE(byId && byId == byPlace);
    EXPECT_EQ(failureOf(entities, entities.getEntity(2, byId)), "-4 Argument is out of range");
    EXPECT_EQ(failureOf(entities, entities.findEntityByType(String("Fan"), 0, byId)), "-4 entity id not found");
}

TEST(ExchangeTransformations, CurvesInterpolateAndAreClampedByTheirFirstPoint)
{
    using Curve = Transformations::CurveTransformation;
    const std::tuple<std::vector<Curve::Point>, float, float> cases[] = {{{{0, 0}, {10, 100}}, 5, 50},
                                                                         {{{0, 0}, {10, 100}}, -1, 0},
                                                                         {{{0, 0}, {10, 100}}, 11, 100},
                                                                         {{{10, 100}, {0, 0}}, 2, 20},
                                                                         {{{10, 100}, {0, 0}}, 11, 0},
                                                                         {{{10, 100}, {0, 0}}, -1, 100},
                                                                         {{{3, 7}}, 1, 7},
                                                                         {{{1, 2}, {1, 4}, {3, 8}}, 1, 4},
                                                                         {{}, 1, 0}};
    for (const auto& [points, x, y] : cases) {
        Curve curve;
        curve.points = points;
        EXPECT_FLOAT_EQ(curve.apply(x), y) << x;
    }

    // The offset is added after the scaling, and after the power.
    Transformations::SimpleScalingTransformation scaled;
    scaled.offset = 2;
    scaled.scaling = 3;
    EXPECT_EQ(scaled.apply(4), 14);
    Transformations::PowerLawTransformation power;
    power.offset = 2;
    power.scaling = 3;
    power.power = 2;
    EXPECT_EQ(power.apply(4), 50);
    power.power = 0.5f;
    EXPECT_TRUE(std::isnan(power.apply(-4)));
}

} // namespace
} // namespace SolverExchange::Model
