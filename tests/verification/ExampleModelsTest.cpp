// The example models, from their files to the results of their entities.

#include "Support/GeneratedModel.h"
#include "Support/NestrelRun.h"
#include "Support/Verify.h"
#include "Ventrix/Project/ConvergenceHistory.h"
#include "verification/StopAgainstFloor.h"

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <regex>

using namespace EntityModel;
using namespace Support;

namespace {

constexpr double rhoCp = 1.19 * 1005;

Entities allOf(const GeneratedModel& model, TypeRef type)
{
    return model.root->getOwnedChildEntitiesOfType(type);
}

double resultOf(const Entity* entity, TypeRef result)
{
    return entity->number(Simulation_Results_t / result);
}

double hottestInlet(const GeneratedModel& hall)
{
    double hottest = 0;
    for (const Entity* cabinet : allOf(hall, Cabinet_t))
        hottest = std::max(hottest, resultOf(cabinet, Max_Temperature_In_t));
    return hottest;
}

/// Twelve cabinets of 80 kW in all on a raised floor, fed by two down-flow units, written as a user writes a model, at
/// one cell size of a grid study (without its VTK file, which at the finest sizes would take longer than the solve).
std::string twelveCabinets(double cellSize)
{
    std::string text = readFile(sourcePath("tests/verification/models/twelve-cabinets.xml"));
    const std::string size = R"(Maximum_Cell_Size="0.1" VTK="Yes")";
    text.replace(text.find(size), size.size(), fmt::format(R"(Maximum_Cell_Size="{}")", cellSize));
    return text;
}

/// At each size the solve has converged (the fixture's solve fails the test otherwise) and the heat balances.
void verifyTwelveCabinets(const ModelUnderTest& room, double cellSize)
{
    EXPECT_NEAR(room.result("West", "Heat Removed") + room.result("East", "Heat Removed"), 80e3, 80) << cellSize;
    double inlets = 0;
    for (const char row : {'A', 'B'})
        for (int place = 1; place <= 6; ++place) {
            const std::string cabinet = fmt::format("{}{:02}", row, place);
            const double in = room.result(cabinet, "Mean Temperature In");
            EXPECT_NEAR(room.result(cabinet, "Mean Temperature Out") - in, 12, 0.01) << cabinet;
            inlets += in / 12;
        }
    // Some warm air comes round the rows' ends into the cold aisle.
    EXPECT_GT(inlets, 18.2) << cellSize;
    EXPECT_LT(inlets, 19.5) << cellSize;
    std::cout << fmt::format("{} m: {:.0f} W removed, mean inlet {:.2f} C\n", cellSize,
                             room.result("West", "Heat Removed") + room.result("East", "Heat Removed"), inlets);
}

void solveTwelveCabinets(double cellSize)
{
    GeneratedModel room(twelveCabinets(cellSize));
    EXPECT_TRUE(room.check().empty());
    room.solve();
    verifyTwelveCabinets(room, cellSize);
}

/// The finer sizes, by Nestrel on four ranks as a user would solve them.
void solveTwelveCabinetsOnFourRanks(double cellSize)
{
    const ScopedVariable yields("OMPI_MCA_mpi_yield_when_idle", "1");
    NestrelRun room(twelveCabinets(cellSize));
    room.solve({"-np", "4"});
    std::ifstream record(room.store.getFileName("convergence"));
    int iterations = 0;
    Ventrix::forEachResidualRecord(record, [&](const auto&, const auto&) { ++iterations; });
    std::cout << "Solved in " << iterations << " iterations\n";
    verifyTwelveCabinets(room, cellSize);
}

/// A second room on a raised floor, as a new user would write it: twelve cabinets of uneven powers and flow rates (80
/// kW in all) in two rows back to back, a grille before each, two down-flow units of 3.5 m³/s at the ends.
struct UnevenCabinet {
    const char* name;
    double power;    ///< W
    double flowRate; ///< m³/s; 0 where the cabinet moves the air that its power warms by 12 K
};

constexpr std::array<UnevenCabinet, 12> unevenCabinets = {{{"A01", 2e3, 0.20},
                                                           {"A02", 4e3, 0},
                                                           {"A03", 6e3, 0.45},
                                                           {"A04", 8e3, 0},
                                                           {"A05", 10e3, 0.70},
                                                           {"A06", 12e3, 0},
                                                           {"B01", 3e3, 0.25},
                                                           {"B02", 5e3, 0},
                                                           {"B03", 7e3, 0.50},
                                                           {"B04", 9e3, 0.60},
                                                           {"B05", 11e3, 0},
                                                           {"B06", 3e3, 0.30}}};

std::string unevenCabinetsAt(double cellSize)
{
    std::string text = readFile(sourcePath("tests/verification/models/uneven-cabinets.xml"));
    const std::string size = R"(Maximum_Cell_Size="0.1")";
    text.replace(text.find(size), size.size(), fmt::format(R"(Maximum_Cell_Size="{}")", cellSize));
    return text;
}

/// The heat balance closed within 0.01 %, and each cabinet warms its air by its power over its flow, whether the solve
/// has converged or not (the caller checks that). Returns the mean of the cabinets' mean inlet temperatures.
double verifyUnevenCabinets(const ModelUnderTest& room, double cellSize)
{
    const std::string at = fmt::format("model/uneven-cabinets/{}/", cellSize);
    const double removed = room.result("CRAC West", "Heat Removed") + room.result("CRAC East", "Heat Removed");
    verifyRelative(at + "heat-removed", removed, 80e3, 1e-4);
    double inlets = 0;
    for (const UnevenCabinet& cabinet : unevenCabinets) {
        const double in = room.result(cabinet.name, "Mean Temperature In");
        const double rise = cabinet.flowRate > 0 ? cabinet.power / (rhoCp * cabinet.flowRate) : 12;
        EXPECT_NEAR(room.result(cabinet.name, "Mean Temperature Out") - in, rise, 0.01) << cabinet.name;
        inlets += in / unevenCabinets.size();
    }
    EXPECT_GT(inlets, 18) << cellSize;
    EXPECT_LT(inlets, 20) << cellSize;
    std::cout << fmt::format("{} m: {:.1f} W removed, mean inlet {:.3f} C, hot aisle {:.3f} C\n", cellSize, removed,
                             inlets, room.result("Hot aisle", "Temperature"));
    return inlets;
}

/// Converged (the fixture's solve fails the test otherwise), and verified as above.
double solveUnevenCabinets(double cellSize)
{
    GeneratedModel room(unevenCabinetsAt(cellSize));
    EXPECT_TRUE(room.check().empty());
    room.solve();
    return verifyUnevenCabinets(room, cellSize);
}

/// Where the rows of the uneven room begin.
constexpr double rowsWestEnd = 2.4;

/// Once, that the flow is unsteady, naming places west of `x` only.
void expectSaidUnsteadyWestOf(const NestrelRun& room, double x)
{
    const std::regex warning(R"(Warning: The flow is unsteady: [^\n]*)");
    std::vector<std::string> warnings;
    for (auto at = std::sregex_iterator(room.output.begin(), room.output.end(), warning); at != std::sregex_iterator();
         ++at)
        warnings.push_back(at->str());
    ASSERT_EQ(warnings.size(), 1u) << room.output;
    std::cout << warnings[0] << "\n";
    const std::regex place(R"(at \(([-\d.]+), ([-\d.]+), ([-\d.]+)\) m)");
    int places = 0;
    for (auto at = std::sregex_iterator(warnings[0].begin(), warnings[0].end(), place); at != std::sregex_iterator();
         ++at, ++places)
        EXPECT_LT(std::stod((*at)[1]), x) << warnings[0];
    EXPECT_GT(places, 0) << warnings[0];
}

/// Turns the room and all in it by a quarter: what faced +z faces +x.
void turn(GeneratedModel& model)
{
    Entity& room = model["Hall"];
    const double width = room.number(Width_t);
    for (const auto& part : model.part().findChildrenOfType(Room_t).front()->getChildren()) {
        Entity& entity = part->getEntity();
        if (!entity.findAttribute(X_Location_t))
            continue;
        entity.setSIValue(X_Location_t, part->getBound().getLow().z);
        entity.setSIValue(Z_Location_t, width - part->getBound().getHigh().x);
        if (entity.findAttribute(Angle_t))
            entity.setSIValue(Angle_t, entity.number(Angle_t) + 90);
    }
    room.setSIValue(Width_t, room.number(Depth_t));
    room.setSIValue(Depth_t, width);
}

} // namespace

