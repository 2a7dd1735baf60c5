#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "Foundation/FileSystem/File.h"
#include "Rovarozez/CommandRegistry.h"
#include "Rovarozez/Commands/ModelCommand.h"
#include "Rovarozez/Commands/ReportProgramCommands.h"
#include "Rovarozez/ModelStoreOptions.h"
#include "Rovarozez/ToolEnvironment.h"
#include "Support/ModelUnderTest.h"

#include <gmock/gmock.h>

#include <filesystem>

#include <QJsonArray>
#include <QJsonDocument>

using namespace CommandProcessor;
using namespace EntityModel;

TEST(FormatExtension, NamesTheKindOfAZippedOrPlainModel)
{
    const Support::TempDir dir;
    const std::pair<std::string, std::string> files[][2] = {
        {{"hall.room", std::string("PK\3\4 zipped") + '\0'}, {"room", ""}},
        {{"box.equipment", "PK\3\4"}, {"equipment", ""}},
        {{"hall.xml", "<?xml version='1.0'?>\n<!-- a <Cabinet> -->\n<Room_Project><Room/></Room_Project>"},
         {"room", ""}},
        {{"board.xml", "<Quorvane_Solver_Project/>"}, {"equipment", ""}},
        {{"rack.XML", "<Cabinet_Project/>"}, {"cabinet", ""}},
        {{"other.xml", "<Library/>"}, {"xml", ""}},
        {{"broken.room", "<Room_"}, {"room", ""}},
        {{"notes.TXT", "text"}, {"txt", ""}},
    };
    for (const auto& [file, expected] : files) {
        Support::writeFile(dir / file.first, file.second);
        EXPECT_EQ(getFormatExtension(dir / file.first), expected.first) << file.first;
    }
    EXPECT_EQ(getFormatExtension(dir / "missing.equipment"), "equipment");
    EXPECT_EQ(getFormatExtension(dir / "missing"), "");
}

TEST(CommandRegistry, CreatesEachNamedCommandWithItsOptionsAndNothingForANameNearlyRight)
{
    const char* const names[] = {"Select Model",
                                 "Compare Files",
                                 "Import Simplified Room Model",
                                 "Export Simplified Room",
                                 "Solve Model",
                                 "Solve In Queue",
                                 "Generate Report",
                                 "Export Values",
                                 "Export Properties",
                                 "Import Properties",
                                 "Add Attachments",
                                 "Export OBJ",
                                 "Save Model As",
                                 "Download Room Model",
                                 "Upload Room Model",
                                 "Merge Changes",
                                 "Generate Result Plane Plot",
                                 "Import Detailed Model",
                                 "Export Detailed Model",
                                 "Generate Streamline Plot",
                                 "Export Summary",
                                 "Export Model Errors",
                                 "Export Image",
                                 "Export Raw Streamline Data",
                                 "Add Objects",
                                 "Delete Objects",
                                 "Scale Powers",
                                 "Import Inventory",
                                 "Export CAD Drawing",
                                 "Import 3D CAD",
                                 "Export Chart",
                                 "Import PCB",
                                 "Convert Objects To",
                                 "Gateway Synchronise",
                                 "Export Insights",
                                 "Model Maintenance",
                                 "Create New Version",
                                 "List Versions",
                                 "Compare Models",
                                 "Import Simplified Quorvane",
                                 "Export Quorvane Terminal Data"};
    const CommandRegistry registry = buildCommandRegistry();
    EXPECT_EQ(registry.size(), std::size(names));
    const QJsonObject options{{"modelFilename", "hall.room"}};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::unique_ptr<Command> first = createCommand(registry, {{"name", name}, {"options", options}});
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->registeredName(), name);
        EXPECT_EQ(first->options(), options);
        // Each command is its own: the prototype and an earlier command keep their options.
        const std::unique_ptr<Command> second = createCommand(registry, {{"name", name}});
        EXPECT_TRUE(second->options().isEmpty());
        EXPECT_TRUE(registry.at(name)->options().isEmpty());
        EXPECT_EQ(first->options(), options);
    }
    for (const QJsonValue& options : {QJsonValue(QJsonArray{1}), QJsonValue("a"), QJsonValue(3)})
        EXPECT_TRUE(createCommand(registry, {{"name", "Solve Model"}, {"options", options}})->options().isEmpty());
    for (const QJsonValue& name :
         {QJsonValue("solve model"), QJsonValue("SolveModel"), QJsonValue("Solve Model "), QJsonValue(5), QJsonValue()})
        EXPECT_EQ(createCommand(registry, {{"name", name}}), nullptr) << name.toString().toStdString();
}

