// Each kind of object that a model can hold, from its text to its results, in a case with a known answer.

#include "Support/Environment.h"
#include "Support/GeneratedModel.h"
#include "Support/NestrelRun.h"
#include "Support/Process.h"
#include "Support/Verify.h"
#include "verification/SmallModels.h"
#include "verification/StopAgainstFloor.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <sstream>

using namespace Support;
using Verification::verifyAgainstFloor;

namespace {

constexpr double rho = 1.19, rhoCp = rho * 1005;

/// A sheet across the duct.
std::string across(const std::string& type, const std::string& name, double x, const std::string& values = "")
{
    return fmt::format("<{} Name='{}' X_Location='{}' Height='0.5' Depth='0.5' {}/>", type, name, x, values);
}

const std::string slipperyWalls = "<Wall Side_Type='Symmetry'/>";
const std::string outlet = across("Vent", "Out", 2);
/// 1 m/s, and 299 W/K.
const std::string throughFlow = across("Vent", "In", 0, "Flow_Rate='0.25'") + outlet;
constexpr double capacityFlow = 0.25 * rhoCp;

/// 2 m along x and 0.5 m square, at 20 °C, with a sensor near each end and a metal to refer to.
std::string ductModel(const std::string& contents, const std::string& control = "")
{
    std::string xml =
        roomModel("Maximum_Cell_Size='0.1' Gravity='No' " + control, "Width='2' Height='0.5' Depth='0.5'",
                  contents + "<Sensor Name='Before' X_Location='0.35' Y_Location='0.25' Z_Location='0.25'/>"
                             "<Sensor Name='After' X_Location='1.75' Y_Location='0.25' Z_Location='0.25'/>");
    return xml.insert(xml.find("<Room "),
                      "<Material id='metal' Conductivity='200' Density='2700' Specific_Heat='900'/>"
                      "<Material id='layers' Conductivity.Type='Orthotropic' K1='1' K2='2' K3='50'/>");
}

struct Solved : GeneratedModel {
    explicit Solved(const std::string& xml) : GeneratedModel(xml) { solve(); }

    double heatCarriedAway() const { return capacityFlow * (result("Out", "Air Temperature") - 20); }
    double resultAt(std::string_view entity, const std::string& name, double time) const
    {
        for (const auto [x, y] : resultOf(entity, name + " Curve").curveVal())
            if (std::abs(x - time) < 1e-3)
                return y;
        throw std::runtime_error("The curve has no such time");
    }
};

/// A small room with a cabinet of that power in front of two grilles, and a sensor in its cold air.
std::string serverRoom(const std::string& power, const std::string& contents, const std::string& control = "")
{
    return roomModel("Maximum_Cell_Size='0.6' " + control, "Width='4.8' Height='2.7' Depth='4.2'",
                     fmt::format(R"(<Raised_Floor Height='0.45'/>
        <Floor_Grille Name='Grille' X_Location='2.4' Z_Location='2.4'/> <Floor_Grille X_Location='3' Z_Location='2.4'/>
        <Cabinet Name='Cabinet' X_Location='2.4' Z_Location='1.2' Black_Box_Cabinet_Power='{}'/>
        <Sensor id='aisle' Name='Aisle' X_Location='2.7' Y_Location='1.5' Z_Location='2.7'/> {})",
                                 power, contents));
}

std::string downFlowUnit(const std::string& values)
{
    return "<Air_Cooling_Unit Name='Unit' Z_Location='1.2' Angle='90' Flow_Rate='0.7' " + values + "/>";
}

} // namespace

// ---- Walls

