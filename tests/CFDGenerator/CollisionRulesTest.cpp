#include "CFDGenerator/ProjectCollisionRules.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <set>

using namespace CFDGenerator;
using EntityModel::Entity;
using EntityModel::EntityPtr;
using Verdict = CollisionRules::Verdict;

namespace {

// The equipment editor's rule table, written out on its own: each registration once, in the order that the editor
// makes them. The tests below judge entities of these types by the rules that the checks and the solver use.
const std::vector<std::pair<std::string, std::string>> allowedPairs = [] {
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
        {"Test Chamber Side", {"Chassis Side", "Vent"}},
        {"PCB", {"Board Connector", "Daughter Board Socket", "Card Bay", "Electrical Boundary", "PCB Pad",
                 "PCB Conductor", "Heat Spreader", "Via"}},
        {"Substrate", {"Substrate Conductor", "Substrate Pad", "Via"}},
        {"Conductor Layer", {"Via", "PCB Pad", "PCB Conductor", "Substrate Pad", "Substrate Conductor", "Chassis Side",
                             "Test Chamber Side", "TIM"}},
        {"Resistor Network Node", {"TIM", "Cold Plate"}},
        {"Trace Segment", {"PCB", "Electrical Boundary", "PCB Pad", "PCB Conductor", "Substrate Conductor",
                           "Substrate Pad", "Via"}},
        {"Trace Junction", {"PCB", "Electrical Boundary", "PCB Pad", "PCB Conductor", "Substrate Pad",
                            "Substrate Conductor", "Via"}},
        {"Drive", {"Drive Bay"}},
        {"Chassis", {"Chassis Bay"}},
        {"Cooling Duct Segment", {"Chassis Side", "Pump", "Pumped Supply", "Pumped Return", "Cold Plate",
                                  "Cooling Duct Junction"}},
        {"Cold Plate", {"Cooling Duct Junction"}},
        {"Cable Socket", {"Cable Segment"}},
        {"Gap Pad", {"Component", "Solid Obstruction", "Capacitor", "Resistor", "Inductor", "Shielding Can",
                     "Chip Socket"}},
        {"Shielding Can", {"Component"}},
        {"Shielding Can Top", {"Component"}},
        {"Shielding Can Side", {"Component"}},
        {"Shielding Can", {"PCB"}},
        {"Shielding Can Top", {"PCB"}},
        {"Shielding Can Side", {"PCB"}},
        {"Shielding Can Side", {"Shielding Can Side"}},
        {"HTC Boundary", {"Resistor Network Node"}},
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [first, seconds] : rows)
        for (const std::string& second : seconds)
            pairs.emplace_back(first, second);
    return pairs;
}();

const std::vector<std::pair<std::string, std::string>> childPairs = {
    {"Heatsink", "Heatpipe"},          {"Heatsink", "Solid Obstruction"},    {"PCB", "Conductor Layer"},
    {"Substrate", "Conductor Layer"},  {"Fan Tray", "Fan"},                  {"Chassis Side", "Pumped Supply"},
    {"Chassis Side", "Pumped Return"}, {"Cooling Duct Segment", "Vent"},
};

const std::vector<std::string> ignoredTypes = {
    "Obstruction Hole", "Cutout Hole",  "PCB Hole",     "Substrate Hole", "Heatsink Cutout",
    "Group Obstruction", "Grid Control", "Result Volume", "Result Face",   "Result Plane",
    "Profile Plot",      "Resistor Network Node Hole",    "Heat Source",   "Face",
    "CAD Face",          "Terminal",     "Terminal Group",
};
const std::vector<std::string> recursivelyIgnoredTypes = {"CAD Instance", "CAD Solid"};

struct Condition {
    std::string type, attribute, value;
};
const std::vector<Condition> conditions = {
    {"Vent Opening", "Specification", "Open Hole"},    {"Solid Obstruction", "Type", "Encapsulant"},
    {"Solid Obstruction", "Other Type", "Substrate Trace"}, {"Solid Obstruction", "Other Type", "Heat Spreader"},
    {"Solid Obstruction", "Other Type", "Wire Bonds"},  {"Solid Obstruction", "Other Type", "Underfill"},
    {"Gap Pad", "Type", "Encapsulant"},                {"Gap Pad", "Other Type", "Substrate Trace"},
    {"Gap Pad", "Other Type", "Heat Spreader"},        {"Gap Pad", "Other Type", "Wire Bonds"},
    {"Gap Pad", "Other Type", "Underfill"},            {"Test Chamber Side", "Side Type", "Open"},
    {"Conductor Layer", "Modelling Level", "Detailed"},
};

