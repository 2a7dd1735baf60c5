#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Foundation/Profiling/ProfileManager.h"
#include "Foundation/Progress/ToolProgress.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ModelStore/StoreServerRun.h"
#include "Stowhaven/EditorContext.h"
#include "Stowhaven/ModelCache.h"
#include "Stowhaven/ModelServerClient.h"
#include "Stowhaven/Room/LibraryManager.h"
#include "Stowhaven/Upload/GatewaySynchroniser.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Stowhaven/Upload/ModelStoreCheckIn.h"
#include "Support/Environment.h"
#include "Support/RecordedProgress.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMessageBox>
#include <QTimer>
#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <map>

using namespace ModelServer;
using testing::HasSubstr;

namespace {

const std::string password = "a long enough secret";

class CheckInTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(store.addUser("ada", password, "3,6"), 0);
        store.start();
        rest.setUrl(QUrl(QString::fromStdString(store.url())));
        QString error;
        ASSERT_TRUE(rest.logIn("ada", QString::fromStdString(password), error)) << error.toStdString();
        std::ofstream(scratch / "Hall.xml")
            << R"(<Room_Project><Room Name="Hall" Width="6" Height="3" Depth="6"><Raised_Floor>
                  <Cabinet id="cab-1" Name="C1"/></Raised_Floor></Room></Room_Project>)";
    }

    ModelStoreTesting::StoreServerRun store;
    Support::TempDir scratch;
    ModelStoreRoomRestClient rest{QString(), {}, true};
};

/// Reads roomGeometry.json and prints its styles and whether each has OBJ groups and MTL materials.
constexpr const char* geometryReader = R"(
import json, sys
styles = json.load(open(sys.argv[1]))['RenderStyles']
for name in sorted(styles):
    print(name, '\no ' in '\n' + styles[name]['OBJ'], styles[name]['MTL'].startswith('newmtl '))
)";

} // namespace

TEST_F(CheckInTest, ACheckedInRoomCarriesItsGeometryAndRaisedFloorAndTheCacheStampsTheUpload)
{
    std::ofstream(scratch / "Hall.xml")
        << R"(<Room_Project><Room Name="Hall" Width="6" Height="3" Depth="6"><Raised_Floor/>
              <Column Name="Pillar" Width="0.5" Depth="0.5" Height="3" X_Location="2" Z_Location="2"/>
              </Room></Room_Project>)";
    EntityModel::ModelFile file =
        EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(scratch / "Hall.xml");
    EntityModel::ChangeManager manager(EntityModel::modelDataFactory(), *file.root, scratch / "Hall.xml");
    ModelStoreCheckIn checkIn(rest, {.graphicalPopups = false});
    Support::RecordedProgress progress;
    EditorContext::setProgress(&progress);
    const bool uploaded = checkIn.uploadModel(scratch / "Hall.xml", &manager, {}, true);
    EditorContext::setProgress(nullptr);
    ASSERT_TRUE(uploaded);
    // The store client's two transfers report on the same display, each in hundredths.
    EXPECT_EQ(progress.lines, "reset\nmessage Upload Model to Model Store.\nsteps 5\n"
                              "message Generate model zip file.\n+1\nmessage Generate model geometry file.\n+1\n"
                              "steps 100\n+100\nsteps 100\n+100\nmessage Upload Assets.\n+1\nfinished 0\nclosed\n");
    const QString modelId =
        QString::fromStdString(EntityModel::getStringValue(file.root.get(), "Model Store Record.Model Id"));
    ASSERT_FALSE(modelId.isEmpty());
    QJsonObject version;
    QString error;
    ASSERT_TRUE(rest.getLatestRoomVersion(modelId, false, version, error)) << error.toStdString();

    // The geometry file is in the version's manifest under its own category, and reads as both styles.
    QString geometryId;
    for (const QJsonValue& entry : version.value("Manifest").toObject().value("Files").toArray())
        if (entry.toObject().value("Name").toString() == "roomGeometry.json") {
            EXPECT_EQ(entry.toObject().value("Category").toString(), "RoomGeometryFiles");
            geometryId = entry.toObject().value("Id").toString();
        }
    ASSERT_FALSE(geometryId.isEmpty());
    const std::string fetched = scratch / "fetched.json";
    ASSERT_EQ(store
                  .curl({"-f", "-o", fetched, "-H", "Authorization: Bearer " + rest.token().toStdString(),
                         store.url() + "/api/8/files/RoomGeometryFiles/" + geometryId.toStdString()})
                  .exitCode,
              0);
    EXPECT_EQ(Support::run({"/usr/bin/python3", "-c", geometryReader, fetched}).output,
              "3D True True\nWireframe True True\n");
    // The version record carries the room's data, and the raised floor is the last of the assets.
    EXPECT_TRUE(version.value("Cooling").isObject());
    EXPECT_EQ(version.value("Name").toString(), "Hall");
    QJsonArray assets;
    ASSERT_TRUE(rest.listAssets(modelId, version.value("_id").toString(), assets, error));
    ASSERT_FALSE(assets.isEmpty());
    EXPECT_EQ(assets.last().toObject().value("EntityType").toString(), "Raised_Floor");
    EXPECT_TRUE(assets.last().toObject().value("Bounds").isObject());

    // The editor's model keeps its ids, and the cache's save log has the upload.
    QFile saveLog(QString::fromStdString(ModelCache().getModelFolderName(modelId, false)) + "/saveLog.ini");
    ASSERT_TRUE(saveLog.open(QIODevice::ReadOnly)) << saveLog.fileName().toStdString();
    EXPECT_THAT(saveLog.readAll().toStdString(),
                HasSubstr("LastUpload=" + QDate::currentDate().toString(Qt::ISODate).toStdString()));
}