TEST(ModelledWalls, PassTheHeatThatTheAirCarriesAway)
{
    const auto floor = [](const std::string& name, const std::string& values) {
        Solved duct(ductModel(throughFlow + "<Wall Name='Floor' Side='Floor' " + values + "/>"));
        EXPECT_NEAR(duct.result("Floor", "Heat Flow"), duct.heatCarriedAway(), 0.5) << values;
        const double heat = duct.result("Floor", "Heat Flow");
        if (!name.empty())
            verifyAgainstFloor("modelled/wall/" + name, duct);
        return heat;
    };
    verifyRelative("model/wall/flux", floor("flux", "Heat_Flux='100'"), 100, 1e-4);
    // Over 1 m², the outside film and the wall add 1 K/W to the resistance of the air.
    const double bare = floor("bare", "Temperature='50'");
    EXPECT_GT(bare, 60);
    verifyRelative("model/wall/outside", floor("", "Temperature='50' Outside_Coefficient='2' Thermal_Resistance='0.5'"),
                   30 / (1 + 30 / bare), 0.01);
}

TEST(ModelledWalls, ConductThroughSolidsAndPartitionsInSeries)
{
    // Turned, the second block has its K3 along the duct.
    Solved bar(ductModel(R"(
        <Wall Name='Cold' Side='Left' Temperature='20'/> <Wall Name='Hot' Side='Right' Temperature='40' Outside_Coefficient='100'/>
        <Solid_Obstruction Name='Metal' Width='1' Height='0.5' Depth='0.5' MaterialLink='metal'/>
        <Solid_Obstruction X_Location='1' Width='0.5' Height='0.5' Depth='1' Angle='90' MaterialLink='layers'/>)" +
                             across("Partition_Wall", "Gap", 1, "Thermal_Resistance='0.005'"),
                         "Solve_Flow='No'"));
    const double heat = 20 * 0.25 / (1 / 200.0 + 0.005 + 1 / 50.0 + 1 / 100.0);
    verifyRelative("model/bar/in", bar.result("Hot", "Heat Flow"), heat, 0.005);
    verifyRelative("model/bar/out", bar.result("Cold", "Heat Flow"), -heat, 0.005);
    verify("model/bar/mean", bar.result("Metal", "Mean Temperature"), 20 + 0.5 * heat / (200 * 0.25), 0.01);
    verifyAgainstFloor("modelled/bar", bar);
}

// ---- Vents and fans

TEST(ModelledVents, LoseThePressureThatTheirLawsGive)
{
    const double head = rho / 2, plate = std::pow((1 + 0.707 * std::sqrt(0.6) - 0.4) / 0.4, 2);
    const std::string inlet = across("Vent", "In", 0, "Flow_Rate='0.25'");
    const struct {
        std::string name, contents;
        double pressure, tolerance;
    } cases[] = {
        {"coefficient", outlet + across("Vent", "Grille", 1, "Loss_Coefficient='10'"), 10 * head, 0.005},
        // At the Reynolds number of its holes a plate loses a little more than in the limit.
        {"plate", outlet + across("Vent", "Grille", 1, "Open_Area='40'"), plate * head, 0.1},
        {"opening", across("Vent", "Out", 2, "Open_Area='40' Pressure='3'"), 3 + plate * head, 0.005},
        {"porous",
         outlet +
             "<Porous_Block X_Location='0.8' Width='0.5' Height='0.5' Depth='0.4' Angle='90' Z_Loss_Coefficient='25'/>",
         25 * 0.4 * head, 0.005},
        {"permeable",
         outlet + "<Porous_Block X_Location='0.8' Width='0.4' Height='0.5' Depth='0.5' Permeability='1e-6'/>",
         1.84e-5 * 0.4 / 1e-6, 0.005},
    };
    for (const auto& [name, contents, pressure, tolerance] : cases) {
        const Solved duct(ductModel(slipperyWalls + inlet + contents));
        verifyRelative("model/loss/" + name, duct.result("Before", "Pressure"), pressure, tolerance);
        if (name == "coefficient") {
            EXPECT_NEAR(duct.result("Grille", "Pressure Drop"), pressure, 0.03);
            EXPECT_NEAR(duct.result("Grille", "Volume Flow"), 0.25, 1e-4);
        }
    }
}

