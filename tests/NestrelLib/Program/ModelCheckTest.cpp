#include "NestrelProgram.h"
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

TEST_F(NestrelProgram, AHeatSourceBesideTheChamberOrClosedInByHollowBodiesIsRefusedByNameAndOneWithAWayOutIsSolved)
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

    // Beside the chamber, where the help's File > New once put it, the processor would be solved in the chamber's
    // corner, on no board and left out of the chamber's Total Power.
    std::string beside = sealedProcessor;
    const std::size_t board = beside.find("    <PCB "), end = beside.find("    </PCB>\n") + 11;
    beside.erase(board, end - board);
    beside.insert(
        beside.find("</Quorvane_Solver_Project>"),
        "  <Component Name='Processor' Width='0.04' Height='0.005' Depth='0.04' Thermal_Design_Power='65'/>\n");
    writeFile(path("beside.xml"), beside);
    EXPECT_THAT(expectExit(113, {"-model", path("beside.xml"), "-verifyModel"}),
                HasSubstr("Error: Component \"Processor\": it is not within Test Chamber \"Chamber\", the space that "
                          "is solved."));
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