TEST_F(CheckInTest, AnUnattendedCheckInStoresTheModelAndAReadOnlyOneNothing)
{
    ModelStoreCheckIn readOnly(rest, {.readOnly = true, .graphicalPopups = false});
    EXPECT_FALSE(readOnly.uploadModel(scratch / "Hall.xml", nullptr, {}, true));
    ModelStoreCheckIn checkIn(rest, {.graphicalPopups = false});
    Support::writeFile(scratch / "broken.xml", "<Room_Project><Nonsense/></Room_Project>");
    EXPECT_FALSE(checkIn.uploadModel(scratch / "broken.xml", nullptr, {}, true));
    ASSERT_TRUE(checkIn.uploadModel(scratch / "Hall.xml", nullptr, {}, true));
    EXPECT_EQ(checkIn.getDialogChoice(), ModelUploadDialog::DialogChoice::ResumeWorking);
    QJsonArray rooms;
    QString error;
    ASSERT_TRUE(rest.getRoomList(rooms, error));
    ASSERT_EQ(rooms.size(), 1);
    EXPECT_EQ(rooms[0].toObject().value("Name").toString(), "Hall");
}

TEST_F(CheckInTest, ACheckInIsTimedInItsSections)
{
    ModelStoreCheckIn checkIn(rest, {.graphicalPopups = false});
    Profiling::ProfileManager& profile = EditorContext::profile();
    profile.setEnabled(true);
    const std::string model = scratch / "Hall.xml";
    const bool uploaded = checkIn.uploadModel(model, nullptr, {}, true);
    profile.setEnabled(false);
    ASSERT_TRUE(uploaded);

    // Each section once, by its path in the tree. The tree lives as long as the process, and may hold the sections of
    // an upload before this one: only this check-in's are read.
    const std::string upload = "/ModelStoreUpload_" + model;
    const std::function<const Profiling::ProfileSection*(const Profiling::ProfileSection&)> find =
        [&](const Profiling::ProfileSection& section) -> const Profiling::ProfileSection* {
        if ("/" + section.label == upload)
            return &section;
        for (const auto& child : section.children)
            if (const Profiling::ProfileSection* found = find(*child))
                return found;
        return nullptr;
    };
    const Profiling::ProfileSection* checkInSection = profile.root() ? find(*profile.root()) : nullptr;
    ASSERT_NE(checkInSection, nullptr);
    std::map<std::string, int> sections;
    const std::function<void(const Profiling::ProfileSection&, const std::string&)> collect =
        [&](const Profiling::ProfileSection& section, const std::string& above) {
            const std::string at = above + "/" + section.label;
            sections[at] += section.count;
            for (const auto& child : section.children)
                collect(*child, at);
        };
    collect(*checkInSection, "");
    // The importer's own sections inside the upload's: a model without results has no results archive to time.
    const std::string importer = upload + "/UploadModel";
    EXPECT_EQ(sections, (std::map<std::string, int>{{upload, 1},
                                                    {upload + "/PrepareModel", 1},
                                                    {importer, 1},
                                                    {importer + "/ExportModelVersion", 1},
                                                    {importer + "/ZipModelVersionFiles", 1},
                                                    {importer + "/GenerateGeometry", 1},
                                                    {importer + "/UploadTextures", 1},
                                                    {importer + "/UploadModel", 1},
                                                    {importer + "/UploadAssets", 1},
                                                    {importer + "/UploadAssets/ListAssetTextures", 1},
                                                    {importer + "/UploadAssets/CollectAssetDataAndUploadTextures", 1},
                                                    {importer + "/UploadAssets/UploadAssets", 1}}));
}

