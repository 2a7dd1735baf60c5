#include "DesignFixture.h"

#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Rovarozez/DesignImport/QuorvaneCFDExport.h"
#include "Support/Environment.h"

namespace Quorvane::Testing {
namespace {

using namespace EntityModel;

class TerminalExport : public testing::Test {
protected:
    TerminalExport() { useModelDefinitions(); }

    /// The file written for the model.
    std::string exportOf(const std::string& contents)
    {
        root = EntityLoader(modelDataFactory())
                   .parseModel("<Quorvane_Solver_Project><Test_Chamber Width='1' Height='1' Depth='1'>" + contents +
                               "</Test_Chamber></Quorvane_Solver_Project>")
                   .root;
        RoomConstructor::RoomGeometryBuilder builder;
        QuorvaneCFDExport().writeTerminalDefinition(&builder.buildPart(*root), QString::fromStdString(file));
        return Support::readFile(file);
    }
    std::string xpath(const std::string& query) const
    {
        const std::string out = Support::run({"xmllint", "--xpath", query, file}).output;
        return out.substr(0, out.find_last_not_of('\n') + 1);
    }

    const Support::TempDir folder;
    const std::string file = folder / "terminals.xml";
    EntityPtr root;
};

TEST_F(TerminalExport, AModelWithoutTerminalsGivesTheRootAlone)
{
    EXPECT_EQ(exportOf(""), "<CFD_TERMINAL_DEFINITION Version=\"2019.0\"/>\n");
}

TEST_F(TerminalExport, GroupsNestLumpAndSumAsTheirOptionsSay)
{
    exportOf(
        "<Solid_Obstruction Name='Body' Width='0.1' Height='0.1' Depth='0.1'>"
        "<Terminal_Group Name='G' Include_Conduction='No'>"
        "<Terminal Name='T1' Width='0.01' Depth='0.02' Simulation_Results.Heat_Fluxes.Summary.Heat_Convection_Out='2' "
        "Simulation_Results.Heat_Fluxes.Summary.Heat_Conduction_Out='5' "
        "Simulation_Results.Heat_Transfer_Summary.Effective_Area='3e-4'/>"
        "<Terminal Name='T2' Width='0.01' Depth='0.01' Simulation_Results.Heat_Fluxes.Summary.Heat_Convection_In='1' "
        "Simulation_Results.Heat_Transfer_Summary.Surface_Temperature_Curve='0,40'/>"
        "<Terminal_Group Name='Inner'><Terminal Name='T3' Width='0.01' Depth='0.01'/></Terminal_Group>"
        "</Terminal_Group>"
        "<Terminal_Group Name='L' Export_Options.Export_Type='Lump' Include_Conduction='Yes' "
        "Simulation_Results.Heat_Fluxes.Summary.Heat_Conduction_Out='1.5'>"
        "<Terminal Name='L1' Width='0.01' Depth='0.01'/><Terminal Name='L2' Width='0.02' Depth='0.01'/>"
        "</Terminal_Group>"
        "<Terminal Name='Loose' Quorvane_Simplified.Pin_Position.X_Location='0.1' "
        "Quorvane_Simplified.Pin_Position.Y_Location='0' "
        "Quorvane_Simplified.Pin_Position.Z_Location='2.5e-5' "
        "Simulation_Results.Heat_Fluxes.Summary.Heat_Convection_Out='2' "
        "Simulation_Results.Heat_Fluxes.Summary.Heat_Convection_Out_Curve='0,1,10,2' "
        "Simulation_Results.Heat_Transfer_Summary.Surface_Temperature='35' "
        "Simulation_Results.Heat_Transfer_Summary.Surface_Temperature_Curve='0,30,10,35'/>"
        "</Solid_Obstruction>");
    EXPECT_EQ(xpath("count(//Terminal)"), "3");
    EXPECT_EQ(xpath("string(//Terminal[1]/@name)"), "G");
    EXPECT_EQ(xpath("string(//Terminal[3]/@name)"), "Loose");

    const std::string g = "//Terminal[@name='G']/TerminalPinSet";
    EXPECT_EQ(xpath("string(" + g + "/@num)"), "3");
    EXPECT_EQ(xpath("string(" + g + "/Pin[1]/@PinName)"), "T1_1");
    EXPECT_EQ(xpath("string(" + g + "/Pin[1]/@ConductionHeatTransfer)"), "0"); // the outer group leaves it out
    EXPECT_EQ(xpath("string(" + g + "/Pin[1]/@TotalHeatTransfer)"), "2");
    EXPECT_EQ(xpath("string(" + g + "/Pin[1]/@A)"), "0.0003");
    EXPECT_EQ(xpath("string(" + g + "/Pin[2]/@ConvectionHeatTransfer)"), "-1");
    EXPECT_EQ(xpath("string(" + g + "/Pin[2]/@Tsurf)"), "40");
    EXPECT_EQ(xpath("string(" + g + "/Pin[3]/@PinName)"), "Inner_3");
    EXPECT_EQ(xpath("string(" + g + "/Pin[3]/@A)"), "0.0001");

    const std::string lumped = "//Terminal[@name='L']";
    EXPECT_EQ(xpath("string(" + lumped + "/Outline/@NX)"), "1");
    EXPECT_EQ(xpath("string(" + lumped + "/TerminalPinSet/@num)"), "1");
    EXPECT_EQ(xpath("string(" + lumped + "/TerminalPinSet/Pin/@PinName)"), "L");
    EXPECT_EQ(xpath("string(" + lumped + "/TerminalPinSet/Pin/@A)"), "0.0003");
    EXPECT_EQ(xpath("string(" + lumped + "/HeatTransfer/@Conduction)"), "1.5");
    EXPECT_EQ(xpath("string(" + lumped + "/HeatTransfer/@Total)"), "1.5");

    EXPECT_EQ(xpath("string(//Terminal[@name='Loose']/Outline/@Node1)"), "(0.1, 0, 2.5e-05)");
    // A transient run's results: the number of the last step and the curve that ends there count once.
    EXPECT_EQ(xpath("string(//Terminal[@name='Loose']/HeatTransfer/@Convective)"), "2");
    EXPECT_EQ(xpath("string(//Terminal[@name='Loose']/AverageTemperature/@Tsurf)"), "35");
}

} // namespace
} // namespace Quorvane::Testing