TEST(ExampleModels, HeatedDuctGivesTheKnownRiseOnEitherGrid)
{
    for (const bool structured : {false, true}) {
        GeneratedModel duct(exampleText("heated-duct.xml"));
        if (structured)
            duct.control().setValue(Grid_Type_t, Structured_t);
        EXPECT_TRUE(duct.check().empty());
        duct.solve();
        const std::string name = structured ? "model/structured-duct/" : "model/duct/";
        verifyRelative(name + "rise", duct.result("Outlet", "Air Temperature") - 18, 1000 / (rhoCp * 0.25), 0.005);
        verifyRelative(name + "outflow", duct.result("Outlet", "Volume Flow"), -0.25, 1e-3);
        EXPECT_NEAR(duct.result("Inlet", "Volume Flow"), 0.25, 1e-6);
        EXPECT_NEAR(duct.result("Probe", "Temperature"), 21.34, 0.2);
        EXPECT_NEAR(duct.result("Probe", "Speed"), 1, 0.15);
    }
}

/// Its large eddies wander for a thousand iterations, and then settle: that is no unsteady flow.
TEST(SlowExampleModels, VentilatedRoomClosesItsHeatBalanceAndIsNotSaidToBeUnsteady)
{
    NestrelRun room(exampleText("ventilated-room.xml"));
    room.solve();
    EXPECT_EQ(room.output.find("unsteady"), std::string::npos) << room.output.substr(room.output.find("Warning"), 400);
    const double carriedAway = rhoCp * 0.96 * (room.result("Outlet", "Air Temperature") - 18);
    verifyRelative("model/room/heat", room.result("Ceiling", "Heat Flow"), carriedAway, 0.01);
    EXPECT_GT(carriedAway, 100);
}

