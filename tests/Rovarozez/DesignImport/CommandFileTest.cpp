#include "DesignFixture.h"
#include "Rovarozez/CommandRun.h"

namespace Quorvane::Testing {
namespace {

/// The program runs a command file that imports a design, solves it and hands its terminals back.
class DesignCommandFile : public CommandRun {
protected:
    DesignCommandFile()
    {
        std::string model = equipmentModel;
        model.replace(model.find("'40'"), 4, "'1500'");
        write("box.equipment.xml", model);
        write("die.map", dieMap);
        write("design.xml", designText(180)); // the solver takes solids turned in quarter turns only
    }
    std::string xpath(const std::string& file, const std::string& query) const
    {
        const std::string out = Support::run({"xmllint", "--xpath", query, path(file)}).output;
        return out.substr(0, out.find_last_not_of('\n') + 1);
    }
};

TEST_F(DesignCommandFile, ImportsSolvesAndExportsTheTerminals)
{
    const std::string output = run(
        0, {command("Import Simplified Quorvane", "'modelFilename': 'box.equipment.xml', 'xmlFileName': 'design.xml'"),
            command("Solve Model"), command("Export Quorvane Terminal Data", "'cfdFileName': 'terminals.xml'")});
    EXPECT_THAT(output, HasSubstr("Import Simplified Quorvane from design.xml into box.equipment.xml"));
    EXPECT_THAT(output, HasSubstr("Export Quorvane Terminal Data box.equipment.xml to terminals.xml"));
    EXPECT_EQ(xpath("box.equipment.xml", "string(//Solution_Control/Simulation_Results/Solve_Status)"), "Converged");
    EXPECT_EQ(xpath("terminals.xml", "count(/CFD_TERMINAL_DEFINITION/Terminal)"), "2");
    EXPECT_EQ(xpath("terminals.xml", "string(//Terminal[@name='Pads']/TerminalPinSet/Pin/@PinName)"), "Pad");
    EXPECT_NE(xpath("terminals.xml", "string(//Terminal[@name='Top']/HeatTransfer/@Convective)"), "0");
}

TEST_F(DesignCommandFile, WritesNoTerminalsOverItsOwnCommandFile)
{
    writeCommands(
        {command("Import Simplified Quorvane", "'modelFilename': 'box.equipment.xml', 'xmlFileName': 'design.xml'"),
         command("Export Quorvane Terminal Data", "'cfdFileName': 'run.json'")});
    const std::string before = Support::run({"sha256sum", path("run.json")}).output;
    EXPECT_THAT(expectExit(1, {"salle é/run.json"}),
                HasSubstr("Error: The output file run.json is this command file: give \"cfdFileName\" another name"));
    EXPECT_EQ(Support::run({"sha256sum", path("run.json")}).output, before);
}

} // namespace
} // namespace Quorvane::Testing
