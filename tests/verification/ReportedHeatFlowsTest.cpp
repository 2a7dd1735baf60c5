// The heat that enters and leaves a room, as its results report it: the balance is closed by a reader of the solved
// model file alone, so heat that no result reports is found missing.

#include "Support/NestrelRun.h"
#include "Support/Verify.h"

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>

namespace {

using namespace Support;

constexpr double stefanBoltzmann = 5.670374419e-8;

/// The terms of tests/verification/HeatBalance.py, W.
struct Balance {
    std::map<std::string, double> heatFlows; ///< the reported Heat_Flow, by the entity's name
    double through = 0;                      ///< what the objects, the sun and the walls bring in
    double residual = 0;                     ///< what the terms leave over
};

Balance solved(const std::string& model, const NestrelRun::Options& options = {})
{
    NestrelRun room(model);
    room.solve(options);
    const ProcessResult reader =
        run({pythonPath(), sourcePath("tests/verification/HeatBalance.py"), room.modelFile});
    EXPECT_EQ(reader.exitCode, 0) << reader.output;
    Balance balance;
    std::istringstream lines(reader.output);
    for (std::string name, term; lines >> name;) {
        double value = 0;
        if (name == "through" || name == "residual")
            lines >> (name == "through" ? balance.through : balance.residual);
        else if (lines >> term >> value; term == "Heat_Flow")
            balance.heatFlows[name] = value;
    }
    EXPECT_GT(balance.through, 0) << reader.output;
    return balance;
}

std::string room(const std::string& control, const std::string& contents)
{
    return roomModel("Maximum_Cell_Size='0.25' Refinement_Levels='0' Ray_Samples='5000' " + control,
                     "Width='2' Height='2' Depth='2'", contents);
}

const std::string supply = "<Vent Name='Supply' Y_Location='0.25' Z_Location='0.5' Height='0.5' Depth='1' "
                           "Flow_Rate='0.1' Temperature='20'/>",
                  extract = "<Vent Name='Extract' Y_Location='1.25' Z_Location='0.5' Height='0.5' Depth='1'/>",
                  // an extract of its own flow passes its air one way, as the reader of the balance takes it
    extractor = "<Vent Name='Extract' Y_Location='1.25' Z_Location='0.5' Height='0.5' Depth='1' Flow_Rate='-0.1'/>",
                  heater = "<Solid_Obstruction Name='Heater' X_Location='0.75' Y_Location='0.5' Z_Location='0.75' "
                           "Width='0.5' Height='0.5' Depth='0.5' Heat_Dissipated='300'/>";

/// The sun from the right, `altitude` degrees high, under a sky at 0 °C; the roof light that lets it in; and air in
/// through the floor beside the light and out through the right wall.
std::string sunFromTheRight(int altitude)
{
    return "Solve_Sun='Yes' Direct_Intensity='800' Sun_Altitude='" + std::to_string(altitude) +
           "' Sun_Azimuth='90' Sky_Temperature='0' ";
}
const std::string roofLight = "<Window Name='Roof' X_Location='0.5' Y_Location='2' Z_Location='0.5' Width='1' "
                              "Depth='1' Transmittance='60' Temperature='10' U_Value='2'/>",
                  roofLitVents = "<Vent Name='Supply' X_Location='0.5' Width='1' Depth='0.25' Flow_Rate='0.05' "
                                 "Temperature='20'/><Vent Name='Extract' X_Location='2' Y_Location='1.5' "
                                 "Z_Location='0.5' Height='0.5' Depth='1' Flow_Rate='-0.05'/>";

/// Walls that pass heat to 10 °C outside, and the sun through the roof light onto the left wall.
std::string roofLitRoom(const std::string& vents)
{
    return room("Radiation_Model='None' " + sunFromTheRight(50),
                "<Wall Name='Walls' Temperature='10' Outside_Coefficient='10' Thermal_Resistance='0.2'/>" + roofLight +
                    vents);
}

TEST(ReportedHeatFlows, AVentReportsWhatItRadiatesSoThatTheBalanceCloses)
{
    // Both vents lie in the left wall, and see only the other walls: black, and held at 40 °C. Each is as black as the
    // surroundings at 20 °C beyond it, so it radiates out sigma A (T⁴ - T_amb⁴).
    const Balance held = solved(room("Radiation_Model='Full'", "<Wall Name='Walls' Temperature='40' Emissivity='1'/>" +
                                                                   supply + extract));
    verify("radiation-balance/held-walls", held.residual / held.through, 0, 0.001);
    const double outOfEach = stefanBoltzmann * 0.5 * (std::pow(313.15, 4) - std::pow(293.15, 4));
    for (const char* vent : {"Supply", "Extract"}) {
        ASSERT_TRUE(held.heatFlows.contains(vent)) << vent;
        verifyRelative(std::string("radiated-through-vent/") + vent, held.heatFlows.at(vent), -outOfEach, 0.005);
    }

    // Without a wall that passes heat, the heater's 300 W leave with the air and through the vents. The walls report
    // what the balance of their surfaces leaves at the stop, a few parts in ten million of the heat (1.0e-4 W here,
    // and 0 at a stop a thousand times tighter), which the reader counts among what enters where it is above 0.
    const Balance heated = solved(room("Radiation_Model='Full'", heater + supply + extract));
    EXPECT_NEAR(heated.through, 300, 300 * 1e-6);
    EXPECT_LT(heated.heatFlows.at("Extract"), -10);
    verify("radiation-balance/heater", heated.residual / heated.through, 0, 0.001);
}

TEST(ReportedHeatFlows, ASunlitWallReportsWhatPassesItWithoutRadiation)
{
    // Sunlight on the outside of the wall that faces the sun
    const std::string facade = "<Wall Name='Facade' Side='Front' Temperature='0' Outside_Coefficient='25' "
                               "Thermal_Resistance='0.5' Sunlit='{}'/>";
    const std::string sun = "Radiation_Model='None' Solve_Sun='Yes' Direct_Intensity='1200' Sun_Altitude='35' ";
    const auto withFacade = [&](const char* sunlit) {
        std::string wall = facade;
        wall.replace(wall.find("{}"), 2, sunlit);
        return room(sun, wall + heater + supply + extractor);
    };
    const Balance lit = solved(withFacade("Yes")), shaded = solved(withFacade("No"));
    verify("sunlit-wall-balance/outside", lit.residual / lit.through, 0, 0.001);
    EXPECT_GT(lit.heatFlows.at("Facade"), shaded.heatFlows.at("Facade") + 10);
    verify("sunlit-wall-balance/shaded", shaded.residual / shaded.through, 0, 0.001);

    // Sunlight through a roof light onto the inside of the left wall, which shares it with the air and the sky: the
    // solar gain counts it, and the wall what passes through it.
    const Balance inside = solved(roofLitRoom(roofLitVents));
    verify("sunlit-wall-balance/inside", inside.residual / inside.through, 0, 0.001);
}

TEST(ReportedHeatFlows, WhatSunlitWallsThatPassNoHeatRadiateToTheSkyLeavesThroughThem)
{
    // The roof light's sun falls on the left wall and the floor, which pass no heat: under the sky at 0 °C most of it
    // leaves again, and the wall that holds the surface reports it, or else the room for the sides that no wall names.
    for (const char* radiation : {"None", "Full"})
        for (const bool named : {true, false}) {
            const std::string walls = named ? "<Wall Name='Walls' Solar_Reflectance='20'/>" : "";
            const Balance lit = solved(
                room(sunFromTheRight(50) + "Radiation_Model='" + radiation + "'", walls + roofLight + roofLitVents));
            const std::string holder = named ? "Walls" : "Room", name = std::string(radiation) + "/" + holder;
            EXPECT_NEAR(lit.through, 800 * std::sin(50 * std::numbers::pi / 180) * 0.6, 0.01) << name;
            ASSERT_TRUE(lit.heatFlows.contains(holder)) << name;
            EXPECT_LT(lit.heatFlows.at(holder), -0.4 * lit.through) << name;
            verify("sky-wall-balance/" + name, lit.residual / lit.through, 0, 0.001);
        }
}

TEST(ReportedHeatFlows, WhatASunlitBodyRadiatesToTheSkyLeavesThroughIt)
{
    // The roof light's sun falls almost straight down onto a block, whose top radiates to the sky at 0 °C and so sends
    // out much of what it takes in: the block reports that, as the sides of the room report theirs, whether the sun
    // warms its cells (of metal) or its surface (a hollow body), on either grid. The other objects are hollow bodies
    // to the solve, and each reports its own.
    struct Body {
        std::string name, element;
        std::vector<std::string> grids = {"Structured", "Multi Level"}, radiations = {"None", "Full"};
    };
    const std::vector<Body> bodies{
        {"metal", "<Solid_Obstruction MaterialLink='metal'"},
        {"hollow", "<Solid_Obstruction"},
        {"column", "<Column", {"Structured"}, {"None"}},
        {"partition", "<Partition_Wall", {"Structured"}, {"None"}},
        {"cabinet", "<Cabinet Black_Box_Cabinet_Power='0' Flow_Rate='0'", {"Structured"}, {"None"}},
        {"cooling-unit", "<Air_Cooling_Unit Flow_Rate='0'", {"Structured"}, {"None"}}};
    for (const auto& [body, element, grids, radiations] : bodies)
        for (const std::string& grid : grids)
            for (const std::string& radiation : radiations) {
                std::string model =
                    room(sunFromTheRight(80) + "Radiation_Model='" + radiation + "' Grid_Type='" + grid + "'",
                         element + " Name='Block' Z_Location='0.25' Width='1.5' Height='0.5' Depth='1.5'/>" +
                             roofLight + roofLitVents);
                model.insert(model.find('>') + 1, "<Material id='metal' Conductivity='50'/>");
                const Balance lit = solved(model);
                const std::string name =
                    body + "/" + radiation + "/" + (grid == "Structured" ? "structured" : "multi-level");
                ASSERT_TRUE(lit.heatFlows.contains("Block")) << name;
                EXPECT_LT(lit.heatFlows.at("Block"), -0.2 * lit.through) << name;
                verify("sky-body-balance/" + name, lit.residual / lit.through, 0, 0.001);
            }
}

TEST(ReportedHeatFlows, SunlightOnAVentUnderASkyWarmsTheAirBeforeIt)
{
    // Both vents lie in the patch of sunlight on the left wall. The solar gain counts what falls on them.
    const Balance lit = solved(roofLitRoom(supply + extractor));
    verify("sunlit-vent-balance", lit.residual / lit.through, 0, 0.001);
}

TEST(ReportedHeatFlows, AnOpeningThatPassesAirBothWaysReportsEachWay)
{
    // The heater's air rises out of the top of the opening, and the room's air comes in below: the net flow is nothing.
    const std::string heater = "<Solid_Obstruction Name='Heater' X_Location='0.3' Y_Location='0.1' Z_Location='0.3' "
                               "Width='0.3' Height='0.3' Depth='0.4' Heat_Dissipated='100'/>";
    for (const std::string opening : {"<Wall Name='Open' Side='Right' Side_Type='Open'/>",
                                      "<Vent Name='Open' X_Location='1' Height='1' Depth='0.5'/>"}) {
        const Balance room = solved(roomModel("Maximum_Cell_Size='0.1' Refinement_Levels='0'",
                                              "Width='1' Height='1' Depth='1'", opening + heater));
        EXPECT_NEAR(room.through, 100, 1e-9);
        verify("both-ways-balance/" + opening.substr(1, 4), room.residual / room.through, 0, 0.001);
    }
}

TEST(ReportedHeatFlows, ASourceWhoseHeatFollowsItsTemperatureReportsWhatItGaveOff)
{
    // No total power counts it: 299 W/K of air carry off what it gives at the temperature that it reaches, some 2990 W
    // of the 5980 W that it gives at 20 °C.
    const Balance duct = solved(
        roomModel("Maximum_Cell_Size='0.1' Refinement_Levels='0' Gravity='No'", "Width='2' Height='0.5' Depth='0.5'",
                  "<Wall Side_Type='Symmetry'/> <Vent Name='In' Height='0.5' Depth='0.5' Flow_Rate='0.25'/>"
                  "<Vent Name='Out' X_Location='2' Height='0.5' Depth='0.5'/>"
                  "<Heat_Source Name='Heater' X_Location='1' Width='0.1' Height='0.5' Depth='0.5' "
                  "Temperature_Dependent_Heat_Dissipation='Yes' Heat_Dissipated_Temperature_Curve='20,5980; 40,0'/>"));
    EXPECT_NEAR(duct.through, 2990, 30);
    verify("following-source-balance", duct.residual / duct.through, 0, 0.001);
}

TEST(ReportedHeatFlows, AChamberOpenToTheAirAroundItReportsWhatItsAirCarriesOff)
{
    // The equipment editor's new model, the test chamber open on every side, with the library's power supply in it:
    // the air that enters and leaves through the open sides, as the wall reports it each way, takes the 40 W, and
    // under Full radiation what the sides radiate too; on one process and on two.
    std::string model = readFile(sourcePath("config/Templates/TemplateProjects/QuorvaneSolver/New Equipment.xml"));
    std::string supply = readFile(sourcePath("config/Library/Heat Sources/Generic/Power Supply 40 W.xml"));
    model.insert(model.find("</Test_Chamber>"), supply);
    for (const char* radiation : {"None", "Full"}) {
        std::string control = model;
        control.replace(control.find("<Solution_Control/>"), 19,
                        std::string("<Solution_Control Radiation_Model='") + radiation + "'/>");
        for (const NestrelRun::Options& cores : {NestrelRun::Options{}, NestrelRun::Options{"-np", "2"}}) {
            const std::string name = std::string(radiation) + (cores.empty() ? "/np1" : "/np2");
            const Balance chamber = solved(control, cores);
            EXPECT_NEAR(chamber.through, 40, 1e-9) << name;
            ASSERT_TRUE(chamber.heatFlows.contains("Wall")) << name;
            verify("open-chamber-balance/" + name, chamber.residual / chamber.through, 0, 0.001);
        }
    }
}

} // namespace
