#include "NestrelProgram.h"
#include "Support/Environment.h"
#include "Support/ModelUnderTest.h"

#include <cstring>
#include <filesystem>

namespace {

using namespace Support;

/// The model check speaks of the model as its file does: its elements, its attributes and the objects' names, with the
/// cause first and no text of the program's inside.
TEST_F(NestrelProgram, TheModelCheckSaysWhatIsWrongInTheModelsOwnTerms)
{
    struct Case {
        const char* name;
        const char* text;
        const char* replacement;
        const char* firstError;
    };
    const Case cases[] = {
        {"no solution control", "<Solution_Control/>", "",
         "Error: The model has no Solution_Control, which says how to solve it: add one, such as <Solution_Control/>, "
         "to its Room_Project."},
        {"a cabinet turned by 45 degrees", R"(<Cabinet Name="A01" X_Location="3.0" Z_Location="3")",
         R"(<Cabinet Name="A01" X_Location="3.0" Z_Location="3" Angle="45")",
         R"(Error: Cabinet "A01": it can only be turned in steps of 90 degrees.)"},
        {"a cabinet whose front lies outside the room",
         R"(<Cabinet Name="B06" X_Location="6.0" Z_Location="5.4" Angle="180")",
         R"(<Cabinet Name="B06" X_Location="6.0" Z_Location="8.9" Angle="0")",
         R"(Error: Cabinet "B06": its front lies outside Room "Hall", so no air can pass it: move it in.)"},
        {"a room without sizes", R"(<Room Name="Hall" Width="12 m" Height="3 m" Depth="9.6 m">)",
         R"(<Room Name="Hall">)", R"(Error: Room "Hall": it has no shape: give all its sizes.)"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::string hall = exampleText("data-hall.xml");
        ASSERT_NE(hall.find(entry.text), std::string::npos);
        writeFile(path("hall.xml"), hall.replace(hall.find(entry.text), std::strlen(entry.text), entry.replacement));
        const std::string output = expectExit(113, {"-model", path("hall.xml"), "-verifyModel"});
        const std::size_t first = output.find("Error: ");
        ASSERT_NE(first, std::string::npos) << output;
        EXPECT_EQ(output.substr(first, output.find('\n', first) - first), entry.firstError);
        for (const char* internal : {"->", "::", "overlaps", "Raised Floor", "_Floor-"})
            EXPECT_THAT(output, Not(HasSubstr(internal)));
    }
}

/// A processor on its board in a chamber with open sides, all three within a potting that has no material, and so is
/// hollow: nothing conducts the processor's heat away.
constexpr const char* sealedProcessor = R"(<Quorvane_Solver_Project>
  <Material id='resin' Name='Resin' Conductivity='0.2'/>
  <Solution_Control Maximum_Cell_Size='0.01' Refinement_Levels='0'/>
  <Test_Chamber Name='Chamber' Width='0.3' Height='0.1' Depth='0.2'> <Wall Side_Type='Open'/>
    <Solid_Obstruction Name='Potting' X_Location='0.08' Y_Location='0.01' Z_Location='0.04' Width='0.14' Height='0.04' Depth='0.12'/>
    <PCB Name='Board' X_Location='0.1' Y_Location='0.02' Z_Location='0.05' Width='0.1' Depth='0.1'>
      <Component Name='Processor' X_Location='0.03' Z_Location='0.03' Width='0.04' Height='0.005' Depth='0.04' Thermal_Design_Power='65'/>
    </PCB>
  </Test_Chamber>
</Quorvane_Solver_Project>)";

/// The model's check and the generation that follows it each plan the model, and so find the same warnings: each is
/// said once, in the output and in the model's record, by a check alone and by a solve.
TEST_F(NestrelProgram, EachWarningOfTheModelIsSaidOnceInTheOutputAndInTheModel)
{
    std::string room = roomModel("Maximum_Cell_Size='0.6'", "Width='6' Height='3' Depth='4.8'",
                                 "<Vent X_Location='6' Height='0.6' Depth='0.6'/>"
                                 "<Solid_Obstruction Name='Hot' X_Location='2.4' Z_Location='1.8' Width='0.1' "
                                 "Height='0.01' Depth='0.1' MaterialLink='half' Heat_Dissipated='100'/>");
    room.insert(room.find("<Room "), "<Material id='half' Name='Half' Conductivity='1'/>");
    const auto count = [](const std::string& text, const std::string& part) {
        int found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    };
    const std::string warning = "Warning: Solid Obstruction \"Hot\": only still air can take its 100 W";
    for (const Arguments& how :
         {Arguments{"-verifyModel"}, Arguments{"-solutionControlModifications", "Number of Iterations=3"}}) {
        SCOPED_TRACE(how.front());
        writeFile(path("warned.xml"), room);
        const std::string output = expectExit(0, Arguments{"-model", path("warned.xml")} + how);
        EXPECT_EQ(count(output, warning), 1) << output;
        EXPECT_EQ(count(record(path("warned.xml"), "Verification Errors"), warning), 1);
    }
}

TEST_F(NestrelProgram, AHeatSourceThatHollowBodiesCloseInIsRefusedByNameAndOneWithAWayOutIsSolved)
{
    const std::string refusal = "Error: Component \"Processor\": its heat has no way out: the space that Solid "
                                "Obstruction \"Potting\" closes in around it has no cooling unit, air supply, opening "
                                "or wall with a temperature.";
    writeFile(path("sealed.xml"), sealedProcessor);
    EXPECT_THAT(expectExit(113, {"-model", path("sealed.xml"), "-verifyModel"}), HasSubstr(refusal));
    // A solve refuses it before it starts, rather than end with millions of degrees.
    EXPECT_THAT(expectExit(113, {"-model", path("sealed.xml")}), HasSubstr(refusal));
    EXPECT_EQ(record(path("sealed.xml"), "Solve Status"), "Not Solved");

    // Of a material, the potting conducts the heat to the air of the chamber.
    std::string potted = sealedProcessor;
    potted.insert(potted.find("/>", potted.find("Name='Potting'")), " MaterialLink='resin'");
    writeFile(path("potted.xml"), potted);
    EXPECT_THAT(expectExit(0, {"-model", path("potted.xml"), "-verifyModel"}), Not(HasSubstr("Error: ")));
    expectExit(0, {"-model", path("potted.xml")});
    EXPECT_EQ(record(path("potted.xml"), "Solve Status"), "Converged");
}

TEST_F(NestrelProgram, AnOpenSideLetsHeatOutOnlyWhenTheFlowIsSolved)
{
    // Held at no temperature without the flow, the side would leave the heater at some 432,000 °C, "Converged".
    const std::string model = R"(<Quorvane_Solver_Project>
  <Solution_Control Maximum_Cell_Size='0.01' Refinement_Levels='0' FLOW/>
  <Test_Chamber Name='Chamber' Width='0.1' Height='0.1' Depth='0.1'>
    <Wall Name='Open' Side='Left' Side_Type='Open' Temperature='20'/>
    <Heat_Source Name='Heater' X_Location='0.04' Y_Location='0.04' Z_Location='0.04' Width='0.02' Height='0.02' Depth='0.02' Heat_Dissipated='1'/>
  </Test_Chamber>
</Quorvane_Solver_Project>)";
    const auto withFlow = [&](const std::string& flow) {
        std::string text = model;
        return text.replace(text.find("FLOW"), 4, flow);
    };
    writeFile(path("shut.xml"), withFlow("Solve_Flow='No'"));
    const std::string refusal =
        "Error: Heat Source \"Heater\": its heat has no way out: the model gives off 1 W, and has no cooling unit, air "
        "supply, opening or wall with a temperature that takes it: Wall \"Open\" is an open side, but with the flow "
        "not solved no air passes it, so it lets no heat out, whatever its Temperature.";
    EXPECT_THAT(expectExit(113, {"-model", path("shut.xml"), "-verifyModel"}), HasSubstr(refusal));
    EXPECT_THAT(expectExit(113, {"-model", path("shut.xml")}), HasSubstr(refusal));
    EXPECT_EQ(record(path("shut.xml"), "Solve Status"), "Not Solved");

