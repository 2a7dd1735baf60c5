#include "DesignFixture.h"

#include "EntityModel/EntitySaver.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Rovarozez/DesignImport/QuorvaneCFDExport.h"
#include "Rovarozez/DesignImport/QuorvaneImporter.h"
#include "Support/NestrelRun.h"

namespace Quorvane::Testing {
namespace {

using namespace EntityModel;

std::string xpath(const std::string& file, const std::string& query)
{
    const Support::ProcessResult result = Support::run({"xmllint", "--xpath", query, file});
    return result.output.substr(0, result.output.find_last_not_of('\n') + 1);
}

double number(const std::string& file, const std::string& query)
{
    return std::stod(xpath(file, "number(" + query + ")"));
}

TEST(DesignSolve, TheImportedPackageSolvesAndItsTerminalsGoBack)
{
    useModelDefinitions();
    const Support::TempDir folder;
    Support::writeFile(folder / "die.map", dieMap);
    Support::writeFile(folder / "design.xml", designText(0));
    std::string equipment = equipmentModel;
    equipment.replace(equipment.find("'40'"), 4, "'1500'");
    const EntityPtr model = EntityLoader(modelDataFactory()).parseModel(equipment).root;
    RoomConstructor::RoomGeometryBuilder builder;
    QuorvaneImporter().import(model.get(), QString::fromStdString(folder / "design.xml"), &builder);

    Support::NestrelRun run(EntitySaver(modelDataFactory()).toXml(*model));
    run.solve();

    // The export of the solved model.
    RoomConstructor::RoomGeometryBuilder solved;
    const EntityPtr root = EntityLoader(modelDataFactory()).loadModel(run.modelFile).root;
    const std::string exported = folder / "terminals.xml";
    QuorvaneCFDExport().writeTerminalDefinition(&solved.buildPart(*root), QString::fromStdString(exported));

    EXPECT_EQ(xpath(exported, "count(/CFD_TERMINAL_DEFINITION/Terminal)"), "2");
    EXPECT_EQ(xpath(exported, "string(/CFD_TERMINAL_DEFINITION/@Version)"), "2019.0");
    // The pads are one group pin of their six terminals, and the lumped top one pin.
    const std::string pads = "/CFD_TERMINAL_DEFINITION/Terminal[@name='Pads']";
    EXPECT_EQ(xpath(exported, "string(" + pads + "/TerminalPinSet/@num)"), "1");
    EXPECT_EQ(xpath(exported, "string(" + pads + "/TerminalPinSet/Pin/@PinName)"), "Pad");
    EXPECT_NEAR(number(exported, pads + "/TerminalPinSet/Pin/@A"), 0.01 * 0.006, 1e-12);
    const std::string top = "/CFD_TERMINAL_DEFINITION/Terminal[@name='Top']";
    EXPECT_EQ(xpath(exported, "string(" + top + "/Outline/@NX)"), "1");
    EXPECT_EQ(xpath(exported, "string(" + top + "/TerminalPinSet/Pin/@PinName)"), "Top");

    for (const std::string& terminal : {pads, top}) {
        const std::string heat = terminal + "/HeatTransfer";
        const double total = number(exported, heat + "/@Total");
        const double parts = number(exported, heat + "/@Convective") + number(exported, heat + "/@Conduction") +
                             number(exported, heat + "/@Radiation");
        EXPECT_NEAR(total, parts, 1e-5 * std::max(1.0, std::abs(total))) << terminal;
        EXPECT_GT(std::abs(total), 0) << terminal;
    }

    // The convection of each terminal as the solver's own file has it, summed over the terminals of each group.
    const std::string solverFile = run.store.getTerminalXmlFileName();
    const auto solverSum = [&](const std::vector<std::string>& names, const char* value) {
        double sum = 0;
        for (const std::string& name : names)
            sum += number(solverFile, "//ResultObject[@TerminalName='" + name + "']/@" + value);
        return sum;
    };
    const std::vector<std::string> padNames = {"Pad_0_0", "Pad_1_0", "Pad_2_0", "Pad_0_1", "Pad_1_1", "Pad_2_1"};
    EXPECT_NEAR(number(exported, pads + "/HeatTransfer/@Convective"), solverSum(padNames, "ConvectionHeatFlux"),
                1e-5 * std::abs(solverSum(padNames, "ConvectionHeatFlux")));
    EXPECT_NEAR(number(exported, top + "/HeatTransfer/@Convective"), solverSum({"Case"}, "ConvectionHeatFlux"),
                1e-5 * std::abs(solverSum({"Case"}, "ConvectionHeatFlux")));
    EXPECT_NEAR(number(exported, top + "/AverageTemperature/@Tsurf"), solverSum({"Case"}, "Tsurf"), 1e-4);
}

TEST(DesignSolve, ALayeredBoardSolvesAsItsItems)
{
    useModelDefinitions();
    const Support::TempDir folder;
    Support::writeFile(folder / "layers.xml", layeredBoardText());
    std::string equipment = equipmentModel;
    equipment.replace(equipment.find("'40'"), 4, "'1500'");
    const EntityPtr model = EntityLoader(modelDataFactory()).parseModel(equipment).root;
    RoomConstructor::RoomGeometryBuilder builder;
    QuorvaneImporter().import(model.get(), QString::fromStdString(folder / "layers.xml"), &builder);

    Support::NestrelRun run(EntitySaver(modelDataFactory()).toXml(*model));
    run.solve();
    // The items give off 0.75 W, and the terminal on top of the left one passes a share of it to the air.
    const double skin = run.result("Skin", "Heat Convection Out");
    EXPECT_GT(skin, 0.01);
    EXPECT_LT(skin, 0.75);
}

/// A package under the board, its die against its +x side, with a terminal on each of four of its faces.
std::string packageBelowText()
{
    const auto geom = [](const char* name, const char* type, const char* material, double x0, double x1, double y0,
                         double y1, double z, double dz, double power) {
        return fmt::format("<Geom Name='{0}' ObjectName='{1}' Type='{2}' MatName='{3}' dz='{4}' Power='{5}'>"
                           "<node x='{6}' y='{8}' z='{10}'/><node x='{7}' y='{8}' z='{10}'/>"
                           "<node x='{7}' y='{9}' z='{10}'/><node x='{6}' y='{9}' z='{10}'/></Geom>",
                           name, std::string(name) == "Board" ? "MainPCB" : "U1", type, material, dz, power, x0, x1, y0,
                           y1, z);
    };
    std::string terminals;
    for (const auto& [name, normal] :
         {std::pair("Down", "(0, 0, -1)"), {"Up", "(0, 0, 1)"}, {"East", "(1, 0, 0)"}, {"West", "(-1, 0, 0)"}})
        terminals += fmt::format("<TerminalGroup Name='{0}_Group' ConnectionType='External' TerminalType='Lump'>"
                                 "<Terminal ObjectName='U1_Mold' Name='{0}' Normal='{1}'/></TerminalGroup>",
                                 name, normal);
    return "<TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL><MaterialSet>"
           "<Material Name='FR4' kx='20' ky='20' kz='0.3' density='1900' specificheat='1100'/>"
           "<Material Name='Si' k='150' density='2330' specificheat='700'/>"
           "<Material Name='EMC' k='0.8' density='1900' specificheat='880'/></MaterialSet><GEOMSet>" +
           geom("Board", "PCB", "FR4", 0, 0.04, 0, 0.02, 0, 0.0016, 0) +
           geom("U1_Die", "Die", "Si", 0.033, 0.035, 0.007, 0.013, -0.0004, 0.0004, 1) +
           geom("U1_Mold", "Mold", "EMC", 0.025, 0.035, 0.006, 0.014, -0.002, 0.002, 0) + "</GEOMSet><TerminalSet>" +
           terminals + "</TerminalSet></TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL>";
}

TEST(DesignSolve, TheTerminalsOfAPackageBelowTheBoardMeasureTheFacesThatTheyName)
{
    useModelDefinitions();
    const Support::TempDir folder;
    Support::writeFile(folder / "below.xml", packageBelowText());
    std::string equipment = equipmentModel;
    equipment.replace(equipment.find("'40'"), 4, "'300'");
    equipment.replace(equipment.find("Height='0.02'"), 13, "Height='0.03'");
    const EntityPtr model = EntityLoader(modelDataFactory()).parseModel(equipment).root;
    RoomConstructor::RoomGeometryBuilder builder;
    QuorvaneImporter().import(model.get(), QString::fromStdString(folder / "below.xml"), &builder);
    const auto sideOf = [&](std::string_view name) {
        for (const Entity* entity : model->getSubtree())
            if (entity->is(TypeRef("Terminal")) && entity->getName() == name)
                return entity->choice(TypeRef("Side")).getName();
        return std::string("none");
    };
    // The sides are those of the component, which hangs from the board turned over.
    EXPECT_EQ(sideOf("Down"), "Top");
    EXPECT_EQ(sideOf("Up"), "Bottom");
    EXPECT_EQ(sideOf("East"), "Right");
    EXPECT_EQ(sideOf("West"), "Left");

    Support::NestrelRun run(EntitySaver(modelDataFactory()).toXml(*model));
    run.solve();
    // The face against the board meets no air; the one away from it does. The die warms the +x side most.
    EXPECT_EQ(run.result("Up", "Heat Convection Out"), 0);
    EXPECT_GT(run.result("Down", "Heat Convection Out"), 0.01);
    EXPECT_GT(run.result("East", "Surface Temperature"), run.result("West", "Surface Temperature") + 5);
}

} // namespace
} // namespace Quorvane::Testing