TEST_F(CheckInTest, ADownloadedModelIsStampedAndBroughtUpToDate)
{
    ModelStoreCheckIn checkIn(rest, {.graphicalPopups = false});
    ASSERT_TRUE(checkIn.uploadModel(scratch / "Hall.xml", nullptr, {}, true));
    QJsonArray rooms;
    QString error;
    ASSERT_TRUE(rest.getRoomList(rooms, error));
    const QString modelId = rooms[0].toObject().value("_id").toString();
    const QString versionId = rest.getLatestVersion(modelId, false, error);
    ASSERT_FALSE(rest.addChangeRequest(modelId,
                                       QJsonDocument::fromJson(R"({"ChangeNumber": "5", "changes": [
                                           {"name": "Delete Cabinet", "cabinet": {"entityID": "cab-1"}}]})")
                                           .object(),
                                       error)
                     .isEmpty())
        << error.toStdString();

    EntityModel::ModelFile file =
        EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(scratch / "Hall.xml");
    EntityModel::ChangeManager manager(EntityModel::modelDataFactory(), *file.root, scratch / "Hall.xml");
    checkIn.recordStoreData(manager, QString::fromStdString(scratch / "Hall.xml"), modelId, versionId, "Hall", false);
    const auto record = [&](const char* member) {
        return EntityModel::getStringValue(file.root.get(), std::string("Model Store Record.") + member);
    };
    EXPECT_EQ(record("Model Id"), modelId.toStdString());
    EXPECT_EQ(record("Download Date"), QDate::currentDate().toString("dd:MM:yyyy").toStdString());
    EXPECT_EQ(record("Revision Number"), "2");
    EXPECT_EQ(file.root->findEntity("cab-1"), nullptr);
    // The merged changes are the stored version's now: the model holds no undo steps and its version no delta.
    EXPECT_EQ(manager.getLoadedEntity().undoStack().getUndoStackSize(), 0u);
    EXPECT_TRUE(manager.getDelta(*manager.getOrderedFutures().front()).empty());
    QFile log(ModelStoreCheckIn::changeLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const std::string text = log.readAll().toStdString();
    EXPECT_THAT(text, HasSubstr("Change Requests: 1\n"));
    EXPECT_THAT(text, HasSubstr("Delete Cabinet C1: 1\n"));
    EXPECT_THAT(text, HasSubstr("Model Revision Number: 1\n")); // the revision downloaded, which the merge changed

    // The merged request carries the delta of its merge, which removes the cabinet.
    QJsonArray requests;
    ASSERT_TRUE(rest.listChangeRequests(modelId, false, requests, error)) << error.toStdString();
    std::string deltaId;
    for (const QJsonValue& request : requests)
        if (request.toObject().value("ChangeNumber").toString() == "5")
            deltaId = request.toObject().value("ModelDeltaFileID").toString().toStdString();
    ASSERT_FALSE(deltaId.empty());
    const Support::ProcessResult delta =
        store.curl({"-f", "-o", scratch / "merge.delta", "-H", "Authorization: Bearer " + rest.token().toStdString(),
                    store.url() + "/api/8/files/ModelDeltaFiles/" + deltaId});
    ASSERT_EQ(delta.exitCode, 0);
    // The raised floor is listed as it is now, without its cabinet.
    EXPECT_EQ(
        Support::run({"xmllint", "--xpath", "concat(count(//Raised_Floor[@id='Raised_Floor-1']), count(//Cabinet))",
                      scratch / "merge.delta"})
            .output,
        "10\n");

    checkIn.recordStoreData(manager, QString::fromStdString(scratch / "Hall.xml"), modelId, versionId, "Hall", true);
    EXPECT_EQ(record("Model Id"), "");
    EXPECT_EQ(record("Model Version Id"), "");
}

