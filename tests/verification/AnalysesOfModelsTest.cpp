// The analyses that a model file switches on, and the results that come back into it.

#include "Support/NestrelRun.h"
#include "Support/Verify.h"

#include <gmock/gmock.h>

#include <cmath>
#include <map>

namespace {

using namespace Support;

std::map<std::string, double> influencesOn(const NestrelRun& model, const std::string& rack)
{
    std::map<std::string, double> shares;
    for (const auto& item : model.resultOf(rack, "Influences").getComposite()->attributes())
        shares[(*item->getComposite())["Cooling Unit"].toString()] = (*item->getComposite())["Share"].doubleVal();
    return shares;
}

void verifyTheAirOfTheHall(const NestrelRun& hall, const std::string& name)
{
    // The units' air, and the cabinets', is the same from whichever end it is traced.
    const auto total = [&](const char* first, const char* second, const char* index) {
        return hall.result(first, "Volume Flow") * hall.result(first, index) +
               hall.result(second, "Volume Flow") * hall.result(second, index);
    };
    for (const char* index : {"Supply Effectiveness", "Return Effectiveness"})
        EXPECT_NEAR(total("West", "East", index), total("Contained", "Open", index), 0.005) << index;
    EXPECT_NEAR(hall.result("Inner", "Supply Effectiveness"), 1, 0.01);
    EXPECT_GT(hall.result("Open", "Recirculation"), 0.24) << "its grille gives 0.45 of the 0.6 m3/s that it takes";

    for (const std::string rack : {"Contained", "Open"}) {
        EXPECT_NEAR(hall.result(rack, "Supply Effectiveness") + hall.result(rack, "Recirculation"), 1, 0.005);
        auto shares = influencesOn(hall, rack);
        verify(name + "/zone-fractions-" + rack, shares["West"] + shares["East"], 1, 0.02);
    }
    EXPECT_GT(influencesOn(hall, "Contained")["West"], influencesOn(hall, "Open")["West"]);
}

TEST(AnalysesOfModels, AContainedAisleCapturesFully)
{
    NestrelRun hall(exampleText("contained-aisle.xml"));
    for (const std::string ranks : {"1", "2"}) {
        const ScopedVariable yields("OMPI_MCA_mpi_yield_when_idle", "1");
        hall.solve({"-restart", "-np", ranks});
        EXPECT_THAT(hall.output, testing::Not(testing::HasSubstr("Warning")));
        verifyTheAirOfTheHall(hall, "analyses-structured/" + ranks);
        verify("contained-aisle-capture/" + ranks, hall.result("Contained", "Cold Aisle Capture Index"), 1, 0.005);
        EXPECT_NEAR(hall.result("Open", "Cold Aisle Capture Index"), hall.result("Open", "Supply Effectiveness"), 0.02);
        EXPECT_NEAR(hall.result("Open", "Hot Aisle Capture Index"), hall.result("Open", "Return Effectiveness"), 0.02);

        // T0 times the entropy that the equipment takes out of the air. An estimate: it takes each intake as mixed.
        double entropy = 0;
        for (const char* object : {"West", "East", "Contained", "Open"})
            entropy += 1.19 * 1005 * hall.result(object, "Volume Flow") *
                       std::log((hall.result(object, "Mean Temperature In") + 273.15) /
                                (hall.result(object, "Mean Temperature Out") + 273.15));
        verifyRelative("exergy-of-a-hall/" + ranks, hall.result("Control", "Exergy Loss"), 293.15 * entropy, 0.1);
    }
}

TEST(AnalysesOfModels, TheMultiLevelGridHasTheIndicesAndTheZonesOnly)
{
    NestrelRun hall(exampleText("contained-aisle.xml"));
    hall.control().setValue("Grid Type", "Multi Level");
    hall.save();
    EXPECT_NE(hall.run(), 0);
    EXPECT_THAT(hall.output, testing::HasSubstr("the exergy loss needs the Grid Type Structured"));
    EXPECT_THAT(hall.output, testing::HasSubstr("its capture indices need"));

    hall.control().setValue("Calculate Exergy Loss", "No");
    hall.control().setValue("Capture Indices", "No");
    hall.save();
    hall.solve();
    verifyTheAirOfTheHall(hall, "analyses-multi-level");
}

TEST(AnalysesOfModels, AFanPassesTheTracersOn)
{
    // A vent gives a quarter of what a server takes in; the rest comes through an open wall. A fan drives both.
    NestrelRun room(roomModel("Effectiveness_Indices='Yes' Gravity='No' Refinement_Levels='0'",
                              "Width='0.6' Height='0.6' Depth='6'", R"(
        <Wall Side="Front" Side_Type="Open"/> <Wall Side="Rear" Side_Type="Open"/>
        <Vent Name="Supply" Z_Location="4.8" Width="0.6" Depth="0.3" Flow_Rate="0.05"/>
        <Fan Z_Location="3.6" Width="0.6" Height="0.6" Direction="-Z" Flow_Rate="0.2"/>
        <Cabinet Name="Rack" Z_Location="0.6" Height="0.6" Black_Box_Cabinet_Power="1 kW" Flow_Rate="0.2"/>)"));
    room.solve();
    verify("index-behind-a-fan", room.result("Rack", "Supply Effectiveness"), 0.25, 0.01);
    EXPECT_NEAR(room.result("Supply", "Supply Effectiveness"), 1, 0.02);
}

} // namespace
