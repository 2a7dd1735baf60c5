#pragma once

#include "ModelStore/StoreServerRun.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <QApplication>
#include <QSslConfiguration>
#include <QTimer>
#include <QWidget>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

namespace StowhavenTesting {

inline const std::string alicePassword = "correct horse battery";
inline const std::string bobPassword = "staple of the ninth";

/// A running store with alice (roles 3, 6, 8) and bob (3, 6), named by the server list, whose certificate the
/// process trusts.
class StoreClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        EntityModel::modelDataFactory();
        ASSERT_EQ(store.addUser("alice", alicePassword, "3,6,8"), 0);
        ASSERT_EQ(store.addUser("bob", bobPassword, "3,6"), 0);
        store.start();
        writeServerList("127.0.0.1," + std::to_string(store.port()) + ",1\n");
        trusted_ = QSslConfiguration::defaultConfiguration();
        QSslConfiguration withStore = trusted_;
        withStore.addCaCertificates(QString::fromStdString(store.certificate()));
        QSslConfiguration::setDefaultConfiguration(withStore);
    }
    void TearDown() override { QSslConfiguration::setDefaultConfiguration(trusted_); }

    void writeServerList(const std::string& text)
    {
        Support::writeFile(EntityModel::ApplicationData::getServerListFile("ModelStoreServer", "WebAPI"), text);
    }

    std::unique_ptr<ModelServer::ModelStoreRoomRestClient> rest(const std::string& user, const std::string& password)
    {
        auto client = std::make_unique<ModelServer::ModelStoreRoomRestClient>(
            QString::fromStdString(store.url()), std::set<ModelServer::ModelStoreUserRole>{}, false);
        client->setApplicationName("Helper");
        QString error;
        EXPECT_TRUE(client->logIn(QString::fromStdString(user), QString::fromStdString(password), error))
            << error.toStdString();
        return client;
    }

    /// A zip that Python writes, with the given entries and texts.
    std::string makeZip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        std::string script = "import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n";
        for (const auto& [entry, text] : entries)
            script += "    z.writestr(" + quoted(entry) + "," + quoted(text) + ")\n";
        const std::string path = scratch / name;
        const Support::ProcessResult made = Support::run({Support::pythonPath(), "-c", script, path});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return path;
    }

    /// A model whose first version holds `archive` as its model file, its record holding `more` too; its id.
    QString addModel(ModelServer::ModelStoreRoomRestClient& client, const std::string& archive,
                     const std::string& name = "Hall A", const QJsonObject& more = {})
    {
        ModelServer::ModelFiles package;
        if (!archive.empty())
            package.addDBResource(archive, std::filesystem::path(archive).filename().string(),
                                  ModelServer::ModelFiles::modelCategory);
        QString error;
        QJsonObject model = more;
        model.insert("Name", QString::fromStdString(name));
        const QString id = client.addModel(model, {}, {{"Comment", "first"}}, package, error);
        EXPECT_FALSE(id.isEmpty()) << error.toStdString();
        return id;
    }

    std::string sha256(const std::string& path)
    {
        return Support::run({Support::pythonPath(), "-c",
                             "import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())",
                             path})
            .output;
    }

    /// Another process, Python, that logs in and locks a model; the password goes by the environment.
    Support::ProcessResult lockFromElsewhere(const std::string& user, const std::string& password,
                                             const std::string& computer, const QString& model)
    {
        const Support::ScopedVariable secret("HELPER_PASSWORD", password);
        const std::string script = R"(
import json, os, ssl, sys, urllib.request
url, cafile, user, computer, model = sys.argv[1:]
context = ssl.create_default_context(cafile=cafile)
def call(operation, body, token=None):
    request = urllib.request.Request(url + '/api/8/' + operation, data=json.dumps(body).encode(), method='POST')
    if token:
        request.add_header('Authorization', 'Bearer ' + token)
    with urllib.request.urlopen(request, context=context, timeout=30) as reply:
        return json.load(reply)
token = call('logIn', {'user': user, 'password': os.environ['HELPER_PASSWORD'], 'application': 'Helper',
                       'computer': computer})['token']
print(json.dumps(call('lockModel', {'model': model}, token)))
)";
        return Support::run({Support::pythonPath(), "-c", script, store.url(), store.certificate(), user, computer,
                             model.toStdString()});
    }

    /// How many files the store has sent so far.
    std::size_t fileDownloads() const
    {
        const std::string log = store.log();
        std::size_t count = 0;
        for (std::size_t at = log.find("GET /api/8/files/"); at != std::string::npos;
             at = log.find("GET /api/8/files/", at + 1))
            ++count;
        return count;
    }

    /// Runs `act` on each modal window that appears while `run` goes on; `act` returns true when done with it.
    static void whileModal(const std::function<void()>& run, const std::function<bool(QWidget*)>& act)
    {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
                act(modal);
        });
        timer.start(50);
        run();
    }

    /// Where a window's picture goes: the build's test output.
    static std::string screenshotPath(const std::string& name)
    {
        const std::string folder = Support::programPath("") + "../test-output/Stowhaven";
        std::filesystem::create_directories(folder);
        return folder + "/" + name;
    }

    ModelStoreTesting::StoreServerRun store;
    Support::TempDir scratch;

private:
    static std::string quoted(const std::string& text)
    {
        std::string result = "'";
        for (const char c : text)
            result += c == '\'' ? std::string("\\'") : c == '\n' ? std::string("\\n") : std::string(1, c);
        return result + "'";
    }

    QSslConfiguration trusted_;
};

} // namespace StowhavenTesting