TEST(ExampleModels, DataHallGivesTheKnownAnswersWhicheverWayItIsTurnedAndGainsFromContainment)
{
    GeneratedModel hall(exampleText("data-hall.xml"));
    EXPECT_TRUE(hall.check().empty());
    hall.solve();
    verifyRelative("model/hall/heat-removed", hall.result("West", "Heat Removed") + hall.result("East", "Heat Removed"),
                   100e3, 0.01);
    verify("model/hall/return",
           (hall.result("West", "Mean Temperature In") + hall.result("East", "Mean Temperature In")) / 2, 28.45, 0.1);
    double grilleFlow = 0;
    for (const Entity* grille : allOf(hall, Floor_Grille_t))
        grilleFlow += resultOf(grille, Volume_Flow_t);
    verifyRelative("model/hall/grilles", grilleFlow, 8, 0.005);
    for (const Entity* cabinet : allOf(hall, Cabinet_t))
        EXPECT_NEAR(resultOf(cabinet, Mean_Temperature_Out_t) - resultOf(cabinet, Mean_Temperature_In_t), 11.95, 0.12)
            << cabinet->getName();
    EXPECT_EQ(hall["Hall"].number(Total_Power_t), 100e3);

    GeneratedModel turned(exampleText("data-hall.xml"));
    turn(turned);
    turned.solve();
    double difference = 0;
    for (const TypeRef type : {Cabinet_t, Air_Cooling_Unit_t})
        for (const Entity* entity : allOf(hall, type))
            for (const TypeRef result : {Mean_Temperature_In_t, Max_Temperature_In_t, Mean_Temperature_Out_t})
                difference = std::max(
                    difference, std::abs(resultOf(entity, result) - resultOf(&turned[entity->getName()], result)));
    verify("model/hall/turned", difference, 0, 0.1);

    // Doors at both ends of the cold aisle, and a roof with a gap for the air that the cabinets do not take
    std::string text = exampleText("data-hall.xml");
    text.insert(text.find("</Room>"), R"(
        <Partition_Wall X_Location="3" Z_Location="4.2" Height="2" Depth="1.2"/>
        <Partition_Wall X_Location="9" Z_Location="4.2" Height="2" Depth="1.2"/>
        <Partition_Wall X_Location="3" Y_Location="2" Z_Location="4.2" Width="6" Depth="1.2"/>
        <Vent Name="Leak" X_Location="5.4" Y_Location="2" Z_Location="4.5" Width="1.2" Depth="0.6" Open_Area="60"/>)");
    GeneratedModel contained(text);
    contained.solve();
    verifyRelative("model/hall/contained/leak", contained.result("Leak", "Volume Flow"), 1, 0.01);
    verify("model/hall/contained/hottest-inlet", hottestInlet(contained), 18, 0.1);
    EXPECT_GT(hottestInlet(hall), hottestInlet(contained) + 1);
    Verification::verifyAgainstFloor("data-hall/turned", turned);
    Verification::verifyAgainstFloor("data-hall/contained", contained);
}

