#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ModelStore/StoreServerRun.h"
#include "Stowhaven/Upload/ModelStoreCheckIn.h"
#include "Support/Environment.h"

#include <QFile>
#include <QJsonDocument>
#include <gmock/gmock.h>

#include <fstream>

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

} // namespace

TEST_F(CheckInTest, AnUnattendedCheckInStoresTheModelAndAReadOnlyOneNothing)
{
    ModelStoreCheckIn readOnly(rest, {.readOnly = true, .graphicalPopups = false});
    EXPECT_FALSE(readOnly.uploadModel(scratch / "Hall.xml", nullptr, {}, true));
    ModelStoreCheckIn checkIn(rest, {.graphicalPopups = false});
    ASSERT_TRUE(checkIn.uploadModel(scratch / "Hall.xml", nullptr, {}, true));
    EXPECT_EQ(checkIn.getDialogChoice(), ModelUploadDialog::DialogChoice::ResumeWorking);
    QJsonArray rooms;
    QString error;
    ASSERT_TRUE(rest.getRoomList(rooms, error));
    ASSERT_EQ(rooms.size(), 1);
    EXPECT_EQ(rooms[0].toObject().value("Name").toString(), "Hall");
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
    QFile log(ModelStoreCheckIn::changeLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const std::string text = log.readAll().toStdString();
    EXPECT_THAT(text, HasSubstr("Change Requests: 1\n"));
    EXPECT_THAT(text, HasSubstr("Delete Cabinet C1: 1\n"));

    checkIn.recordStoreData(manager, QString::fromStdString(scratch / "Hall.xml"), modelId, versionId, "Hall", true);
    EXPECT_EQ(record("Model Id"), "");
    EXPECT_EQ(record("Model Version Id"), "");
}