const std::pair<std::string, std::string> criticalPair = {"Vent", "Vent"};

// The cabinet editor's set differs from that table: it lacks what the equipment editor adds, ignores the CAD entities
// plainly, without what is below them, and ignores three types more.
const std::set<std::pair<std::string, std::string>> equipmentOnlyPairs = {
    {"Test Chamber Side", "Vent"},
    {"Conductor Layer", "PCB Pad"},
    {"Conductor Layer", "PCB Conductor"},
    {"Conductor Layer", "Substrate Pad"},
    {"Conductor Layer", "Substrate Conductor"},
    {"Conductor Layer", "Chassis Side"},
    {"Conductor Layer", "Test Chamber Side"},
    {"Conductor Layer", "TIM"},
    {"Resistor Network Node", "TIM"},
    {"Resistor Network Node", "Cold Plate"},
    {"Cooling Duct Segment", "Cooling Duct Junction"},
    {"Cold Plate", "Cooling Duct Junction"},
    {"Gap Pad", "Component"},
    {"Gap Pad", "Solid Obstruction"},
    {"Gap Pad", "Capacitor"},
    {"Gap Pad", "Resistor"},
    {"Gap Pad", "Inductor"},
    {"Gap Pad", "Shielding Can"},
    {"Gap Pad", "Chip Socket"},
    {"HTC Boundary", "Resistor Network Node"},
};
const std::size_t cabinetChildPairs = 5; // the first ones of the table
const std::vector<std::string> cabinetIgnoredTypes = {
    "Obstruction Hole", "Cutout Hole", "PCB Hole", "Substrate Hole", "PCB Conductor Hole", "Substrate Conductor Hole",
    "Heatsink Cutout", "CAD Instance", "CAD Solid", "CAD Face", "Group Obstruction", "Grid Control", "Port",
    "Resistor Network Node Hole", "Result Volume", "Result Face", "Profile Plot", "Face",
};

/// A type that no rule names.
const std::string plain = "Plain Block";

std::set<std::string> everyType()
{
    std::set<std::string> types = {plain, criticalPair.first};
    for (const auto& pairs : {allowedPairs, childPairs})
        for (const auto& [first, second] : pairs)
            types.insert({first, second});
    types.insert(ignoredTypes.begin(), ignoredTypes.end());
    types.insert(recursivelyIgnoredTypes.begin(), recursivelyIgnoredTypes.end());
    types.insert(cabinetIgnoredTypes.begin(), cabinetIgnoredTypes.end());
    for (const Condition& condition : conditions)
        types.insert(condition.type);
    return types;
}

/// Definitions of every type of the table, so that the rules are judged whether or not the shipped definitions hold
/// a type: each has the attributes that a condition reads and may own any of the others.
std::string definitions()
{
    const std::set<std::string> types = everyType();
    std::string all;
    for (const std::string& type : types)
        all += (all.empty() ? "" : ",") + type;
    std::string text = R"(<Definitions version="2">)";
    for (const std::string& type : types)
        text += "<entity name=\"" + type +
                "\"><text name=\"Name\"/><text name=\"Type\"/><text name=\"Other Type\"/><text name=\"Side Type\"/>"
                "<text name=\"Modelling Level\"/><text name=\"Specification\"/><list name=\"Children\" of=\"" +
                all + "\"/></entity>";
    return text + "</Definitions>";
}

class CollisionRulesTest : public testing::Test {
protected:
    Entity& make(const std::string& type, Entity* owner = nullptr)
    {
        const EntityModel::Definition* definition = factory.findDefinition(EntityModel::TypeRef(type));
        if (!definition)
            throw std::logic_error("no definition of " + type);
        auto entity = std::make_unique<Entity>(*definition);
        return (owner ? *owner : *root).addChild(std::move(entity));
    }