namespace {

/// Runs the edits that a test gives it on the model.
class EditingCommand final : public Creatable<EditingCommand, ModelCommand> {
public:
    explicit EditingCommand(const QJsonObject& options) : Creatable("Edit Test", options) {}
    bool edit(LoadedModel& model, const std::function<bool()>& edits) const { return editInOneStep(model, edits); }

private:
    bool executeOn(LoadedModel&, CommandResult&) override { return true; }
};

/// Reads the model as every model command does.
class LoadingCommand final : public Creatable<LoadingCommand, ModelCommand> {
public:
    explicit LoadingCommand(const QJsonObject& options) : Creatable("Load Test", options) {}
    bool read(LoadedModel& model, CommandResult& result) { return loadModel(model, result); }

private:
    bool executeOn(LoadedModel&, CommandResult&) override { return true; }
};

/// Tells which model file and version it works on.
class ResolvingCommand final : public Creatable<ResolvingCommand, ModelCommand> {
public:
    explicit ResolvingCommand(const QJsonObject& options) : Creatable("Resolve Test", options) {}
    std::string file()
    {
        CommandResult result;
        return modelFilename(result);
    }
    std::string version() const { return modelVersion(); }

private:
    bool executeOn(LoadedModel&, CommandResult&) override { return true; }
};

class UndoOfFailedCommand : public testing::Test, public Support::ModelUnderTest {
protected:
    UndoOfFailedCommand()
    {
        toolEnvironment().initialiseDefinitions();
        Support::writeFile(dir / "hall.xml", Support::exampleText("data-hall.xml"));
        model = &toolEnvironment().loadModel(dir / "hall.xml", "");
        if (!model->load())
            throw std::runtime_error(model->errorText());
    }
    ~UndoOfFailedCommand() override { toolEnvironment().release(); }

    Entity& modelRoot() const override { return *model->rootEntity(); }
    std::size_t cabinets() const
    {
        return std::ranges::count_if(modelRoot().getSubtree(), [](Entity* entity) { return entity->is(Cabinet_t); });
    }
    /// Deletes a cabinet, adds one and changes a power.
    void editTheHall() const
    {
        EntityEditor::deleteEntity((*this)["A01"]);
        EntityEditor::createEntity(Cabinet_t, *EntityFetcher::getRoom(&modelRoot()), {}, "Z99");
        EntityEditor::setValue((*this)["A02"], "Black Box Cabinet Power", "9 kW");
    }

    const Support::TempDir dir;
    LoadedModel* model = nullptr;
    EditingCommand command{QJsonObject()};
};

} // namespace

TEST_F(UndoOfFailedCommand, TakesBackAllEditsOfTheCommandAndOnlyThose)
{
    const std::size_t before = cabinets();
    const std::string power = (*this)["A02"].text("Black Box Cabinet Power");
    const auto unchanged = [&] {
        EXPECT_EQ(cabinets(), before);
        EXPECT_NO_THROW((*this)["A01"]);
        EXPECT_THROW((*this)["Z99"], std::runtime_error);
        EXPECT_EQ((*this)["A02"].text("Black Box Cabinet Power"), power);
    };

    EXPECT_FALSE(command.edit(*model, [&] {
        editTheHall();
        return false;
    }));
    unchanged();
    EXPECT_THROW(command.edit(*model,
                              [&]() -> bool {
                                  editTheHall();
                                  throw ModelError("refused");
                              }),
                 ModelError);
    unchanged();

    // A failure that changed nothing leaves an earlier command's step alone.
    EXPECT_TRUE(command.edit(*model, [&] {
        editTheHall();
        return true;
    }));
    EXPECT_FALSE(command.edit(*model, [] { return false; }));
    EXPECT_EQ(cabinets(), before);
    EXPECT_THROW((*this)["A01"], std::runtime_error);
    EXPECT_NO_THROW((*this)["Z99"]);
    EXPECT_NE((*this)["A02"].text("Black Box Cabinet Power"), power);
}

// A model that is read but lacks the version asked for still sets the application of what is saved, for the life of
// the command that read it.
TEST_F(UndoOfFailedCommand, AReadThatFailsStillSetsTheModelsApplicationUntilTheCommandEnds)
{
    modelDataFactory().setLabel("Before");
    {
        LoadingCommand reader{QJsonObject()};
        LoadedModel& missing = toolEnvironment().loadModel(dir / "hall.xml", "no-such-version");
        CommandResult result;
        EXPECT_FALSE(reader.read(missing, result));
        EXPECT_EQ(modelDataFactory().getLabel(), ApplicationType::getApplicationTypeString(ProjectFlags::Room));
        LoadingCommand second{QJsonObject()};
        EXPECT_TRUE(second.read(toolEnvironment().loadModel(dir / "hall.xml", ""), result));
    }
    EXPECT_EQ(modelDataFactory().getLabel(), "Before");
}

// The commands of a run share the model of a file however they spell its path; a name in other letters is another file.
TEST_F(UndoOfFailedCommand, CommandsShareTheModelOfAFileHoweverItsPathIsSpelt)
{
    std::filesystem::create_directory(dir / "sub");
    EXPECT_EQ(&toolEnvironment().loadModel(dir / "sub/../hall.xml", ""), model);
    EXPECT_EQ(&toolEnvironment().loadModel(dir / "./hall.xml", "v2"), model);
    EXPECT_EQ(toolEnvironment().findModel(dir / "sub/../hall.xml"), model);
    EXPECT_NE(&toolEnvironment().loadModel(dir / "Hall.xml", ""), model);
}

