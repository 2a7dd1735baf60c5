#include "Stowhaven/StoreClientFixture.h"

#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "Foundation/Profiling/ProfileManager.h"
#include "Stowhaven/ModelCache.h"
#include "Stowhaven/ModelDetails.h"
#include "Stowhaven/ModelServerClient.h"
#include "Stowhaven/EditorContext.h"
#include "Stowhaven/SaveLogFile.h"
#include "Support/RecordedProgress.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSysInfo>
#include <QTextDocument>

using namespace ModelServer;
using namespace StowhavenTesting;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

/// A store holding "Hall A", whose archive holds room/room.room; alice's client, logged in without popups.
class DownloadTest : public StoreClientTest {
protected:
    void SetUp() override
    {
        StoreClientTest::SetUp();
        uploader = rest("alice", alicePassword);
        archive = makeZip("room.zip", {{"room/room.room", "<room>the model</room>"}, {"room/notes.txt", "n"}});
        model = addModel(*uploader, archive);
        client = std::make_unique<ModelServerClient>("Rovarozez", std::set<ModelStoreUserRole>{});
        client->disableGraphicalPopup();
        QString error;
        ASSERT_TRUE(client->validateDatabaseConnection("alice", QString::fromStdString(alicePassword), "", error))
            << error.toStdString();
    }

    std::string cacheRoot() const { return client->modelCache()->getFolderName(false); }

    std::unique_ptr<ModelStoreRoomRestClient> uploader;
    std::unique_ptr<ModelServerClient> client;
    std::string archive;
    QString model;
};

TEST_F(DownloadTest, aVersionDownloadsIntoAnEmptyCacheLockedAndASecondFetchesNothing)
{
    EXPECT_EQ(cacheRoot(), std::string(std::getenv("XDG_DATA_HOME")) + "/Orvix/ModelStore");
    QString version, error;
    bool offline = true;
    Support::RecordedProgress progress;
    EditorContext::setProgress(&progress);
    const std::string path = client->downloadModel(model, version, false, false, offline, error);
    EditorContext::setProgress(nullptr);
    ASSERT_FALSE(path.empty()) << error.toStdString();
    EXPECT_EQ(progress.lines, "reset\nsteps 4\nmessage Lock model.\nmessage Get Latest Version Details.\n+1\n"
                              "message Download Files.\n+1\nmessage Unzip Results.\n+1\nfinished 1\nclosed\n");
    EXPECT_FALSE(offline);
    EXPECT_EQ(path, cacheRoot() + "/" + model.toStdString() + "/" + version.toStdString() + "/room/room.room");
    Support::writeFile(scratch / "expected.room", "<room>the model</room>");
    EXPECT_EQ(sha256(path), sha256(scratch / "expected.room"));
    EXPECT_TRUE(std::filesystem::exists(cacheRoot() + "/" + model.toStdString() + "/saveLog.ini"));
    const std::size_t fetched = fileDownloads();
    EXPECT_EQ(fetched, 1u);

    QJsonObject lock;
    bool elsewhere = false;
    ASSERT_TRUE(uploader->isModelLocked(model, lock, error, elsewhere));
    EXPECT_EQ(lock.value("User").toString(), "alice");
    EXPECT_EQ(lock.value("Application").toString(), "Rovarozez");

    EXPECT_EQ(client->downloadModel(model, version, false, false, offline, error), path) << error.toStdString();
    EXPECT_EQ(fileDownloads(), fetched) << "the cached archive is used again";
    EXPECT_EQ(client->getModelFilePath(model, false), path);
    // The editor of the open model names the unpacked file, whether it is there or not.
    const std::string unpacked = cacheRoot() + "/" + model.toStdString() + "/" + version.toStdString() + "/room/room";
    for (const auto& [root, expected] : {std::pair{"Cabinet Project", unpacked + ".room"},
                                         std::pair{"Quorvane Solver Project", unpacked + ".equipment"}}) {
        const EntityModel::EntityPtr project =
            EntityModel::modelDataFactory().createNewEntity(EntityModel::TypeRef(root), "P");
        EntityModel::EntityEditor::setRootEntity(project.get());
        EXPECT_EQ(client->getModelFilePath(model, false), expected) << root;
        EntityModel::EntityEditor::setRootEntity(nullptr);
    }

    std::vector<ModelDetailsGUI> models;
    // Listed by the names' characters, capitals first and numbers as text: "Room 10" before "Room 2".
    for (const char* name : {"alpha", "Beta", "Room 2", "Room 10", "Room 1", "Room"})
        addModel(*uploader, archive, name);
    ASSERT_TRUE(client->listModels(models, error));
    std::vector<std::string> names;
    for (const ModelDetailsGUI& entry : models)
        names.push_back(entry.getName().toStdString());
    EXPECT_THAT(names, ElementsAre("Beta", "Hall A", "Room", "Room 1", "Room 10", "Room 2", "alpha"));
    EXPECT_EQ(models[1].getRevisionNumber(), 1);
    EXPECT_EQ(models[1].getUser(), "alice");
    EXPECT_TRUE(models[1].getDate().isValid());
}