    writeFile(path("open.xml"), withFlow("Solve_Flow='Yes'"));
    EXPECT_THAT(expectExit(0, {"-model", path("open.xml"), "-verifyModel"}), Not(HasSubstr("Error: ")));
    expectExit(0, {"-model", path("open.xml")});
    EXPECT_EQ(record(path("open.xml"), "Solve Status"), "Converged");
    // The air that the side lets in leaves warmed by the heater's 1 W (1.19 kg/m3, 1005 J/kgK).
    const EntityModel::EntityPtr solved = load(path("open.xml"));
    int sides = 0;
    for (const EntityModel::Entity* entity : solved->getSubtree())
        if (entity->getName() == "Open") {
            ++sides;
            EXPECT_NEAR(1.19 * 1005 * entity->number("Simulation Results.Volume Flow In") *
                            (entity->number("Simulation Results.Mean Temperature Out") -
                             entity->number("Simulation Results.Mean Temperature In")),
                        1, 0.01);
        }
    EXPECT_EQ(sides, 1);

    // Nor does it take the heat that a hollow divider keeps from a wall with a temperature: "Converged" at some
    // 590,000 °C, had the check counted on the side.
    writeFile(path("divided.xml"), R"(<Quorvane_Solver_Project>
  <Solution_Control Maximum_Cell_Size='0.01' Refinement_Levels='0' Solve_Flow='No'/>
  <Test_Chamber Name='Chamber' Width='0.1' Height='0.1' Depth='0.1'>
    <Wall Name='Cold' Side='Left' Temperature='20'/> <Wall Name='Open' Side='Right' Side_Type='Open' Temperature='20'/>
    <Solid_Obstruction Name='Divider' X_Location='0.03' Width='0.01' Height='0.1' Depth='0.1'/>
    <Heat_Source Name='Heater' X_Location='0.06' Y_Location='0.04' Z_Location='0.04' Width='0.02' Height='0.02' Depth='0.02' Heat_Dissipated='1'/>
  </Test_Chamber>
</Quorvane_Solver_Project>)");
    EXPECT_THAT(expectExit(113, {"-model", path("divided.xml")}),
                HasSubstr("Error: Heat Source \"Heater\": its heat has no way out: the space that Solid Obstruction "
                          "\"Divider\" closes in around it has no cooling unit, air supply, opening or wall with a "
                          "temperature."));
}