TEST(ExampleModels, TwelveCabinetsOnARaisedFloorConvergeOnACoarseGrid)
{
    solveTwelveCabinets(0.2);
}

TEST(SlowExampleModels, TwelveCabinetsOnARaisedFloorConvergeOnAFinerGrid)
{
    solveTwelveCabinets(0.1);
}

TEST(SlowOnFourRanksExampleModels, TwelveCabinetsOnARaisedFloorConvergeAt7Centimetres)
{
    solveTwelveCabinetsOnFourRanks(0.07);
}

TEST(SlowOnFourRanksExampleModels, TwelveCabinetsOnARaisedFloorConvergeAt5Centimetres)
{
    solveTwelveCabinetsOnFourRanks(0.05);
}

TEST(ExampleModels, UnevenCabinetsOnARaisedFloorConvergeOnACoarseGrid)
{
    solveUnevenCabinets(0.2);
}

/// At 0.1 m the room does not settle either: on either grid the cold corner west of row B turns over as it does at
/// 7 cm, by 1 to 4 K every 430 to 660 iterations, and solved in time it turns over too (docs/numerics.md, "At 0.1 m,
/// steadily and in time"). On the multi-level grid its residuals meet their stop from iteration 2,035 on and dip
/// lower while the corner swings; on the structured grid they stand above it. Either way the solve ends "Not
/// Converged" at its last iteration, says once that the flow is unsteady where the corner moves, and its heat balance
/// is still the room's. On the multi-level grid the corner's largest moves fall in every window at the stop up to the
/// 3,000th iteration of the default (19, 17, 12, 9.6 and 8.5 % of the temperature's range), as a settling answer's do,
/// while the temperature's moves over all the room's cells, in their root mean square, fall from 0.87 to 0.43 % and
/// come back to 0.67 % in the window that the end closes, whose residuals stand above those of the window before: the
/// default's end tells it, on any count of processes (ProcessCountsTest.cpp).
TEST(SlowExampleModels, UnevenCabinetsOnARaisedFloorAtATenthOfAMetreAreSaidToBeUnsteadyWhereTheyMove)
{
    const ScopedVariable yields("OMPI_MCA_mpi_yield_when_idle", "1");
    NestrelRun room(unevenCabinetsAt(0.1));
    ASSERT_EQ(room.run({"-np", "2"}), 0) << room.output;
    EXPECT_NE(room.output.find("The grid is multi-level"), std::string::npos) << room.output;
    EXPECT_EQ(room.status(), "Not Converged") << room.output;
    expectSaidUnsteadyWestOf(room, rowsWestEnd);
    verifyUnevenCabinets(room, 0.1);
}