TEST_F(DownloadTest, aListingFetchesEachPictureOnceIntoTheImageCache)
{
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(scratch / "hall.png")));
    ModelFiles package;
    package.addDBResource(archive, "room.zip", ModelFiles::modelCategory);
    package.addDBResource(scratch / "hall.png", "hall.png", ModelFiles::imageCategory);
    QString error;
    const QString pictured = uploader->addModel({{"Name", "Pictured"}}, {}, {{"Comment", "c"}}, package, error);
    ASSERT_FALSE(pictured.isEmpty()) << error.toStdString();

    const auto listed = [&] {
        std::vector<ModelDetailsGUI> models;
        EXPECT_TRUE(client->listModels(models, error)) << error.toStdString();
        std::map<std::string, QPixmap*> images;
        for (const ModelDetailsGUI& entry : models)
            images[entry.getName().toStdString()] = entry.getImage();
        return images;
    };
    const std::size_t before = fileDownloads();
    std::map<std::string, QPixmap*> images = listed();
    EXPECT_EQ(images.at("Hall A"), nullptr) << "a model without a picture";
    ASSERT_NE(images.at("Pictured"), nullptr);
    EXPECT_EQ(images.at("Pictured")->size(), QSize(8, 6));
    EXPECT_EQ(fileDownloads(), before + 1);
    EXPECT_EQ(QDir(QString::fromStdString(client->modelCache()->getModelImageCacheFolderName()))
                  .entryList(QDir::Files)
                  .size(),
              1);
    images = listed();
    EXPECT_EQ(images.at("Pictured")->size(), QSize(8, 6));
    EXPECT_EQ(fileDownloads(), before + 1) << "the cached picture is shown again";
}

TEST_F(DownloadTest, anEntryWithoutAVersionHasRevision0AndNoDateAndAnEmptyStoreListsNothing)
{
    // "Hall A" loses its version, so that the store lists it without "Revision Number", "User" and "Date".
    const QString second = addModel(*uploader, archive, "Hall B");
    ASSERT_EQ(store.sqlite("DELETE FROM versions WHERE model = '" + model.toStdString() + "'").exitCode, 0);
    std::vector<ModelDetailsGUI> models{ModelDetailsGUI("Stale", "stale", "")};
    QString error;
    ASSERT_TRUE(client->listModels(models, error)) << error.toStdString();
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].getId(), model);
    EXPECT_EQ(models[0].getRevisionNumber(), 0);
    EXPECT_FALSE(models[0].getDate().isValid());
    EXPECT_EQ(models[0].getUser(), "");
    EXPECT_EQ(models[1].getId(), second);
    EXPECT_EQ(models[1].getRevisionNumber(), 1);
    EXPECT_TRUE(models[1].getDate().isValid());
    EXPECT_EQ(models[1].getUser(), "alice");

    ASSERT_EQ(store.sqlite("DELETE FROM models").exitCode, 0);
    ASSERT_TRUE(client->listModels(models, error)) << error.toStdString();
    EXPECT_TRUE(models.empty());

    // A listing that fails leaves what the vector held.
    models.emplace_back("Kept", "kept", "");
    store.stop();
    EXPECT_FALSE(client->listModels(models, error));
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].getName(), "Kept");
}