/// Of every object in a solved model file: "<power of all its heat sources> <the space's Total_Power>", both in W.
constexpr const char* powerReader = R"(
import sys
from xml.etree import ElementTree
root = ElementTree.parse(sys.argv[1]).getroot()
def watts(text):
    value, unit = text.split()
    return float(value) * {"W": 1.0, "kW": 1e3}[unit]
given = sum(watts(e.text) for e in root.iter() if e.tag in ("Heat_Dissipated", "Thermal_Design_Power"))
print(given, watts(root.find(sys.argv[2]).findtext("Total_Power")))
)";

TEST_F(NestrelProgram, AnObjectBesideTheChamberInTheModelIsSolvedInItAndCountedInItsTotalPower)
{
    // As a design import lays it out: a board beside the test chamber, and a processor left at the model's top.
    writeFile(path("beside.xml"), R"(<Quorvane_Solver_Project>
  <Solution_Control Maximum_Cell_Size='0.01' Refinement_Levels='0' Number_of_Iterations='50'/>
  <Test_Chamber Name='Chamber' Width='0.3' Height='0.1' Depth='0.2'> <Wall Side_Type='Open'/>
    <Heat_Source Name='Supply' X_Location='0.2' Y_Location='0.02' Z_Location='0.1' Width='0.02' Height='0.02' Depth='0.02' Heat_Dissipated='40'/>
  </Test_Chamber>
  <PCB Name='Board' X_Location='0.05' Y_Location='0.02' Z_Location='0.05' Width='0.1' Depth='0.1'>
    <Component Name='Regulator' X_Location='0.03' Z_Location='0.03' Width='0.02' Height='0.005' Depth='0.02' Thermal_Design_Power='3'/>
  </PCB>
  <Component Name='Processor' Width='0.04' Height='0.005' Depth='0.04' Thermal_Design_Power='65'/>
</Quorvane_Solver_Project>)");
    EXPECT_THAT(expectExit(0, {"-model", path("beside.xml"), "-verifyModel"}), Not(HasSubstr("Error: ")));
    expectExit(0, {"-model", path("beside.xml")});
    const Support::ProcessResult read =
        Support::run({Support::pythonPath(), "-c", powerReader, path("beside.xml"), "Test_Chamber"});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(read.output, "108.0 108.0\n");
}

/// Whatever the example, the check finds nothing that stops its solve.
TEST_F(NestrelProgram, EveryExampleModelPassesTheModelCheck)
{
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sourcePath("examples"))) {
        if (entry.path().extension() != ".xml")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string copy = path(entry.path().filename());
        std::filesystem::copy_file(entry.path(), copy);
        EXPECT_THAT(expectExit(0, {"-model", copy, "-verifyModel"}), Not(HasSubstr("Error: ")));
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

} // namespace
