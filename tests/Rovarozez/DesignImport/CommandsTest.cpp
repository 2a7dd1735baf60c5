#include "DesignFixture.h"

#include "EntityModel/EntityFetcher.h"
#include "EntityModel/EntitySaver.h"
#include "Rovarozez/Commands/ExportQuorvaneTerminalDataCommand.h"
#include "Rovarozez/Commands/ImportSimplifiedQuorvaneCommand.h"
#include "Rovarozez/ToolEnvironment.h"
#include "Support/Environment.h"

#include <QtCore/QJsonObject>

#include <sys/stat.h>

namespace Quorvane::Testing {
namespace {

using namespace CommandProcessor;
using testing::ElementsAre;
using testing::HasSubstr;

class DesignCommands : public testing::Test {
protected:
    DesignCommands()
    {
        toolEnvironment().initialiseDefinitions();
        Support::writeFile(modelPath, equipmentModel);
        Support::writeFile(folder / "die.map", dieMap);
        Support::writeFile(folder / "design.xml", designText(30));
    }
    ~DesignCommands() override { toolEnvironment().release(); }

    /// Runs the command on the model, which stays loaded between commands as in a run.
    template <class Command>
    CommandResult run(QJsonObject options) const
    {
        options["modelFilename"] = QString::fromStdString(modelPath);
        Command command(options);
        command.testing = true;
        CommandResult result;
        result.setSucceeded(command.execute(result));
        return result;
    }
    QString at(const std::string& name) const { return QString::fromStdString(folder / name); }
    EntityModel::Entity& root() const { return *toolEnvironment().loadModel(modelPath, "").rootEntity(); }

    const Support::TempDir folder;
    const std::string modelPath = folder / "box.xml";
};

TEST_F(DesignCommands, ImportsAndSavesTheModel)
{
    const CommandResult result = run<ImportSimplifiedQuorvaneCommand>({{"xmlFileName", at("design.xml")}});
    EXPECT_EQ(result.status, CommandStatus::Completed) << testing::PrintToString(result.errors);
    EXPECT_THAT(result.messages, ElementsAre("Import Simplified Quorvane from design.xml into box.xml", "Save model."));
    EXPECT_EQ(Support::run({"xmllint", "--xpath", "count(//Heat_Source)", modelPath}).output, "9\n");
}

TEST_F(DesignCommands, AFailedImportLeavesTheModelAsItWas)
{
    ASSERT_EQ(run<ImportSimplifiedQuorvaneCommand>({{"xmlFileName", at("design.xml")}, {"saveModel", false}}).status,
              CommandStatus::Completed);
    // The settings that an import turns on are taken back with its entities.
    EntityModel::Entity& control = *EntityModel::EntityFetcher::getSolutionControl(&root());
    for (const char* setting : {"Allow Temperature Dependent Power", "Output convective HTC"})
        EntityModel::EntityEditor::setValue(
            control, EntityModel::TypeRef("Solid Objects") / EntityModel::TypeRef(setting), "No");
    const std::string file = Support::readFile(modelPath);
    const EntityModel::EntityPtr before = root().copy();

    std::string level = designText(0);
    level.replace(level.find("z='0'/>"), 7, "z='0.0001'/>"); // one corner of the board is higher than the others
    Support::writeFile(folder / "level.xml", level);
    Support::writeFile(folder / "nomap.xml", designText(0, "missing.map"));
    Support::writeFile(folder / "broken.xml", "<TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL><GEOMSet>");
    // A map that is read only once the board and the package are in the model.
    Support::writeFile(folder / "bad.map", "POWER_MAP_AREA 0 0 4000 3000\nAREA_POWER_MAP\n1\n0 0 4000 3000\n");
    Support::writeFile(folder / "badmap.xml", designText(0, "bad.map"));
    const std::pair<const char*, std::string> failures[] = {
        {"level.xml", "Z variation"},
        {"nomap.xml", "Unable to locate power map DieMap - file missing.map"},
        {"broken.xml", "Failed to import : " + folder / "broken.xml"},
        {"badmap.xml", "Invalid number of cells. Expected 5 Cell.\nProcessin " + folder / "bad.map" + " line 3"},
    };
    for (const auto& [design, text] : failures) {
        const CommandResult result = run<ImportSimplifiedQuorvaneCommand>({{"xmlFileName", at(design)}});
        EXPECT_EQ(result.status, CommandStatus::Failed) << design;
        EXPECT_THAT(result.errors, ElementsAre(text));
        EXPECT_TRUE(root().isEqual(*before)) << design;
        EXPECT_TRUE(Support::readFile(modelPath) == file) << design;
    }
}

TEST_F(DesignCommands, RefuseWhatTheyCannotUse)
{
    const CommandResult none = run<ImportSimplifiedQuorvaneCommand>({});
    EXPECT_EQ(none.status, CommandStatus::Failed);
    EXPECT_THAT(none.errors, ElementsAre("Quorvane Simplified XML file not specified.",
                                         "Quorvane Simplified XML file does not exist."));
    EXPECT_THAT(run<ExportQuorvaneTerminalDataCommand>({}).errors, ElementsAre("No CFD File Specified."));

    Support::writeFile(folder / "hall.xml", "<Room_Project><Room/></Room_Project>");
    ImportSimplifiedQuorvaneCommand command(
        {{"modelFilename", QString::fromStdString(folder / "hall.xml")}, {"xmlFileName", at("design.xml")}});
    command.testing = true;
    CommandResult room;
    EXPECT_FALSE(command.execute(room));
    EXPECT_THAT(room.errors, ElementsAre("This command only supports .equipment models. " + folder / "hall.xml"));
    EXPECT_THAT(room.messages, ElementsAre("Import Simplified Quorvane from design.xml into hall.xml"));

    // Without a file to write, on a room: what is wrong with the model is said first.
    ExportQuorvaneTerminalDataCommand roomExport({{"modelFilename", QString::fromStdString(folder / "hall.xml")}});
    CommandResult exported;
    EXPECT_FALSE(roomExport.execute(exported));
    EXPECT_THAT(exported.errors, ElementsAre("This command only supports .equipment models. " + folder / "hall.xml",
                                             "No CFD File Specified."));
}

TEST_F(DesignCommands, AnOutputThatCannotBeWrittenFailsTheExport)
{
    ASSERT_EQ(run<ImportSimplifiedQuorvaneCommand>({{"xmlFileName", at("design.xml")}}).status,
              CommandStatus::Completed);
    const std::string file = Support::readFile(modelPath);
    Support::writeFile(folder / "locked/keep", "");
    ASSERT_EQ(chmod((folder / "locked").c_str(), 0500), 0);
    const CommandResult result = run<ExportQuorvaneTerminalDataCommand>({{"cfdFileName", at("locked/terminals.xml")}});
    chmod((folder / "locked").c_str(), 0700);
    if (geteuid() != 0) { // root writes anywhere
        EXPECT_EQ(result.status, CommandStatus::Failed);
        EXPECT_THAT(result.errors, ElementsAre("Failed to open " + folder / "locked/terminals.xml" + " for writing"));
        EXPECT_EQ(Support::readFile(modelPath), file);
    }
    EXPECT_EQ(run<ExportQuorvaneTerminalDataCommand>(
                  {{"cfdFileName", QString::fromStdString(folder / "no/such/folder/terminals.xml")}})
                  .errors,
              std::vector<std::string>{"Failed to open " + folder / "no/such/folder/terminals.xml" + " for writing"});
    EXPECT_EQ(Support::readFile(modelPath), file);
}

} // namespace
} // namespace Quorvane::Testing