TEST(ModelledVents, ADiffuserSpreadsTheJetThatAPlainVentSendsDown)
{
    const auto room = [](int angle) {
        return roomModel("Maximum_Cell_Size='0.3'", "Width='3' Height='2.4' Depth='3'",
                         fmt::format(R"(
            <Vent X_Location='1.2' Y_Location='2.4' Z_Location='1.2' Width='0.6' Depth='0.6' Flow_Rate='0.2' Spread_Angle='{}'/>
            <Vent Name='Out' Height='0.3' Depth='0.6'/>
            <Sensor Name='Below' X_Location='1.55' Y_Location='1.5' Z_Location='1.55'/>
            <Sensor Name='Beside' X_Location='1.9' Y_Location='2.35' Z_Location='1.55'/>)",
                                     angle));
    };
    const Solved plain(room(0)), diffuser(room(70));
    EXPECT_NEAR(diffuser.result("Out", "Volume Flow"), -0.2, 1e-3);
    EXPECT_LT(diffuser.result("Below", "Speed"), plain.result("Below", "Speed") / 3);
    EXPECT_GT(diffuser.result("Beside", "Speed"), plain.result("Beside", "Speed") * 3);
}

TEST(ModelledFans, WorkWhereTheirCurveMeetsTheLoss)
{
    // The loss is 50 Pa at 0.25 m³/s, and so is the curve. Air that enters a plain opening loses a further 2 heads.
    const std::string curve = "Direction='+X' Fan_Curve='0,100; 0.5,0'";
    const auto loss = [](double x, double heads) {
        return across("Vent", "Loss", x, fmt::format("Loss_Coefficient='{}'", 100 / rho - heads));
    };
    const struct {
        std::string name, contents;
        double speed;
    } cases[] = {
        {"inside", across("Vent", "In", 0) + across("Fan", "Fan", 1, curve) + loss(2, 2), 1},
        {"fixed", across("Vent", "In", 0) + across("Fan", "Fan", 1, "Direction='+X' Flow_Rate='0.25'") + loss(2, 2), 1},
        {"blowing-in", across("Fan", "Fan", 0, curve) + loss(2, 0), 1},
        {"blowing-out", loss(0, 0) + across("Fan", "Fan", 2, curve + " Relative_Speed='50'"), 0.5},
    };
    for (const auto& [name, contents, speed] : cases) {
        const Solved duct(ductModel(slipperyWalls + contents));
        verifyRelative("model/fan/" + name + "/flow", duct.result("Fan", "Volume Flow"), 0.25 * speed, 0.005);
        verifyRelative("model/fan/" + name + "/rise", duct.result("Fan", "Pressure Rise"), 50 * speed * speed, 0.005);
    }
}

/// A fan on a fixed flow reports its rise, which the friction of the channel that it drives sets: the laminar flow
/// between two plates 0.04 m apart, 2 mm cells, heated, at Re_Dh 259. The flow is fixed, and the rise settles as the
/// profile develops along the channel, long after the residuals have met their stop; it once lay 4 % from its floor
/// there. At the default stop it lies within 1 % of its floor, where the fan blows in through the end of the channel
/// and where it stands in it.
TEST(ModelledFans, OnAFixedFlowRiseAtTheStopWithinOnePercentOfTheFloor)
{
    constexpr double gap = 0.04, cell = 0.002, flow = 0.05 * gap * cell;
    const auto fan = [&](double x) {
        return fmt::format("<Fan Name='Fan' X_Location='{}' Height='{}' Depth='{}' Direction='+X' Flow_Rate='{}'/>", x,
                           gap, cell, flow);
    };
    const std::string inlet = fmt::format("<Vent Height='{}' Depth='{}'/>", gap, cell);
    for (const auto& [name, contents] : {std::pair("blowing-in", fan(0)), std::pair("inside", inlet + fan(0.1))}) {
        GeneratedModel channel(roomModel(
            fmt::format("Maximum_Cell_Size='{}' Refinement_Levels='0' Gravity='No' Turbulence_Model='Laminar'", cell),
            fmt::format("Width='1.5' Height='{}' Depth='{}'", gap, cell),
            contents + fmt::format("<Wall Side='Front' Side_Type='Symmetry'/><Wall Side='Rear' Side_Type='Symmetry'/>"
                                   "<Wall Side='Floor' Heat_Flux='100'/><Wall Side='Ceiling' Heat_Flux='100'/>"
                                   "<Vent X_Location='1.5' Height='{}' Depth='{}'/>",
                                   gap, cell)));
        channel.solve();
        const int stop = channel.iterations;
        const double rise = channel.result("Fan", "Pressure Rise");
        channel.control().setSIValue(EntityModel::Termination_Factor_t,
                                     channel.control().number(EntityModel::Termination_Factor_t) * 1e-4);
        channel.control().setSIValue(EntityModel::Number_of_Iterations_t, stop + 2000);
        channel.options.continueSolution = true;
        channel.solve(GeneratedModel::Convergence::Optional);
        const double floor = channel.result("Fan", "Pressure Rise");
        fmt::print("FIXED-FAN {} stop={} floor={} rise={:.6g} floor-rise={:.6g}\n", name, stop,
                   stop + channel.iterations, rise, floor);
        EXPECT_GT(floor, 0) << name;
        verifyRelative(fmt::format("model/fan/fixed/{}/rise-against-floor", name), rise, floor, 0.01);
    }
}