TEST_F(CheckInTest, TheStoresOptionsAndPermissionsReachTheModelAndAFailedReadUnlocksNothing)
{
    ModelStoreCheckIn checkIn(rest, {.graphicalPopups = false});
    ASSERT_TRUE(checkIn.uploadModel(scratch / "Hall.xml", nullptr, {}, true));
    QJsonArray rooms;
    QString error;
    ASSERT_TRUE(rest.getRoomList(rooms, error));
    const QString modelId = rooms[0].toObject().value("_id").toString();
    ASSERT_EQ(store.admin("set-options", R"({"Installation Status Types": [
        {"Name": "Gone", "Status_ID": "9", "Deleted": true},
        {"Name": "Live", "Status_ID": "3", "Behaviour": "Existing", "Colour": [255, 0, 0]},
        {"Name": "Coming", "Status_ID": "4", "Behaviour": "Planned Install"}],
        "Power_Budgets": [{"Name": "Half", "Utilisation": 0.5, "Budget_ID": "b1"}]})"),
              0);
    ASSERT_EQ(store.admin("set-custom-properties", R"([{"EntityType": "Cabinet", "Name": "Owner"}])"), 0);
    ASSERT_EQ(store.admin("set-permissions " + modelId.toStdString(), R"({"ReadOnly": ["cab-1"], "ReadWrite": []})"),
              0);

    EntityModel::ModelFile file =
        EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(scratch / "Hall.xml");
    EntityModel::ChangeManager manager(EntityModel::modelDataFactory(), *file.root, scratch / "Hall.xml");
    EntityModel::Entity& cabinet = *file.root->findEntity("cab-1");
    EntityModel::EntityEditor::setValue(cabinet, "Installation Status ID", "4");
    ModelDatabaseImporter importer(&rest);
    ASSERT_TRUE(importer.updateModelStoreOptions(file.root.get(), error)) << error.toStdString();
    const EntityModel::Entities types = EntityModel::getLinkedEntities(file.root.get(), "Installation Status Types");
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0]->getName(), "Live");
    EXPECT_EQ(EntityModel::getStringValue(&cabinet, "Installation Status"), "Coming");
    EXPECT_EQ(EntityModel::getStringValue(&cabinet, "Installation Status Behaviour"), "Planned Install");
    EXPECT_EQ(EntityModel::getStringValue(types[0], "Colour"), "255:0:0");
    EXPECT_EQ(EntityModel::getStringValue(file.root.get(), "Custom Installation Status"), "Live,Coming");
    EXPECT_FALSE(EntityModel::EntityEditor::setValueNoThrow(*types[0], "Name", "Mine"))
        << "the store's types are the store's to change";
    const EntityModel::Entities budgets = EntityModel::getLinkedEntities(file.root.get(), "PowerBudgets");
    ASSERT_EQ(budgets.size(), 1u);
    EXPECT_DOUBLE_EQ(EntityModel::getStandardDoubleValue(budgets[0], "Budget Utilisation", 0), 0.5);
    EntityModel::EntityEditor::setValue(cabinet, "Budget Definition", "Half");

    // The store drops "Coming" and renames the budget: the cabinet's status follows its behaviour, and its budget
    // the new name.
    ASSERT_EQ(store.admin("set-options", R"({"Installation Status Types": [
        {"Name": "Live", "Status_ID": "3", "Behaviour": "Existing"}],
        "Power_Budgets": [{"Name": "Halved", "Utilisation": "0.25", "Budget_ID": "b1"}]})"),
              0);
    ASSERT_TRUE(importer.updateModelStoreOptions(file.root.get(), error)) << error.toStdString();
    EXPECT_EQ(EntityModel::getLinkedEntities(file.root.get(), "Installation Status Types").size(), 1u);
    EXPECT_EQ(EntityModel::getStringValue(&cabinet, "Installation Status"), "Planned Install");
    EXPECT_EQ(EntityModel::getStringValue(&cabinet, "Budget Definition"), "Halved");
    EXPECT_DOUBLE_EQ(EntityModel::getStandardDoubleValue(budgets[0], "Budget Utilisation", 0), 0.25);
    ASSERT_TRUE(importer.updateCustomAttributes(file.root.get(), error));
    EXPECT_NE(cabinet.findAttribute(EntityModel::TypeRef("Owner")), nullptr);

    // The store moves "Owner" into the cabinet's "Power" group and no longer names "Retired": every added attribute
    // goes first, and the one named again keeps its value in its new place.
    cabinet.findAttribute(EntityModel::TypeRef("Owner"))->setValue("Ada");
    cabinet.addGenericAttribute(EntityModel::TypeRef("Retired"), EntityModel::Kind::Text).setValue("2019");
    // A property that cannot go where the store says is reported and keeps its value where it was; a name that is
    // no attribute's is reported, and the others are still applied.
    cabinet.addGenericAttribute(EntityModel::TypeRef("Aisle"), EntityModel::Kind::Text).setValue("A3");
    ASSERT_EQ(store.admin("set-custom-properties", R"([{"EntityType": "Cabinet", "Name": "Rack.Owner"},
        {"EntityType": "Cabinet", "Name": "Owner", "Group": "Power"},
        {"EntityType": "Cabinet", "Name": "Aisle", "Group": "No Such Group"}])"),
              0);
    ASSERT_TRUE(importer.updateCustomAttributes(file.root.get(), error));
    EXPECT_THAT(error.toStdString(), HasSubstr("cannot be added to Cabinet"));
    EXPECT_THAT(error.toStdString(), HasSubstr("\"No Such Group\" is no group of it"));
    EXPECT_THAT(error.toStdString(), HasSubstr("\"Rack.Owner\" is taken, or is no name"));
    EXPECT_EQ(EntityModel::getStringValue(&cabinet, "Aisle"), "A3");
    EXPECT_EQ(cabinet.findMember(EntityModel::TypeRef("Owner")), nullptr);
    EXPECT_EQ(cabinet.findAttribute(EntityModel::TypeRef("Retired")), nullptr);
    EXPECT_EQ(EntityModel::getStringValue(&cabinet, "Power.Owner"), "Ada");
    EntityModel::EntitySaver(EntityModel::modelDataFactory()).saveEntity(*file.root, scratch / "Grouped.xml");
    const auto xpath = [&](const std::string& path) {
        return Support::run({"xmllint", "--xpath", path, scratch / "Grouped.xml"}).output;
    };
    EXPECT_EQ(xpath("string(//Cabinet[@id='cab-1']/Power/Custom_Attribute[@name='Owner'])"), "Ada\n");
    EXPECT_EQ(xpath("string(//Cabinet[@id='cab-1']/Custom_Attribute/@name)"), "Aisle\n");
    const EntityModel::ModelFile grouped =
        EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(scratch / "Grouped.xml");
    EXPECT_EQ(EntityModel::getStringValue(grouped.root->findEntity("cab-1"), "Power.Owner"), "Ada");
    ASSERT_EQ(store.admin("set-custom-properties",
                          R"([{"EntityType": "Cabinet", "Name": "Owner", "Group": "Power", "Deleted": true}])"),
              0);
    ASSERT_TRUE(importer.updateCustomAttributes(file.root.get(), error));
    EXPECT_EQ(cabinet.findAttribute(EntityModel::AttributePath("Power.Owner")), nullptr);

    ASSERT_TRUE(importer.updatePermissions(modelId, file.root.get(), error)) << error.toStdString();
    EXPECT_TRUE(cabinet.isProtected());
    store.stop();
    EXPECT_FALSE(importer.updatePermissions(modelId, file.root.get(), error));
    EXPECT_TRUE(cabinet.isProtected()) << "a failed read unlocks nothing";
}

