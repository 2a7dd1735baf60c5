#include "Support/SolvedCase.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Regions/RegionCoupling.h"

#include <gmock/gmock.h>

namespace {

using namespace CFDGenerator;
using namespace Support;
using testing::HasSubstr;
using testing::ThrowsMessage;

constexpr Box room{{0, 0, 0}, {1, 1, 1}};

TEST(CaseBuilder, GivesOutTheNumbersThatRegionsHaveInTheStore)
{
    TestCase c(boxLayout(room, {10, 10, 10}));
    const Box cabinet{{0.2, 0, 0.2}, {0.6, 0.8, 0.6}};
    const Ventrix::CompositeRegion* equipment = nullptr;
    c.addWalls("Room");
    c.addComposite(" Row\n1 ", [&] {
        equipment = &c.addEquipment({"Cabinet", {4, 2}},
                                    {.body = cabinet,
                                     .supplies = {outside(cabinet, Side::XHigh)},
                                     .returns = {outside(cabinet, Side::XLow), outside(cabinet, Side::YHigh)},
                                     .flow = 0.3,
                                     .heat = 1000});
    });
    const int heater = c.addHeatSource("Heater", {{0.7, 0, 0}, {0.9, 0.2, 0.2}}, 10).index;
    c.write();

    Ventrix::Project stored(c.store);
    stored.Read();
    EXPECT_EQ(stored.findRegion(heater)->name, "Heater");
    const Ventrix::CompositeRegion& object = *stored.findRegion(equipment->index)->asComposite();
    EXPECT_THAT(object.pathName(), testing::EndsWith("Row 1->Cabinet"));
    ASSERT_TRUE(object.HasCoupledReturnFlows());

    const Ventrix::Region& topReturn = *object.returnComposite()->GetMember(1);
    EXPECT_EQ(topReturn.regionId, (Ventrix::RegionId{4, 2}));
    const auto& coupling =
        *stored.find<Ventrix::RegionCoupling>(topReturn.attribute<Ventrix::FixFlow>()->couplingIndex);
    EXPECT_EQ(coupling.coupledRegion(0), object.supplyComposite()->GetMember(0));
    EXPECT_FLOAT_EQ(coupling.weights.at(0), -1.0f / 3);
    EXPECT_EQ(object.GetMember(3)->GetNumberOfLocalItems(), 2 * 4 * 8) << "Only the closed sides stay walls";
}

TEST(CaseBuilder, RefusesWhatWouldBeLostByName)
{
    const Box middle{{0.3, 0.3, 0.3}, {0.6, 0.6, 0.6}};
    const std::pair<const char*, std::function<void(TestCase&)>> faults[] = {
        {"Chip gets no cell",
         [](TestCase& c) {
             c.addHeatSource("Chip", {{0, 0, 0}, {0.01, 0.01, 0.01}}, 5);
         }},
        {"Far gets no cell",
         [](TestCase& c) {
             c.addObstruction("Far", {{2, 0, 0}, {3, 1, 1}});
         }},
        {"Vent gets no face", [](TestCase& c) { c.addOpening("Vent", outside(room, Side::XLow)); }},
        {"Vent gets no face",
         [](TestCase& c) {
             c.addOpening("Vent", inside({{-1, 0, 0}, {0, 1, 1}}, Side::XLow));
         }},
        {"Lamp is covered",
         [&](TestCase& c) {
             c.addHeatSource("Lamp", middle, 60);
             c.addObstruction("Crate", middle);
         }},
        {"Wall: a wall has a temperature or a heat flux",
         [](TestCase& c) { c.addWall("Wall", inside(room, Side::XLow), {.temperature = 1, .heatFlux = 1}); }},
    };
    for (const auto& [message, add] : faults) {
        TestCase c(boxLayout(room, {10, 10, 10}));
        const auto build = [&, &add = add] {
            add(c);
            c.write();
        };
        EXPECT_THAT(build, ThrowsMessage<std::runtime_error>(HasSubstr(message)));
        EXPECT_FALSE(std::filesystem::exists(c.store.getProjectFileName()));
    }
}

} // namespace