// ---- Bodies and sources

TEST(ModelledBodies, GiveAllTheirHeatToTheAirWhateverTheirShape)
{
    const std::string place = "Name='Body' X_Location='0.7' Y_Location='0.15' Z_Location='0.15' Heat_Dissipated='30' ";
    const std::string cube = "Width='0.2' Height='0.2' Depth='0.2' ";
    const auto solve = [&](const std::string& type, const std::string& values, const std::string& floorName = "") {
        auto duct = std::make_unique<Solved>(ductModel(throughFlow + "<" + type + " " + place + values + "/>"));
        EXPECT_NEAR(duct->heatCarriedAway(), 30, 0.15) << type << ' ' << values;
        if (!floorName.empty())
            verifyAgainstFloor("modelled/body/" + floorName, *duct);
        return duct;
    };
    solve("Solid_Obstruction", "Shape='Cylinder' Diameter='0.2' Height='0.2' MaterialLink='metal'", "cylinder");
    solve("Solid_Obstruction", "Shape='Polygon' Outline='0,0; 0.2,0; 0,0.2' Height='0.2' Angle='30'", "polygon");
    solve("Heat_Source", "Width='0.2' Height='0' Depth='0.2'", "source");
    solve("Porous_Block", cube + "Loss_Coefficient='5'", "porous");
    EXPECT_FALSE(solve("Solid_Obstruction", cube)->resultOf("Body", "Surface Temperature").isDefined());

    const auto bare = solve("Solid_Obstruction", cube + "MaterialLink='metal'");
    const auto coated = solve("Solid_Obstruction", cube + "MaterialLink='metal' Contact_Resistance='0.1'");
    EXPECT_GT(bare->result("Body", "Max Temperature"), bare->result("Body", "Mean Temperature"));
    verifyRelative("model/body/contact",
                   coated->result("Body", "Mean Temperature") - coated->result("Body", "Surface Temperature"),
                   30 * 0.1 / 0.24, 0.01);

    const auto package = solve("Solid_Obstruction",
                               cube + "Junction_to_Case_Thermal_Resistance='1' "
                                      "Junction_to_Board_Thermal_Resistance='2'",
                               "two-resistors");
    const auto fall = [&](const char* to) {
        return package->result("Body", "Junction Temperature") - package->result("Body", to);
    };
    verifyRelative("model/body/two-resistors", fall("Case Temperature") / 1 + fall("Board Temperature") / 2, 30, 0.005);
}

/// "Name Surface_Temperature Max_Temperature" of each solid obstruction in a solved model file, read by Python.
constexpr const char* readSolidTemperatures = R"(
import sys
from xml.etree import ElementTree
for body in ElementTree.parse(sys.argv[1]).getroot().iter("Solid_Obstruction"):
    values = [body.findtext("Simulation_Results/" + name) for name in ("Surface_Temperature", "Max_Temperature")]
    assert all(value.endswith(" C") for value in values), values
    print(body.findtext("Identification/Name"), *(value.split()[0] for value in values))
)";

