#include "../CommandRun.h"

#include "ModelStore/StoreServerRun.h"

namespace {

const std::string adaPassword = "a long enough secret";

} // namespace

/// Rovarozez against the real store, which holds no room yet.
class NewRoom : public CommandRun {
protected:
    void SetUp() override
    {
        ASSERT_EQ(store.addUser("ada", adaPassword, "3,6"), 0);
        store.start();
    }

    std::string storeOptions(const std::string& more) const
    {
        return "'modelName': 'Data hall', 'modelStoreServerName': '127.0.0.1', 'modelStorePortNumber': " +
               std::to_string(store.port()) + ", 'modelStoreIgnoreSSLErrors': true, 'username': 'ada', 'password': '" +
               adaPassword + "'" + more;
    }
    /// What sqlite3 reads from the store's database.
    std::string sql(const std::string& query) const
    {
        return printed({"sqlite3", store.dataFolder() + "/store.sqlite", query});
    }
    std::string sha256(const std::string& file) const
    {
        const std::string sum = printed({"sha256sum", file});
        return sum.substr(0, sum.find(' '));
    }
    /// The cabinets of a model as Rovarozez reads them.
    std::string cabinets(const std::string& model, const std::string& table)
    {
        run(0, {command("Export Properties", "'modelFilename': '" + model + "', 'csvFilename': '" + table +
                                                 "', 'entityTypes': 'Cabinet', 'properties': ['X Location', "
                                                 "'Z Location', 'Angle', 'Black Box Cabinet Power', 'Flow Rate']")});
        return read(table);
    }

    ModelStoreTesting::StoreServerRun store;
};

TEST_F(NewRoom, AnUploadAddsARoomThatTheStoreLacksAndADownloadGivesItBack)
{
    write("data-hall.xml", Support::exampleText("data-hall.xml"));
    const std::string added = run(
        0, {command("Upload Room Model", storeOptions(", 'modelFilename': 'data-hall.xml', 'comment': 'First', "
                                                      "'unlockModel': true"))});
    EXPECT_THAT(added, HasSubstr("as a new room."));
    EXPECT_THAT(added, HasSubstr("Unlock the model."));
    // The store keeps the kind of model that the upload named.
    EXPECT_EQ(sql("SELECT name, type FROM models"), "Data hall|Room");
    EXPECT_EQ(sql("SELECT revision, user, comment FROM versions"), "1|ada|First");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM locks"), "0");

    // The model file is stored as the archive that its name says it is.
    const std::string file = sql("SELECT json_extract(f.value, '$.Name') || ' ' || json_extract(f.value, '$.Id') "
                                 "FROM versions, json_each(versions.manifest, '$.Files') AS f "
                                 "WHERE json_extract(f.value, '$.Category') = 'ModelFiles'");
    ASSERT_EQ(file.substr(0, file.find(' ')), "data-hall.room") << file;
    const std::string blob = store.dataFolder() + "/blobs/ModelFiles/" + file.substr(file.find(' ') + 1);
    EXPECT_EQ(python("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nprint(z.testzip(), z.namelist())", {blob}),
              "None ['model.xml']");

    // Another run fetches the room: the archive that the store holds, with the model that was put in.
    const std::string fetched =
        run(0, {command("Download Room Model", storeOptions(", 'modelFolder': 'down'")),
                command("Export Properties", "'csvFilename': 'fetched.csv', 'entityTypes': 'Cabinet', 'properties': "
                                             "['X Location', 'Z Location', 'Angle', 'Black Box Cabinet Power', "
                                             "'Flow Rate']")});
    ASSERT_TRUE(exists("down/data-hall.room")) << fetched;
    EXPECT_EQ(sha256(path("down/data-hall.room")), sha256(blob));
    const std::string original = cabinets("data-hall.xml", "original.csv");
    EXPECT_EQ(std::ranges::count(original, '\n'), 21) << original;
    EXPECT_EQ(read("fetched.csv"), original);

    // A second upload is the room's next version, by the road of a download.
    const std::string next =
        run(0, {command("Download Room Model", storeOptions(", 'modelFolder': 'down', 'lockModel': true")),
                command("Upload Room Model", storeOptions(", 'modelFolder': 'down', 'comment': 'Second'"))});
    EXPECT_THAT(next, Not(HasSubstr("as a new room.")));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM models"), "1");
    EXPECT_EQ(sql("SELECT revision, comment FROM versions ORDER BY revision"), "1|First\n2|Second");
}

TEST_F(NewRoom, AnUploadOfARoomThatTheStoreLacksWithoutAModelFileSaysHowToAddOne)
{
    const std::string output = run(1, {command("Upload Room Model", storeOptions({}))});
    EXPECT_THAT(output, HasSubstr("Error: The store has no room named \"Data hall\". \"Upload Room Model\" adds it as a "
                                  "new room from a model file: name the file with \"modelFilename\""));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM models"), "0");
    // A download of it still fails as before.
    EXPECT_THAT(run(1, {command("Download Room Model", storeOptions({}))}),
                HasSubstr("Error: Failed to find id for model."));
}