TEST_F(DownloadTest, anotherUsersLockRefusesTheDownloadAndStays)
{
    const Support::ProcessResult locked = lockFromElsewhere("bob", bobPassword, "bench-7", model);
    ASSERT_THAT(locked.output, HasSubstr("\"acquired\": true")) << locked.output;
    QString version, error;
    bool offline = false;
    Support::RecordedProgress progress;
    EditorContext::setProgress(&progress);
    EXPECT_EQ(client->downloadModel(model, version, false, false, offline, error), "Cancelled");
    EditorContext::setProgress(nullptr);
    EXPECT_THAT(error.toStdString(), StartsWith("Model locked by bob on bench-7 from Helper at "));
    EXPECT_EQ(progress.lines, "reset\nsteps 4\nmessage Lock model.\nfinished 1\nclosed\n")
        << "a download that ends early closes its progress too";
    QJsonObject lock;
    bool elsewhere = false;
    ASSERT_TRUE(uploader->isModelLocked(model, lock, error, elsewhere));
    EXPECT_EQ(lock.value("User").toString(), "bob");
    EXPECT_FALSE(std::filesystem::exists(cacheRoot() + "/" + model.toStdString() + "/saveLog.ini"));
}

/// The question that another user's lock raises quotes that user's words (the computer of the lock) as the text they
/// are: no link of theirs to click, no markup drawn.
TEST_F(DownloadTest, anotherUsersWordsInTheLockQuestionAreShownAsPlainText)
{
    const std::string computer = R"(<a href="file:///tmp/run-me">bench-7</a>)";
    ASSERT_THAT(lockFromElsewhere("bob", bobPassword, computer, model).output, HasSubstr("true"));
    ModelServerClient interactive("Rovarozez", {});
    QString version, error;
    ASSERT_TRUE(interactive.validateDatabaseConnection("alice", QString::fromStdString(alicePassword), "", error));
    std::vector<std::pair<std::string, bool>> shown; // each box's text, and whether it is drawn as markup
    bool offline = false;
    whileModal([&] { interactive.downloadModel(model, version, false, false, offline, error); },
               [&](QWidget* modal) {
                   auto* box = qobject_cast<QMessageBox*>(modal);
                   if (!box)
                       return false;
                   const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
                   const bool markup =
                       label && (label->textFormat() == Qt::RichText ||
                                 (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())));
                   shown.emplace_back(box->text().toStdString(), markup);
                   box->buttons().back()->click();
                   return true;
               });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_THAT(shown[0].first, StartsWith("Model locked by bob on " + computer));
    EXPECT_FALSE(shown[0].second) << shown[0].first;
}