TEST_F(CheckInTest, ALibraryUploadCountsItsItemsOnTheDisplayAndACancelThereDeletesNothing)
{
    Support::writeFile(scratch / "library/Cabinets/Acme/X9.xml", R"(<Cabinet Manufacturer="Acme" Model="X9"/>)");
    Support::writeFile(scratch / "library/Equipment/Acme/S1.xml", R"(<IT_Equipment Manufacturer="Acme" Model="S1"/>)");
    QString error;
    ASSERT_FALSE(rest.addLibraryItem({{"Library_Path", "Cabinets/Acme/Removed"}}, {}, error).isEmpty());
    const auto stored = [&] {
        QJsonArray index;
        EXPECT_TRUE(rest.getLibraryIndex("", index, error));
        QStringList paths;
        for (const QJsonValue& item : index)
            paths << item.toObject().value("Library_Path").toString();
        paths.sort();
        return paths.join(" ").toStdString();
    };
    const LibraryManager::LibraryManager library(scratch / "library");
    ModelStoreCheckIn checkIn(rest, {.graphicalPopups = false});
    Support::RecordedProgress progress;
    EditorContext::setProgress(&progress);
    const auto save = [&] {
        testing::internal::CaptureStdout();
        const bool saved = checkIn.saveLibraryToStore(library, "");
        testing::internal::GetCapturedStdout();
        return saved;
    };

    progress.cancelAt = 1;
    EXPECT_FALSE(save());
    EXPECT_EQ(progress.lines, "reset\nmessage Upload Library to Model Store. \nsteps 2\n+1\nfinished 0\nclosed\n");
    EXPECT_EQ(stored(), "Cabinets/Acme/Removed") << "a cancelled upload sends nothing and deletes nothing";

    progress.lines.clear();
    progress.steps = progress.cancelAt = 0;
    EXPECT_TRUE(save());
    EditorContext::setProgress(nullptr);
    EXPECT_EQ(progress.lines, "reset\nmessage Upload Library to Model Store. \nsteps 2\n+1\n+1\nfinished 0\nclosed\n");
    EXPECT_EQ(stored(), "Cabinets/Acme/X9 Equipment/Acme/S1");
}

