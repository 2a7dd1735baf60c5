#pragma once

#include "../CommandRun.h"

#include "EntityModel/Entity.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ModelStore/StoreServerRun.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"

#include <QJsonDocument>

inline const std::string adaPassword = "a long enough secret";
inline const std::string bobPassword = "staple of the ninth";

/// Posts change requests to the store as an outside inventory would, by the store's own interface from Python.
inline void post(const ModelStoreTesting::StoreServerRun& store, const Support::TempDir& folder,
                 const std::string& model, const std::vector<std::string>& changes)
{
    std::string command = "/usr/bin/python3 " + Support::sourcePath("tests/Stowhaven/Maintenance/post_changes.py") +
                          " " + store.url() + " " + store.certificate() + " ada " + model;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const std::string file = folder / ("request-" + std::to_string(i) + ".json");
        writeFile(file, R"({"CR": {"Description": "request )" + std::to_string(i) + R"("}, "changes": [)" + changes[i] +
                            "]}");
        command += " " + file;
    }
    writeFile(folder / "password", adaPassword + "\n");
    ASSERT_EQ(std::system((command + " < " + (folder / "password") + " > /dev/null").c_str()), 0);
}

/// The real store on a loopback port with a self-signed certificate, holding the room "Hall A" as its first version,
/// and the real Rovarozez run on command files against it.
class StoreCommands : public CommandRun {
protected:
    void SetUp() override
    {
        ASSERT_EQ(store.addUser("ada", adaPassword, "3,6"), 0);
        ASSERT_EQ(store.addUser("bob", bobPassword, "3,6"), 0);
        store.start();
        client = std::make_unique<ModelServer::ModelStoreRoomRestClient>(
            QString::fromStdString(store.url()), std::set<ModelServer::ModelStoreUserRole>{}, true);
        QString error;
        ASSERT_TRUE(client->logIn("ada", QString::fromStdString(adaPassword), error)) << error.toStdString();
        modelId = addRoom("Hall A", hall);
        ASSERT_FALSE(modelId.empty());
    }

    /// A room stored as its first version; its id.
    std::string addRoom(const std::string& name, const std::string& xml)
    {
        const std::string file = seed / (name + ".xml");
        writeFile(file, xml);
        ModelServer::ModelDatabaseImporter importer(client.get());
        EXPECT_TRUE(importer.prepareNewModel(QString::fromStdString(file))) << importer.loadError().toStdString();
        importer.setModelName(QString::fromStdString(name));
        QString error;
        EXPECT_TRUE(importer.addNewModel({.comment = "First"}, error, true)) << error.toStdString();
        return EntityModel::getStringValue(importer.getLoadedModel(), "Model Store Record.Model Id");
    }

    /// The options that reach the store as `user`, and `more`.
    /// Where Rovarozez reaches the store.
    std::string storeAddress = "127.0.0.1";

    std::string storeOptions(const std::string& more = {}, const std::string& user = "ada",
                             const std::string& password = adaPassword) const
    {
        return "'modelName': 'Hall A', 'modelStoreServerName': '" + storeAddress +
               "', 'modelStorePortNumber': " + std::to_string(store.port()) +
               ", 'modelStoreIgnoreSSLErrors': true, 'username': '" + user + "', 'password': '" + password + "'" + more;
    }

    /// One operation of the store's interface by curl, as ada; its reply.
    QJsonObject call(const std::string& operation, const QJsonObject& body) const
    {
        const Support::ProcessResult reply = store.curl(
            {"-f", "-X", "POST", "-H", "Content-Type: application/json", "-H",
             "Authorization: Bearer " + client->token().toStdString(), "--data",
             QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), store.url() + "/api/8/" + operation});
        EXPECT_EQ(reply.exitCode, 0) << reply.output;
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply.output)).object();
    }
    QJsonObject latestVersion() const { return latestVersionOf(modelId); }
    QJsonObject latestVersionOf(const std::string& id) const
    {
        return call("getLatestRoomVersion", {{"model", QString::fromStdString(id)}}).value("version").toObject();
    }
    int revision() const { return latestVersion().value("Revision Number").toInt(); }
    bool locked() const
    {
        return call("isModelLocked", {{"model", QString::fromStdString(modelId)}}).value("locked").toBool();
    }
    /// The model file of the latest version, fetched by curl and unpacked by unzip into `folder` below the seed.
    std::string fetchLatest(const std::string& folder) const { return fetchLatestOf(modelId, folder); }
    std::string fetchLatestOf(const std::string& id, const std::string& folder) const
    {
        const std::string fileId = ModelServer::ModelFiles::getModelFileId(latestVersionOf(id)).toStdString();
        const std::string archive = seed / (folder + ".zip");
        const Support::ProcessResult fetched =
            store.curl({"-f", "-o", archive, "-H", "Authorization: Bearer " + client->token().toStdString(),
                        store.url() + "/api/8/files/ModelFiles/" + fileId});
        EXPECT_EQ(fetched.exitCode, 0) << fetched.output;
        EXPECT_EQ(Support::run({"unzip", "-t", archive}).exitCode, 0);
        Support::run({"unzip", "-o", "-d", seed / folder, archive});
        return printed({"sh", "-c", "ls " + (seed / folder) + "/*.xml | head -1"});
    }
    std::string power(const std::string& model, const std::string& cabinet) const
    {
        return printed({"xmllint", "--xpath",
                        "string(//Cabinet[Identification/Name='" + cabinet + "']/Power/Black_Box_Cabinet_Power)",
                        model});
    }

    const std::string hall = R"(<Room_Project>
        <Room Name="Hall" Width="6" Height="3" Depth="5">
          <Cabinet id="a" Name="A1" Black_Box_Cabinet_Power="5 kW"/>
          <Cabinet id="b" Name="B1" X_Location="1" Black_Box_Cabinet_Power="3 kW"/>
        </Room></Room_Project>)";

    ModelStoreTesting::StoreServerRun store;
    Support::TempDir seed;
    std::unique_ptr<ModelServer::ModelStoreRoomRestClient> client;
    std::string modelId;
};