TEST_F(DownloadTest, ScreenshotOfOnesOwnLockElsewhereAndAnOfflineCopyThatLeavesItAlone)
{
    ASSERT_THAT(lockFromElsewhere("alice", alicePassword, "laptop-3", model).output, HasSubstr("true"));
    ModelServerClient interactive("Rovarozez", {});
    QString version, error;
    ASSERT_TRUE(interactive.validateDatabaseConnection("alice", QString::fromStdString(alicePassword), "", error));
    const std::string offlineFolder = scratch / "offline";
    std::filesystem::create_directories(offlineFolder);

    QStringList buttons;
    std::string question;
    bool offline = false;
    std::string path;
    whileModal([&] { path = interactive.downloadModel(model, version, false, false, offline, error); },
               [&](QWidget* modal) {
                   if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                       question = box->text().toStdString();
                       for (QAbstractButton* button : box->buttons())
                           buttons << button->text();
                       box->grab().save(QString::fromStdString(screenshotPath("own-lock-elsewhere.png")));
                       for (QAbstractButton* button : box->buttons())
                           if (button->text() == "Save Offline")
                               button->click();
                   } else if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
                       chooser->setDirectory(QString::fromStdString(offlineFolder));
                       static_cast<QDialog*>(chooser)->accept();
                   }
                   return true;
               });
    EXPECT_THAT(buttons, testing::UnorderedElementsAre("Break Lock", "Save Offline", "Cancel"));
    EXPECT_THAT(question, StartsWith("Model locked by you on laptop-3.\n"));
    EXPECT_TRUE(offline);
    EXPECT_EQ(path, std::filesystem::canonical(offlineFolder).string() + "/room/room.room") << error.toStdString();
    QJsonObject lock;
    bool elsewhere = false;
    ASSERT_TRUE(uploader->isModelLocked(model, lock, error, elsewhere));
    EXPECT_EQ(lock.value("Computer").toString(), "laptop-3") << "an offline copy leaves the lock alone";
    EXPECT_FALSE(std::filesystem::exists(cacheRoot() + "/" + model.toStdString() + "/saveLog.ini"));

    // Breaking it takes the lock here.
    whileModal([&] { path = interactive.downloadModel(model, version, false, false, offline, error); },
               [&](QWidget* modal) {
                   if (auto* box = qobject_cast<QMessageBox*>(modal))
                       for (QAbstractButton* button : box->buttons())
                           if (button->text() == "Break Lock")
                               button->click();
                   return true;
               });
    EXPECT_FALSE(offline);
    ASSERT_TRUE(uploader->isModelLocked(model, lock, error, elsewhere));
    EXPECT_EQ(lock.value("Computer").toString(), QSysInfo::machineHostName());
}

TEST_F(DownloadTest, aFailedDownloadReleasesOnlyItsOwnLockAndKeepsItsError)
{
    const QString empty = addModel(*uploader, {}, "Empty Hall");
    QString version, error;
    bool offline = false;
    EXPECT_EQ(client->downloadModel(empty, version, false, false, offline, error), "");
    EXPECT_EQ(error, "Latest Version does not have a model file.");
    QJsonObject lock;
    bool elsewhere = false;
    ASSERT_TRUE(uploader->isModelLocked(empty, lock, error, elsewhere));
    EXPECT_TRUE(lock.isEmpty()) << "the lock it took is released";

    // An offline copy took no lock, so its failure leaves the other one's.
    ASSERT_THAT(lockFromElsewhere("bob", bobPassword, "bench-7", empty).output, HasSubstr("true"));
    ModelServerClient interactive("Rovarozez", {});
    ASSERT_TRUE(interactive.validateDatabaseConnection("alice", QString::fromStdString(alicePassword), "", error));
    whileModal([&] { EXPECT_EQ(interactive.downloadModel(empty, version, false, false, offline, error), ""); },
               [&](QWidget* modal) {
                   if (auto* box = qobject_cast<QMessageBox*>(modal))
                       box->buttons().front()->text() == "Yes" ? box->buttons().front()->click()
                                                               : box->buttons().back()->click();
                   else if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
                       chooser->selectFile(QString::fromStdString(scratch.path()));
                       static_cast<QDialog*>(chooser)->accept();
                   }
                   return true;
               });
    EXPECT_TRUE(offline);
    EXPECT_EQ(error, "Latest Version does not have a model file.");
    ASSERT_TRUE(uploader->isModelLocked(empty, lock, error, elsewhere));
    EXPECT_EQ(lock.value("User").toString(), "bob");
}