    Verdict judge(const std::string& a, const std::string& b)
    {
        return rules.judge(make(a), make(b));
    }

    bool isAllowedPair(const std::string& a, const std::string& b) const
    {
        return std::ranges::any_of(allowedPairs, [&](const auto& pair) {
            return pair == std::pair{a, b} || pair == std::pair{b, a};
        });
    }

    Support::TempDir folder;
    Support::ScopedVariable keyFile{"KV_ORVIX_KEY_FILE", folder / "keys"};
    EntityModel::DataFactory factory{[&] {
        Support::writeFile(folder / "types.xml", definitions());
        return folder / "types.xml";
    }()};
    EntityPtr root = std::make_unique<Entity>(*factory.findDefinition(EntityModel::TypeRef(plain)));
    const CollisionRules rules = equipmentCollisionRules();
};

} // namespace

TEST_F(CollisionRulesTest, TheTableHasItsHundredAndThreeRegistrations)
{
    EXPECT_EQ(allowedPairs.size(), 62);
    EXPECT_EQ(childPairs.size(), 8);
    EXPECT_EQ(ignoredTypes.size() + recursivelyIgnoredTypes.size(), 19);
    EXPECT_EQ(conditions.size(), 13);
    EXPECT_EQ(allowedPairs.size() + childPairs.size() + ignoredTypes.size() + recursivelyIgnoredTypes.size() +
                  conditions.size() + 1,
              103);
}

TEST_F(CollisionRulesTest, EveryAllowedPairMayOverlapInEitherOrder)
{
    for (const auto& [first, second] : allowedPairs) {
        EXPECT_EQ(judge(first, second), Verdict::Allowed) << first << " with " << second;
        EXPECT_EQ(judge(second, first), Verdict::Allowed) << second << " with " << first;
    }
}

TEST_F(CollisionRulesTest, AChildOfAnAllowedPairMayOverlapOnlyTheEntityThatOwnsIt)
{
    for (const auto& [parent, child] : childPairs) {
        Entity& owner = make(parent);
        Entity& owned = make(child, &owner);
        EXPECT_EQ(rules.judge(owner, owned), Verdict::Allowed) << parent << " owning " << child;
        EXPECT_EQ(rules.judge(owned, owner), Verdict::Allowed) << child << " owned by " << parent;
        // The same two types side by side, or the child under another entity of the parent's type
        const Verdict apart = isAllowedPair(parent, child) ? Verdict::Allowed : Verdict::Reported;
        EXPECT_EQ(judge(parent, child), apart) << parent << " beside " << child;
        EXPECT_EQ(rules.judge(make(parent), owned), apart) << child << " under another " << parent;
    }
}

TEST_F(CollisionRulesTest, AnIgnoredTypeTakesNoPartAndOnlyTheRecursiveOnesTakeWhatIsBelowThem)
{
    for (const std::string& type : ignoredTypes) {
        Entity& ignored = make(type);
        EXPECT_TRUE(rules.isIgnored(ignored)) << type;
        EXPECT_EQ(rules.judge(ignored, make(plain)), Verdict::Allowed) << type;
        EXPECT_FALSE(rules.isIgnored(make(plain, &ignored))) << "a plain block under " << type;
    }
    for (const std::string& type : recursivelyIgnoredTypes) {
        Entity& ignored = make(type);
        EXPECT_TRUE(rules.isIgnored(ignored)) << type;
        Entity& child = make(plain, &ignored);
        Entity& grandchild = make(criticalPair.first, &child);
        EXPECT_TRUE(rules.isIgnored(child)) << "a plain block under " << type;
        EXPECT_TRUE(rules.isIgnored(grandchild)) << "a vent two levels under " << type;
        EXPECT_EQ(rules.judge(grandchild, make(criticalPair.first)), Verdict::Allowed) << type;
    }
}