// A command that reads a model keeps, while it lives, the product that last modified the model as the one that saved
// models name; an edit saved through it does not rename the product.
TEST_F(UndoOfFailedCommand, TheProductThatLastModifiedTheModelStaysNamedWhileTheCommandLives)
{
    modelDataFactory().resetProductName("Rovarozez");
    const std::string file = dir / "stamped.xml";
    std::string text = Support::exampleText("data-hall.xml");
    text.insert(text.find("<Room_Project") + 13, " Last_Modified_in=\"RoomEditor\"");
    Support::writeFile(file, text);
    {
        LoadingCommand reader{QJsonObject()};
        CommandResult result;
        LoadedModel& stamped = toolEnvironment().loadModel(file, "");
        ASSERT_TRUE(reader.read(stamped, result));
        EXPECT_EQ(modelDataFactory().getProductName(), "RoomEditor");
        stamped.save();
        EXPECT_THAT(Support::readFile(file), testing::HasSubstr("RoomEditor"));
    }
    EXPECT_EQ(modelDataFactory().getProductName(), "Rovarozez");
    // Saved outside any command, the model names the product of the program.
    toolEnvironment().loadModel(file, "").save();
    EXPECT_THAT(Support::readFile(file), testing::HasSubstr("Rovarozez"));
    EXPECT_THAT(Support::readFile(file), testing::Not(testing::HasSubstr("RoomEditor")));
    modelDataFactory().resetProductName({});
}

// A version passes on only with its model file: a command that names a file of its own and no version works on that
// file's current version, and so do those after it, where an earlier command's version would name another model's.
TEST(ModelCommands, TakeTheModelOfTheCommandBeforeAndItsVersionOnlyWithIt)
{
    ResolvingCommand first({{"modelFilename", "/jobs/a.xml"}, {"modelVersion", "Later"}}), second({}),
        third({{"modelFilename", "/jobs/b.xml"}}), fourth({}), fifth({{"modelVersion", 3}});
    second.previousCommand = &first;
    third.previousCommand = &second;
    fourth.previousCommand = &third;
    fifth.previousCommand = &fourth;

    const std::pair<ResolvingCommand*, std::pair<std::string, std::string>> cases[] = {
        {&first, {"/jobs/a.xml", "Later"}}, {&second, {"/jobs/a.xml", "Later"}}, {&third, {"/jobs/b.xml", ""}},
        {&fourth, {"/jobs/b.xml", ""}},     {&fifth, {"/jobs/b.xml", ""}}};
    for (const auto& [command, expected] : cases)
        EXPECT_EQ(std::pair(command->file(), command->version()), expected) << command->file();
    EXPECT_EQ(ResolvingCommand({}).file(), "");
}

// A picture keeps a name with a picture's extension anywhere in its suffix; a drawing, one with its format.
TEST(ReportProgramCommands, CompleteTheNameOfTheirOutputFile)
{
    const std::pair<QJsonObject, std::string> pictures[] = {
        {{{"imageFilename", "/out/view"}}, "/out/view.png"},
        {{{"imageFilename", "/out/view"}, {"imageFormat", "JPG"}}, "/out/view.jpg"},
        {{{"imageFilename", "/out/view.jpeg"}}, "/out/view.jpeg.png"},
        {{{"imageFilename", "/out/view.PNG"}}, "/out/view.PNG"},
        {{{"imageFilename", "/out/view.png.bak"}}, "/out/view.png.bak"},
        {{{"imageFilename", "/out.old/plot"}}, "/out.old/plot.png"}};
    for (const auto& [options, expected] : pictures)
        EXPECT_EQ(ExportImageCommand(options).outputFileOption(), expected);
    EXPECT_EQ(ExportCADDrawingCommand({{"drawingFilename", "/out/plan.DWG"}}).outputFileOption(), "/out/plan.DWG");
    EXPECT_EQ(ExportCADDrawingCommand({{"drawingFilename", "/out/plan"}, {"fileFormat", "DXF"}}).outputFileOption(),
              "/out/plan.dxf");
}

TEST(ModelStoreOptions, FallBackToTheLocalStoreAndGiveItsAddress)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"{}", "https://localhost:8443", false},
        {R"({"modelStoreServerName": "store.lan", "modelStorePortNumber": 9443, "modelStoreUseSSL": false,
             "modelStoreIgnoreSSLErrors": true})",
         "http://store.lan:9443", true},
        // A value of the wrong kind reads as its fallback: a port given as text is 0, a switch given as text is off.
        {R"({"modelStorePortNumber": "8443", "modelStoreUseSSL": "yes", "modelStoreIgnoreSSLErrors": "yes"})",
         "http://localhost:0", false},
    };
    for (const auto& [json, url, ignoreErrors] : cases) {
        CommandProcessor::ModelStoreOptions store;
        store.options = QJsonDocument::fromJson(json).object();
        EXPECT_EQ(CommandProcessor::modelStoreUrl(store).toStdString(), url) << json;
        EXPECT_EQ(store.ignoreSSLErrors(), ignoreErrors) << json;
    }
}