TEST_F(DownloadTest, aFailedDownloadOfOlderResultsKeepsTheCachedArchiveAndItsRecord)
{
    // Versions 2 and 3 carry results; the latest, 4, has none, and neither has 5.
    const std::string results = makeZip("results.zip", {{"fields.bin", "field values"}});
    QString error, r2, r4;
    const auto addVersion = [&](bool withResults, QString* resultId) {
        ModelFiles package;
        package.addDBResource(archive, "room.zip", ModelFiles::modelCategory);
        if (withResults)
            package.addDBResource(results, "results.zip", ModelFiles::resultCategory);
        ASSERT_FALSE(uploader->updateModel(model, {}, {{"Comment", "next"}}, package, error).isEmpty())
            << error.toStdString();
        if (resultId)
            *resultId = ModelFiles::getResultFileId(QJsonObject{{"Manifest", [&] {
                                                                     QJsonObject version;
                                                                     uploader->getLatestRoomVersion(model, false,
                                                                                                    version, error);
                                                                     return version.value("Manifest");
                                                                 }()}});
    };
    addVersion(true, &r2);
    addVersion(false, nullptr);

    ModelServerClient interactive("Rovarozez", {});
    ASSERT_TRUE(interactive.validateDatabaseConnection("alice", QString::fromStdString(alicePassword), "", error));
    const auto downloadSayingYes = [&] {
        QString version;
        bool offline = false;
        std::string path;
        whileModal([&] { path = interactive.downloadModel(model, version, false, false, offline, error); },
                   [&](QWidget* modal) {
                       if (auto* box = qobject_cast<QMessageBox*>(modal))
                           box->buttons().front()->click();
                       return true;
                   });
        return path;
    };
    ASSERT_FALSE(downloadSayingYes().empty()) << error.toStdString();
    const std::string cacheFolder = interactive.modelCache()->getModelDBCacheFolderName(model);
    // The result archives that the cache's manifest records, by id and path.
    const auto recordedResults = [&] {
        std::vector<std::pair<QString, std::string>> recorded;
        const QJsonDocument manifest =
            QJsonDocument::fromJson(QByteArray::fromStdString(Support::readFile(cacheFolder + "/manifest.json")));
        for (const QJsonValue& entry : manifest.object().value("Files").toArray())
            if (entry.toObject().value("Category").toString() == ModelFiles::resultCategory)
                recorded.emplace_back(entry.toObject().value("Id").toString(),
                                      entry.toObject().value("Path").toString().toStdString());
        return recorded;
    };
    const auto before = recordedResults();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].first, r2) << "the older results are recorded";
    const std::string cachedArchive = before[0].second;
    ASSERT_TRUE(std::filesystem::exists(cachedArchive));

    addVersion(true, &r4);
    addVersion(false, nullptr);
    // The store refuses to delete a file that a version names, so the blob is lost on its disk instead.
    ASSERT_FALSE(uploader->deleteFile(r4, ModelFiles::resultCategory, error));
    ASSERT_TRUE(
        std::filesystem::remove(store.dataFolder() + "/blobs/" + ModelFiles::resultCategory + "/" + r4.toStdString()));
    EXPECT_FALSE(downloadSayingYes().empty()) << "a failed result download fails nothing else";
    EXPECT_TRUE(std::filesystem::exists(cachedArchive)) << "the cached archive stays";
    EXPECT_EQ(recordedResults(), before) << "and so does its record";
}