TEST_F(CheckInTest, TheEditsOfACheckedInVersionBecomeOneMergedChangeRequest)
{
    EntityModel::ModelFile file =
        EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(scratch / "Hall.xml");
    EntityModel::ChangeManager manager(EntityModel::modelDataFactory(), *file.root, scratch / "Hall.xml");
    ModelStoreCheckIn checkIn(rest, {.graphicalPopups = false});
    ASSERT_TRUE(checkIn.uploadModel(scratch / "Hall.xml", &manager, {}, true));
    const QString modelId =
        QString::fromStdString(EntityModel::getStringValue(file.root.get(), "Model Store Record.Model Id"));
    QJsonArray requests;
    QString error;
    ASSERT_TRUE(rest.listChangeRequests(modelId, false, requests, error)) << error.toStdString();
    EXPECT_TRUE(requests.isEmpty()) << "the first version changed nothing";

    // A new version with a cabinet renamed and one added.
    manager.setCurrentVersion(manager.startNewVersion("Rework"));
    EntityModel::Entity& root = manager.getLoadedEntity();
    EntityModel::EntityEditor::setValue(*root.findEntity("cab-1"), "Name", "C1 renamed");
    EntityModel::Entity& floor = *root.findEntity("cab-1")->getOwnerEntity();
    EntityModel::EntityEditor::createEntity(EntityModel::TypeRef("Cabinet"), floor, {}, "C2");
    ASSERT_TRUE(checkIn.uploadModel(scratch / "Hall.xml", &manager, {}, true));

    ASSERT_TRUE(rest.listChangeRequests(modelId, false, requests, error)) << error.toStdString();
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject request = requests[0].toObject();
    EXPECT_TRUE(request.value("Merged").toBool());
    EXPECT_EQ(request.value("Model Version Id").toString(), rest.getLatestVersion(modelId, false, error));
    EXPECT_FALSE(request.value("ModelDeltaFileID").toString().isEmpty());
    EXPECT_EQ(request.value("CR").toObject().value("Origin").toString(), "Room");
    QStringList details;
    for (const QJsonValue& detail : request.value("Change_Details").toArray())
        if (detail.toObject().value("EntityType").toString() == "Cabinet")
            details << detail.toObject().value("Change").toString() + " " + detail.toObject().value("Name").toString();
    EXPECT_EQ(details, (QStringList{"Changed C1 renamed", "Added C2"}));

    // Those edits are in the store's history now: the next check-in of the version carries only what came after.
    ASSERT_TRUE(checkIn.uploadModel(scratch / "Hall.xml", &manager, {}, true));
    ASSERT_TRUE(rest.listChangeRequests(modelId, false, requests, error)) << error.toStdString();
    EXPECT_EQ(requests.size(), 1) << "a version that changed nothing has no edits to record";
    EntityModel::EntityEditor::setValue(*root.findEntity("cab-1"), "Name", "C1 again");
    ASSERT_TRUE(checkIn.uploadModel(scratch / "Hall.xml", &manager, {}, true));
    ASSERT_TRUE(rest.listChangeRequests(modelId, false, requests, error)) << error.toStdString();
    ASSERT_EQ(requests.size(), 2);
    details.clear();
    for (const QJsonValue& request : requests)
        if (request.toObject().value("Model Version Id").toString() == rest.getLatestVersion(modelId, false, error))
            for (const QJsonValue& detail : request.toObject().value("Change_Details").toArray())
                if (detail.toObject().value("EntityType").toString() == "Cabinet")
                    details << detail.toObject().value("Change").toString() + " " +
                                   detail.toObject().value("Name").toString();
    EXPECT_EQ(details, (QStringList{"Changed C1 again"}));
}