/// The mean over a body's surface takes in its faces on the edge of the grid, at the temperatures of their cells, as a
/// wall there reports them. The pad between the block and the wall at the edge reported the face that it shares with
/// the block alone, at the block's own figure, and so 82.5 °C above its hottest cell, where its temperature falls
/// evenly from 82.5 °C to the wall's: its face on the wall lies at its first cell's, and its sides at its mean, 51.25.
TEST(ModelledBodies, ReportTheMeanOverTheirWholeSurfaceWhereItMeetsTheEdgeOfTheGrid)
{
    for (const char* grid : {"Structured", "Multi Level"})
        for (const double cell : {0.0025, 0.001}) {
            SCOPED_TRACE(fmt::format("{} at {} m", grid, cell));
            NestrelRun box(Verification::blockOnAPad(
                fmt::format(R"(Grid_Type="{}" Maximum_Cell_Size="{}")", grid, cell)));
            box.solve();
            const ProcessResult read = run({pythonPath(), "-c", readSolidTemperatures, box.modelFile});
            ASSERT_EQ(read.exitCode, 0) << read.output;
            std::istringstream lines(read.output);
            std::map<std::string, std::pair<double, double>> bodies;
            for (std::string name; lines >> name;)
                lines >> bodies[name].first >> bodies[name].second;
            ASSERT_EQ(bodies.size(), 2u) << read.output;

            const double end = 0.04 * 0.04, side = 4 * 0.04 * 0.005, halfCell = 1000 * cell / 2;
            const double wallFace = 20 + 12.5 * halfCell, blockFace = 82.5, sides = 51.25;
            const auto [surface, hottest] = bodies["Pad"];
            verify(fmt::format("model/pad/surface/{}/{}mm", grid == std::string("Structured") ? "structured"
                                                                                              : "multi-level",
                               cell * 1000),
                   surface, (end * wallFace + end * blockFace + side * sides) / (2 * end + side), 0.01);
            EXPECT_NEAR(hottest, 82.5 - 12.5 * halfCell, 0.01);
            EXPECT_LT(surface, hottest);
            // The block is all but even, and hotter still
            EXPECT_GT(bodies["Block"].first, blockFace);
            EXPECT_LT(bodies["Block"].first, bodies["Block"].second);
        }
}

TEST(ModelledBodies, AMetalInStillAirSettlesAndWarmsUpAtItsOwnPace)
{
    const auto chamber = [](const std::string& control) {
        return fmt::format(R"(<Quorvane_Solver_Project><Solution_Control Maximum_Cell_Size='0.1' {}/>
            <Material id='metal' Conductivity='200' Density='2700' Specific_Heat='900'/>
            <Test_Chamber Width='1' Height='1' Depth='1'> <Wall Side_Type='Open'/>
              <Solid_Obstruction Name='Block' X_Location='0.4' Y_Location='0.3' Z_Location='0.4' Width='0.2' Height='0.2'
                                 Depth='0.2' Heat_Dissipated='20' MaterialLink='metal'/>
            </Test_Chamber></Quorvane_Solver_Project>)",
                           control);
    };
    const Solved steady(chamber("Number_of_Iterations='300'"));
    const double rise = steady.result("Block", "Mean Temperature") - 20, capacity = 0.008 * 2700 * 900;
    EXPECT_GT(rise, 10);
    // Its time constant is some 70,000 s, so that at first nearly all the heat stays in it.
    const Solved warming(chamber("Time_Varying='Yes' End_Time='2000' Time_Step='1000'"));
    verifyRelative("model/body/warming", warming.result("Block", "Mean Temperature") - 20,
                   -rise * std::expm1(-2000 * 20 / (rise * capacity)), 0.015);
}

