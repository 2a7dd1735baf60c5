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

} // namespace
} // namespace Quorvane::Testing