/// On the structured grid the air also moves by the east unit's intake at floor level, and at the 3,000th iteration
/// the largest moves of the last window lie there (at x 7.35 to 7.43 m), so the places named may lie anywhere.
TEST(SlowExampleModels, UnevenCabinetsOnARaisedFloorAtATenthOfAMetreOnAStructuredGridAreSaidToBeUnsteadyWhereTheyMove)
{
    const ScopedVariable yields("OMPI_MCA_mpi_yield_when_idle", "1");
    std::string text = unevenCabinetsAt(0.1);
    const std::string control = "<Solution_Control ";
    text.insert(text.find(control) + control.size(), R"(Grid_Type="Structured" )");
    NestrelRun room(text);
    ASSERT_EQ(room.run({"-np", "2"}), 0) << room.output;
    EXPECT_NE(room.output.find("The grid is structured"), std::string::npos) << room.output;
    EXPECT_EQ(room.status(), "Not Converged") << room.output;
    expectSaidUnsteadyWestOf(room, room["Server room"].number(Width_t));
    verifyUnevenCabinets(room, 0.1);
}

/// At 7 cm the room is unsteady: solved in time, the cold aisle's corner west of row B turns over every minute or so
/// while the rest of the room holds still, and the mean inlet over 20 to 150 s is 18.646 °C (docs/numerics.md, "A room
/// that does not settle at 7 cm"). Solved steadily, on four ranks as a user would, it ends "Not Converged" and says
/// once that the flow is unsteady, naming places west of the rows' cabinets (which begin at x = 2.4 m); its heat
/// balance and mean inlet are still those of the room. There is no 5 cm case: solved steadily, an unsteady room runs to
/// its iteration limit, over an hour on four ranks, and shows nothing more.
TEST(SlowOnFourRanksExampleModels, UnevenCabinetsOnARaisedFloorAt7CentimetresAreSaidToBeUnsteadyWhereTheyMove)
{
    const ScopedVariable yields("OMPI_MCA_mpi_yield_when_idle", "1");
    NestrelRun room(unevenCabinetsAt(0.07));
    ASSERT_EQ(room.run({"-np", "4"}), 0) << room.output;
    EXPECT_EQ(room.status(), "Not Converged") << room.output;
    expectSaidUnsteadyWestOf(room, rowsWestEnd);

    const double inlets = verifyUnevenCabinets(room, 0.07);
    verify("model/uneven-cabinets/0.07/inlet-against-time-mean", inlets, 18.646, 0.05);
}

TEST(SlowExampleModels, AnUnevenHallThatIsShortOfAirConvergesWithoutTuning)
{
    std::string contents = "<Raised_Floor/><Column X_Location='9.5' Z_Location='5.5' Width='0.45' Depth='0.45'/>";
    double power = 0;
    for (int i = 0; i < 32; ++i) {
        const int row = i / 8, kilowatts = 1 + i * i % 9;
        const double x = 3 + 0.6 * (i % 8), z = 1.8 + 2.4 * row;
        contents +=
            fmt::format("<Cabinet X_Location='{0}' Z_Location='{1}' Angle='{2}' Black_Box_Cabinet_Power='{3} kW'/>"
                        "<Floor_Grille X_Location='{0}' Z_Location='{4}' Open_Area='{5}'/>",
                        x, z, row % 2 * 180, kilowatts, row % 2 ? z - 0.6 : z + 1.2, 25 + i % 3 * 15);
        power += 1000 * kilowatts;
    }
    for (const double z : {1.9, 7.3})
        contents += fmt::format("<Air_Cooling_Unit Z_Location='{}' Angle='90' Width='2.4' Flow_Rate='3.2' "
                                "Supply_Temperature='18' Cooling_Capacity='120 kW'/>",
                                z);
    GeneratedModel hall(roomModel("Number_of_Iterations='1200'", "Width='11.4' Height='3.3' Depth='12'", contents));
    hall.solve();
    double removed = 0;
    for (const Entity* unit : allOf(hall, Air_Cooling_Unit_t))
        removed += resultOf(unit, Heat_Removed_t);
    verifyRelative("model/uneven-hall/heat-removed", removed, power, 0.005);
}