TEST_F(CollisionRulesTest, AConditionallyIgnoredTypeIsIgnoredOnlyWithItsValue)
{
    for (const Condition& condition : conditions) {
        Entity& entity = make(condition.type);
        const std::string what = condition.type + " whose " + condition.attribute + " is ";
        EXPECT_FALSE(rules.isIgnored(entity)) << what << "empty";
        EntityModel::EntityEditor::setValue(entity, EntityModel::TypeRef(condition.attribute), "Something Else");
        EXPECT_FALSE(rules.isIgnored(entity)) << what << "Something Else";
        EntityModel::EntityEditor::setValue(entity, EntityModel::TypeRef(condition.attribute), condition.value);
        EXPECT_TRUE(rules.isIgnored(entity)) << what << condition.value;
        EXPECT_FALSE(rules.isIgnored(make(plain, &entity))) << "a plain block under " << what << condition.value;
    }
}

TEST_F(CollisionRulesTest, TwoVentsAreCriticalAndWhatNoRuleNamesIsReported)
{
    EXPECT_EQ(judge(criticalPair.first, criticalPair.second), Verdict::Critical);
    for (const std::string& type : everyType()) {
        if (!rules.isIgnored(make(type))) {
            EXPECT_EQ(judge(type, plain), Verdict::Reported) << type << " with a plain block";
        }
    }
    EXPECT_EQ(judge("Fan", "Fan Tray"), Verdict::Reported) << "a fan beside a fan tray that does not own it";
}

// No rule beyond the table: two types that no registration pairs are reported when they overlap, so a pair that the
// editor lets through without its row in the table fails here, and the count above is the editor's own.
TEST_F(CollisionRulesTest, NoTwoTypesOutsideTheTableMayOverlap)
{
    std::vector<std::string> judged;
    for (const std::string& type : everyType())
        if (!rules.isIgnored(make(type)))
            judged.push_back(type);
    for (std::size_t i = 0; i < judged.size(); ++i)
        for (std::size_t j = i; j < judged.size(); ++j) {
            const std::string& a = judged[i];
            const std::string& b = judged[j];
            const Verdict expected = isAllowedPair(a, b)               ? Verdict::Allowed
                                     : std::pair{a, b} == criticalPair ? Verdict::Critical
                                                                       : Verdict::Reported;
            EXPECT_EQ(judge(a, b), expected) << a << " with " << b;
            EXPECT_EQ(judge(b, a), expected) << b << " with " << a;
        }
}

TEST_F(CollisionRulesTest, TheCabinetSetIsTheEquipmentTableWithoutWhatTheEquipmentEditorAdds)
{
    const CollisionRules cabinet = cabinetCollisionRules();
    std::size_t allowed = 0;
    for (const auto& [first, second] : allowedPairs) {
        const bool shared = !equipmentOnlyPairs.contains({first, second});
        allowed += shared;
        EXPECT_EQ(cabinet.judge(make(first), make(second)), shared ? Verdict::Allowed : Verdict::Reported)
            << first << " with " << second;
    }
    EXPECT_EQ(allowed, 42);

    for (std::size_t i = 0; i < childPairs.size(); ++i) {
        const auto& [parent, child] = childPairs[i];
        Entity& owner = make(parent);
        const Verdict expected = i < cabinetChildPairs ? Verdict::Allowed : Verdict::Reported;
        EXPECT_EQ(cabinet.judge(owner, make(child, &owner)), expected) << parent << " owning " << child;
    }

    for (const std::string& type : everyType()) {
        Entity& entity = make(type);
        const bool ignored = std::ranges::find(cabinetIgnoredTypes, type) != cabinetIgnoredTypes.end();
        EXPECT_EQ(cabinet.isIgnored(entity), ignored) << type;
        EXPECT_FALSE(cabinet.isIgnored(make(plain, &entity))) << "a plain block under " << type;
    }

    std::size_t conditional = 0;
    for (const Condition& condition : conditions) {
        Entity& entity = make(condition.type);
        EntityModel::EntityEditor::setValue(entity, EntityModel::TypeRef(condition.attribute), condition.value);
        const bool shared = condition.type != "Gap Pad" && condition.attribute != "Modelling Level";
        conditional += shared;
        EXPECT_EQ(cabinet.isIgnored(entity), shared)
            << condition.type << " whose " << condition.attribute << " is " << condition.value;
    }
    EXPECT_EQ(conditional, 7);

    EXPECT_EQ(cabinet.judge(make(criticalPair.first), make(criticalPair.second)), Verdict::Reported);
}