TEST_F(DownloadTest, aDownloadOfOlderResultsIsTimedInItsSections)
{
    QString error;
    for (const bool withResults : {true, false}) {
        ModelFiles package;
        package.addDBResource(archive, "room.zip", ModelFiles::modelCategory);
        if (withResults)
            package.addDBResource(makeZip("results.zip", {{"fields.bin", "field values"}}), "results.zip",
                                  ModelFiles::resultCategory);
        ASSERT_FALSE(uploader->updateModel(model, {}, {{"Comment", "next"}}, package, error).isEmpty())
            << error.toStdString();
    }
    ModelServerClient interactive("Rovarozez", {});
    ASSERT_TRUE(interactive.validateDatabaseConnection("alice", QString::fromStdString(alicePassword), "", error));

    Profiling::ProfileManager& profile = EditorContext::profile();
    profile.setEnabled(true);
    QString version;
    bool offline = false;
    std::string path;
    whileModal([&] { path = interactive.downloadModel(model, version, false, false, offline, error); },
               [](QWidget* modal) {
                   if (auto* box = qobject_cast<QMessageBox*>(modal))
                       box->buttons().front()->click();
                   return true;
               });
    profile.setEnabled(false);
    ASSERT_FALSE(path.empty()) << error.toStdString();
    EXPECT_EQ(Support::readFile(std::filesystem::path(path).parent_path().parent_path() / "fields.bin"),
              "field values");

    // Each section once, by its path in the tree.
    std::map<std::string, int> sections;
    const std::function<void(const Profiling::ProfileSection&, const std::string&)> collect =
        [&](const Profiling::ProfileSection& section, const std::string& above) {
            const std::string at = above + "/" + section.label;
            sections[at] += section.count;
            for (const auto& child : section.children)
                collect(*child, at);
        };
    ASSERT_NE(profile.root(), nullptr);
    collect(*profile.root(), "");
    const std::string download = "/ModelStoreDownload_" + model.toStdString();
    EXPECT_EQ(sections, (std::map<std::string, int>{{download, 1},
                                                   {download + "/DownloadFiles", 1},
                                                   {download + "/DownloadResultsFile", 1},
                                                   {download + "/UnzipResultsFile", 1}}));
}

TEST_F(DownloadTest, idsThatAreNotPlainNamesReachNoFolder)
{
    const std::string root = cacheRoot();
    Support::writeFile(root + "/../sentinel", "kept");
    Support::writeFile(root + "/sentinel", "kept");
    const ModelCache cache;
    for (const QString& id : {QString(""), QString(".."), QString("."), QString("../x"), QString("/tmp"),
                              QString("a/b"), QString("a\\b")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(cache.getModelFolderName(id, true), "");
        EXPECT_EQ(cache.getModelVersionFolderName("m", id, true), "");
        cache.deleteModelFromCache(id, "v");
        cache.deleteModelFromCache("m", id);
        QString version, error;
        bool offline = false;
        EXPECT_EQ(client->downloadModel(id, version, false, false, offline, error), "");
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(Support::readFile(root + "/../sentinel"), "kept");
    EXPECT_EQ(Support::readFile(root + "/sentinel"), "kept");
}

TEST_F(DownloadTest, clearingAModelKeepsItsDatabaseCacheAndTheNamedVersionsOwnFiles)
{
    const ModelCache cache(scratch / "cache");
    const std::string folder = cache.getModelFolderName("A", true);
    for (const char* file : {"DBCache/kept", "2/old", "3/file", "3/x/deep", "saveLog.ini", "stray"})
        Support::writeFile(folder + "/" + file, "x");
    cache.deleteModelFromCache("A", "3");
    for (const char* kept : {"DBCache/kept", "3/file"})
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + kept)) << kept;
    for (const char* gone : {"2", "3/x", "saveLog.ini", "stray"})
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + gone)) << gone;
    Support::writeFile(folder + "/33/file", "x");
    cache.deleteModelFromCache("A", "3");
    EXPECT_FALSE(std::filesystem::exists(folder + "/33")) << "only the exact name is kept";

    bool solving = true;
    EXPECT_FALSE(cache.isLocalNewerVersionInCache("A", solving));
    EXPECT_FALSE(solving);
    {
        DavoroDED::SaveLogFile log(QString::fromStdString(folder));
        log.updateFieldWithCurrentDate(DavoroDED::SaveLogField::LocalSave);
        log.setSolvingInQueue(true);
    }
    EXPECT_TRUE(cache.isLocalNewerVersionInCache("A", solving)) << "saved here and never uploaded";
    EXPECT_TRUE(solving);
    cache.recordUpload("A", "3");
    EXPECT_FALSE(cache.isLocalNewerVersionInCache("A", solving));
    cache.saveChangeLog("first");
    cache.saveChangeLog("second");
    EXPECT_EQ(Support::readFile(scratch / "cache/MergeChangesLog.txt"), "second");
}

} // namespace
