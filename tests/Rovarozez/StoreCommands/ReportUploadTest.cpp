#include "StoreFixture.h"

// A report of a room that the run downloaded, filed under that version in the store.

TEST_F(StoreCommands, AnHtmlReportOfADownloadedRoomIsFiledUnderItsVersion)
{
    write("report.json", R"({"title": "Hall A", "sections": [{"type": "summary", "heading": "Summary"}]})");
    const std::string download = command("Download Room Model", storeOptions(", 'lockModel': true"));
    const std::string report = "'reportDefinition': 'report.json', 'uploadReportToModelStore': true";
    const std::string output =
        run(0, {download, command("Generate Report", report + ", 'reportFile': 'out/hall report.html'")});
    EXPECT_THAT(output, HasSubstr("Upload Report to the model store."));

    const std::string versionId = latestVersion().value("_id").toString().toStdString();
    const Support::ProcessResult filed =
        store.sqlite("SELECT json_extract(json, '$.Version') || ' ' || json_extract(json, '$.\"File Id\"') || ' ' || "
                     "json_extract(json, '$.Name') || ' ' || json_extract(json, '$.User') FROM documents "
                     "WHERE collection = 'reports' AND model = '" + modelId + "'");
    ASSERT_EQ(filed.exitCode, 0) << filed.output;
    const std::vector<std::string> words = [&] {
        std::vector<std::string> found;
        std::istringstream line(filed.output);
        for (std::string word; line >> word;)
            found.push_back(word);
        return found;
    }();
    ASSERT_EQ(words.size(), 5u) << filed.output; // the name has a blank
    EXPECT_EQ(words[0], versionId);
    EXPECT_EQ(words[2] + ' ' + words[3], "hall report.html");
    EXPECT_EQ(words[4], "ada");
    // What the store keeps is the page that was written, byte for byte.
    const std::string fetched = seed / "fetched.html";
    EXPECT_EQ(store
                  .curl({"-f", "-o", fetched, "-H", "Authorization: Bearer " + client->token().toStdString(),
                         store.url() + "/api/8/files/ReportFiles/" + words[1]})
                  .exitCode,
              0);
    EXPECT_EQ(readFile(fetched), read("out/hall report.html"));

    // A model of no store, and a type that the store does not take.
    write("hall.xml", hall);
    EXPECT_THAT(run(1, {command("Generate Report", "'modelFilename': 'hall.xml', " + report)}),
                HasSubstr("Error: Not connected to the model store, so cannot upload the report."));
    EXPECT_TRUE(exists("hall.html"));
    EXPECT_THAT(run(1, {download, command("Generate Report", report + ", 'outputType': 'Tables'")}),
                HasSubstr("Error: Can not upload reports of type Tables to the model store."));
    // The store refuses a report of a version that it does not have, and says so.
    QString error;
    EXPECT_FALSE(client->uploadReportFile(QString::fromStdString(fetched), "no-such-version", error));
    EXPECT_EQ(error.toStdString(), "No such model version");
}

// A report of a downloaded room that names no file or folder of its own goes beside the downloaded model, as that of a
// model named by its file does.
TEST_F(StoreCommands, AReportOfADownloadedRoomGoesBesideItByDefault)
{
    write("report.json", R"({"title": "Hall A", "sections": [{"type": "summary", "heading": "Summary"}]})");
    const std::string download = command("Download Room Model", storeOptions(", 'lockModel': true"));
    const std::string report = "'reportDefinition': 'report.json'";
    const std::string output =
        run(0, {download, command("Generate Report", report + ", 'uploadReportToModelStore': true"),
                command("Generate Report", report + ", 'outputType': 'Tables'")});
    EXPECT_THAT(output, HasSubstr("of Hall A.room to Hall A.html\n"));
    EXPECT_THAT(output, HasSubstr("Upload Report to the model store."));
    EXPECT_THAT(read("Hall A/Hall A.html"), HasSubstr("Hall A"));
    EXPECT_TRUE(exists("Hall A/Report/01_Summary.csv"));
}