TEST(ModelledBodies, AHollowOneDoesNotHeatTheVoidBelowIt)
{
    Solved room(serverRoom("0", downFlowUnit("Supply_Temperature='18'") + R"(
        <Solid_Obstruction X_Location='1.2' Z_Location='1.2' Width='1.2' Height='0.6' Depth='1.2' Heat_Dissipated='5 kW'/>)"));
    verifyRelative("model/hollow/heat", room.result("Unit", "Heat Removed"), 5000, 0.005);
    EXPECT_NEAR(room.result("Grille", "Air Temperature"), 18, 0.05);
    verifyAgainstFloor("modelled/hollow", room);
}

TEST(ModelledBodies, ThePackagesOnABoardInAChassisAreCooledByItsFan)
{
    Solved box(R"(<Quorvane_Solver_Project><Solution_Control Maximum_Cell_Size='0.02' Refinement_Levels='0'/>
      <Material id='silicon' Conductivity='150'/> <Material id='resin' Conductivity='1'/>
      <Chassis Width='0.2' Height='0.05' Depth='0.12'>
        <Fan Height='0.05' Depth='0.12' Direction='+X' Flow_Rate='0.005'/>
        <Vent Name='Out' X_Location='0.2' Height='0.05' Depth='0.12'/>
        <PCB Name='Board' X_Location='0.02' Y_Location='0.02' Z_Location='0.02' Width='0.16' Depth='0.08' Heat_Dissipated='1'>
          <Component Name='Simple' X_Location='0.02' Z_Location='0.02' Width='0.02' Height='0.004' Depth='0.02' Thermal_Design_Power='2'/>
          <Component Name='Hanging' Modelling_Level='2R' Board_Side='Bottom' X_Location='0.06' Z_Location='0.02' Width='0.02' Height='0.004'
                     Depth='0.02' Thermal_Design_Power='2' Junction_to_Case_Thermal_Resistance='1' Junction_to_Board_Thermal_Resistance='5'/>
          <Component Name='Detailed' Modelling_Level='Detailed' X_Location='0.1' Z_Location='0.02' Width='0.04' Height='0.004' Depth='0.04'>
            <Subcomponent_Group>
              <Solid_Obstruction Name='Die' X_Location='0.01' Z_Location='0.01' Width='0.02' Height='0.002' Depth='0.02' MaterialLink='silicon' Heat_Dissipated='1'/>
              <Solid_Obstruction Type='Encapsulant' Width='0.04' Height='0.004' Depth='0.04' MaterialLink='resin'/>
            </Subcomponent_Group>
          </Component>
        </PCB>
      </Chassis></Quorvane_Solver_Project>)");
    verifyRelative("model/board/heat", 0.005 * rhoCp * (box.result("Out", "Air Temperature") - 20), 6, 0.005);
    EXPECT_GT(box.result("Simple", "Max Temperature"), box.result("Board", "Mean Temperature"));
    EXPECT_GT(box.result("Hanging", "Junction Temperature"), box.result("Hanging", "Board Temperature"));
    EXPECT_EQ(box.result("Detailed", "Max Temperature"), box.result("Die", "Max Temperature"));
    verifyAgainstFloor("modelled/board", box);
}

TEST(ModelledSources, AHeatFollowsItsOwnTemperature)
{
    // One cell thick, its air is that which leaves: 299 (T - 20) = 2990 (40 - T) / 10.
    const Solved duct(ductModel(slipperyWalls + throughFlow +
                                    across("Heat_Source", "Heater", 1,
                                           "Width='0.1' Temperature_Dependent_Heat_Dissipation='Yes' "
                                           "Heat_Dissipated_Temperature_Curve='20,5980; 40,0'"),
                                "Refinement_Levels='0'"));
    verify("model/source/thermostat", duct.result("Out", "Air Temperature"), 30, 0.05);
}

TEST(ModelledSources, ContaminantAndMoistureAreCarriedAlong)
{
    // The fan mixes the air, so the sensor after it reads the mean.
    const Solved duct(ductModel(
        across("Vent", "In", 0, "Flow_Rate='0.25' Temperature='15' Relative_Humidity='80' Concentration='100'") +
            outlet +
            across("Heat_Source", "Heater", 0.5, fmt::format("Width='0.2' Heat_Dissipated='{}'", 10 * capacityFlow)) +
            fmt::format("<Contaminant_Source X_Location='1' Y_Location='0.25' Z_Location='0.25' Release_Rate='{}'/>",
                        1e-3 * rho * 0.25) +
            across("Fan", "Mixer", 1.5, "Direction='+X' Flow_Rate='0.25'"),
        "Solve_Humidity='Yes'"));
    EXPECT_NEAR(duct.result("Before", "Concentration"), 100e-6, 5e-6);
    verifyRelative("model/source/contaminant", duct.result("After", "Concentration"), 1100e-6, 0.005);
    // The pressure of saturation is 1706 Pa at 15 °C and 3170 Pa at 25 °C, and the air keeps its density.
    verifyRelative("model/source/humidity", duct.result("After", "Relative Humidity"),
                   0.8 * 1706 / 3170 * 298.15 / 288.15, 0.015);
}

TEST(ModelledSources, FlowsTemperaturesAndPowersFollowTheirSchedules)
{
    const Solved duct(ductModel(
        across("Vent", "In", 0,
               "Flow_Schedule='0,0; 2,0.25; 20,0.25; 20,0.5; 30,0.5; 30,-0.125' Temperature_Schedule='0,20; 4,10'") +
            outlet + across("Heat_Source", "Heater", 0.6, "Width='0.2' Power_Schedule='10,0; 10,2990'"),
        "Time_Varying='Yes' End_Time='32' Time_Step='1'"));
    EXPECT_NEAR(duct.resultAt("In", "Volume Flow", 1), 0.0625, 1e-5); // the mean over the step
    EXPECT_NEAR(duct.resultAt("In", "Air Temperature", 3), 13.75, 1e-3);
    EXPECT_NEAR(duct.resultAt("Out", "Volume Flow", 21), -0.5, 1e-3);
    EXPECT_NEAR(duct.resultAt("Before", "Temperature", 0), 20, 1e-3);
    verify("model/schedule/heated", duct.resultAt("Out", "Air Temperature", 20), 20, 0.1);
    verify("model/schedule/faster", duct.resultAt("Out", "Air Temperature", 30), 15, 0.05);
    EXPECT_NEAR(duct.result("Out", "Volume Flow"), 0.125, 1e-3);
}

// ---- Cabinets and cooling units

TEST(ModelledCabinets, ServersThinnerThanTheCellsKeepTheirFlowsAndPowers)
{
    std::string cabinet = "<Cabinet Name='Rack' X_Location='3' Z_Location='1.2'>";
    const std::vector<int> slots{1, 2, 3, 4, 5, 20, 21, 42};
    for (const int slot : slots)
        cabinet += fmt::format("<Slot Slot_Number='{0}'><IT_Equipment Name='S{0}' Name_Plate_Power='500' "
                               "Power_Utilisation='50' Temperature_Rise='{1}'/></Slot>",
                               slot, 10 + slot % 4);
    Solved room(serverRoom("0", cabinet + "</Cabinet>" + downFlowUnit("Supply_Temperature='18'")));
    double flow = 0;
    for (const int slot : slots) {
        const std::string server = fmt::format("S{}", slot);
        const double rise = 10 + slot % 4;
        EXPECT_NEAR(room.result(server, "Mean Temperature Out") - room.result(server, "Mean Temperature In"), rise,
                    0.01);
        flow += 250 / (rhoCp * rise);
    }
    verifyRelative("model/slots/flow", room.result("Rack", "Volume Flow"), flow, 1e-4);
    verifyRelative("model/slots/heat", room.result("Unit", "Heat Removed"), 2000, 0.005);
    EXPECT_EQ(room["Rack"].number("Total Power"), 2000);
    EXPECT_GE(room.result("Rack", "Max Temperature In"), room.result("S42", "Mean Temperature In"));
    verifyAgainstFloor("modelled/slots", room);
}

TEST(ModelledCoolingUnits, RemoveTheLoadHoweverTheyAreControlled)
{
    const std::string water = "Cooling_Capacity='10 kW' Coolant_Temperature='10' Coolant_Flow_Rate='0.5 l/s' "
                              "Rated_Return_Temperature='28' ";
    const auto solve = [](double power, const std::string& contents, const std::string& control = "") {
        auto room = std::make_unique<Solved>(serverRoom(std::to_string(power), contents, control));
        EXPECT_NEAR(room->result("Unit", "Heat Removed"), power, 0.005 * power) << contents;
        return room;
    };
    const auto supplyOf = [](const auto& room) { return room->result("Unit", "Mean Temperature Out"); };

    const std::string limited = downFlowUnit("Supply_Temperature='18' Cooling_Capacity='10 kW'");
    EXPECT_NEAR(supplyOf(solve(7000, limited)), 18, 1e-3);
    EXPECT_NEAR(solve(7000, limited, "Time_Varying='Yes' End_Time='600' Time_Step='30'")
                    ->resultAt("Unit", "Mean Temperature Out", 30),
                18, 1e-3);
    EXPECT_NEAR(
        supplyOf(solve(7000, "<Air_Cooling_Unit Name='Unit' Flow_Pattern='In Row' X_Location='3' Z_Location='1.2' "
                             "Width='0.3' Depth='1.2' Flow_Rate='0.7' Supply_Temperature='18'/>")),
        18, 1e-3);
    verify("model/unit/sensor",
           solve(7000, downFlowUnit("Control_Sensors='aisle' Set_Point='22' Cooling_Capacity='10 kW'"))
               ->result("Aisle", "Temperature"),
           22, 0.05);

    const auto throttled = solve(7000, downFlowUnit(water + "Supply_Temperature='18'"));
    EXPECT_NEAR(supplyOf(throttled), 18, 1e-3);
    EXPECT_LT(throttled->result("Unit", "Coolant Flow"), 0.35e-3);
    verifyAgainstFloor("modelled/unit/throttled", *throttled);
    // Beyond its rating the room warms until the coil, fully open, carries the load.
    const auto overloaded = solve(12000, downFlowUnit(water + "Supply_Temperature='12'"));
    verify("model/unit/overloaded", overloaded->result("Unit", "Mean Temperature In"), 10 + 18 * 1.2, 0.05);
    verify("model/unit/water", overloaded->result("Unit", "Coolant Temperature Out"), 10 + 12000 / (0.5 * 4186), 0.05);
    verifyAgainstFloor("modelled/unit/overloaded", *overloaded);
}

TEST(ModelledCoolingUnits, ReturnThroughAFalseCeiling)
{
    Solved room(serverRoom("7 kW", downFlowUnit("Supply_Temperature='18' Height='2.1'") + R"(
        <False_Ceiling Height='2.1'/> <Column X_Location='4.2' Shape='Cylinder' Diameter='0.5'/>
        <Vent Name='Return' X_Location='2.4' Y_Location='2.1' Z_Location='0.6' Width='0.6' Depth='0.6' Open_Area='70'/>)"));
    verifyRelative("model/ceiling/flow", room.result("Return", "Volume Flow"), 0.7, 0.002);
    verify("model/ceiling/return", room.result("Return", "Air Temperature"), 18 + 7000 / (0.7 * rhoCp), 0.02);
    verifyAgainstFloor("modelled/ceiling", room);
}

TEST(ModelledCoolingUnits, AFailureThatStartsFromTheSteadyRoomWarmsItsAir)
{
    const std::string unit = downFlowUnit("Supply_Temperature='18' Flow_Schedule='10,0.7; 10,0'");
    const Solved steady(serverRoom("7 kW", unit));
    GeneratedModel failure(serverRoom("7 kW", unit, "Time_Varying='Yes' End_Time='120' Time_Step='5'"));
    failure.options.initialiseFrom = steady.store.getStoreDirectoryName();
    failure.solve();
    const EntityModel::Curve& inlet = failure.resultOf("Cabinet", "Mean Temperature In Curve").curveVal();
    ASSERT_GE(inlet.size(), 24u);
    EXPECT_NEAR(inlet[inlet.size() - 23].y, steady.result("Cabinet", "Mean Temperature In"), 0.05); // at 10 s
    EXPECT_EQ(failure.result("Unit", "Heat Removed"), 0);
    // Mixed evenly, the 50 m³ above the floor would warm by 0.117 K/s.
    verifyRelative("model/failure/warming", (inlet.back().y - inlet[inlet.size() - 7].y) / 30, 0.117, 0.25);
}