namespace {

/// A gateway that refuses, and keeps what it was given.
class RefusingGateway final : public GatewaySynchroniser {
public:
    bool pushChanges(ModelStoreRoomRestClient&, EntityModel::Entity& model, QString& error) override
    {
        pushed.push_back(model.getType().getName());
        error = "The gateway is away";
        return false;
    }
    bool pullChanges(ModelStoreRoomRestClient&, EntityModel::Entity& model, QString& error) override
    {
        pulled.push_back(EntityModel::getStringValue(&model, "Model Store Record.Model Id"));
        error = "The gateway is still away";
        return false;
    }
    std::vector<std::string> pushed, pulled;
};

/// The titles and texts of the boxes that open while `run` goes on, each closed at once.
std::string boxesDuring(const std::function<void()>& run)
{
    std::string shown;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown += box->windowTitle().toStdString() + ": " + box->text().toStdString() + "\n";
            box->accept();
        }
    });
    watch.start();
    run();
    return shown;
}

} // namespace

TEST_F(CheckInTest, AGatewayThatFailsIsShownEvenWithoutPopupsAndTheCheckInStands)
{
    RefusingGateway gateway;
    ModelServerClient::setGatewaySynchroniser(&gateway);
    EntityModel::ModelFile file =
        EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(scratch / "Hall.xml");
    EntityModel::ChangeManager manager(EntityModel::modelDataFactory(), *file.root, scratch / "Hall.xml");
    ModelStoreCheckIn checkIn(rest, {.graphicalPopups = false});
    bool uploaded = false;
    EXPECT_EQ(boxesDuring([&] { uploaded = checkIn.uploadModel(scratch / "Hall.xml", &manager, {}, true); }),
              "Failed to synchronise the changes to the gateway: The gateway is away\n");
    EXPECT_TRUE(uploaded);
    EXPECT_EQ(gateway.pushed, std::vector<std::string>{"Room Project"});

    const std::string modelId = EntityModel::getStringValue(file.root.get(), "Model Store Record.Model Id");
    QString error;
    const QString versionId = rest.getLatestVersion(QString::fromStdString(modelId), false, error);
    EXPECT_EQ(boxesDuring([&] {
                  checkIn.recordStoreData(manager, QString::fromStdString(scratch / "Hall.xml"),
                                          QString::fromStdString(modelId), versionId, "Hall", false);
              }),
              "Failed to synchronise the changes from the gateway: The gateway is still away\n");
    EXPECT_EQ(gateway.pulled, std::vector<std::string>{modelId}) << "the gateway is asked once the ids are written";
    ModelServerClient::setGatewaySynchroniser(nullptr);
}
