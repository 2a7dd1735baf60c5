#include "StoreFixture.h"

#include <filesystem>

TEST_F(StoreCommands, ExportsAnInsightsTableAsTheStoreKeepsIt)
{
    const auto exportTable = [&](const std::string& file, const std::string& more = ", 'tableName': 'Models'") {
        return command("Export Insights", storeOptions(", 'outputFilename': '" + file + "'" + more));
    };
    const std::string output =
        run(0, {exportTable("a.csv"), exportTable("b.json"), exportTable("c", ", 'tableID': 'models'")});
    EXPECT_THAT(output, HasSubstr("Export Insights Models from https://127.0.0.1:" + std::to_string(store.port()) +
                                  " to a.csv"));
    EXPECT_THAT(output, HasSubstr("Write insights table."));
    EXPECT_EQ(read("c.csv"), read("a.csv"));

    // The store's own records of its models, by curl, against what Python reads of the two files.
    writeFile(seed / "rooms.json",
              QJsonDocument(call("getRoomList", {}).value("rooms").toArray()).toJson().toStdString());
    const std::string judge = R"(
import csv, json, sys
rooms = [{'Model Id': r['_id'], 'Name': r['Name'], 'Revision Number': r['Revision Number'], 'User': r['User']}
         for r in json.load(open(sys.argv[1]))]
keys = ['Model Id', 'Name', 'Revision Number', 'User']
from_json = [{k: row[k] for k in keys} for row in json.load(open('b.json'))]
from_csv = [{k: (int(row[k]) if k == 'Revision Number' else row[k]) for k in keys}
            for row in csv.DictReader(open('a.csv', newline=''))]
print(len(rooms), from_json == rooms, from_csv == rooms)
)";
    EXPECT_EQ(python(judge, {seed / "rooms.json"}), "1 True True");
}

TEST_F(StoreCommands, AnInsightsTableThatCannotBeHadLeavesTheFileAsItWas)
{
    const std::string old = "kept,as,it,was\n";
    const auto exportTable = [&](const std::string& more) {
        return command("Export Insights", storeOptions(", 'outputFilename': 'out/a.csv'" + more));
    };
    const std::pair<std::string, std::string> cases[] = {
        {", 'tableName': 'Nope'", "Error: Failed to find insights table Nope"},
        {", 'tableID': 'nope'", "Error: Failed to get table "},
        {", 'tableName': 'Models', 'units': 'Imperial'", "Error: Failed to get table Only \"User Preference\""},
        {"", "Error: Failed to find insights table "},
    };
    write("out/a.csv", old);
    for (const auto& [more, expected] : cases) {
        SCOPED_TRACE(more);
        EXPECT_THAT(run(1, {exportTable(more)}), HasSubstr(expected));
        EXPECT_EQ(read("out/a.csv"), old);
    }
    EXPECT_THAT(run(1, {command("Export Insights", storeOptions())}), HasSubstr("Error: Output file not specified."));

    // A folder that cannot be written to: the old file stays whole, and the command fails.
    EXPECT_THAT(runReadOnly(1, "out", {exportTable(", 'tableName': 'Models'")}),
                HasSubstr("Error: Failed to open file "));
    EXPECT_EQ(read("out/a.csv"), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("out")), {}), 1);
}

TEST_F(StoreCommands, AnInsightsTableIsNotWrittenOverItsOwnCommandFile)
{
    // By its own name, by a path through the folder, and by a link: each names the command file.
    writeCommands({});
    std::filesystem::create_symlink(path("run.json"), path("link.json"));
    for (const std::string& file : std::vector<std::string>{"run.json", path("./run.json"), path("link.json")}) {
        SCOPED_TRACE(file);
        writeCommands(
            {command("Export Insights", storeOptions(", 'outputFilename': '" + file + "', 'tableName': 'Models'"))});
        const std::string before = printed({"sha256sum", path("run.json")});
        const Support::ProcessResult result = Support::Process(commandLine({"salle é/run.json"})).wait();
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_THAT(result.output, HasSubstr("is this command file: give \"outputFilename\" another name"));
        EXPECT_THAT(result.output, Not(HasSubstr("Get insights table.")));
        EXPECT_EQ(printed({"sha256sum", path("run.json")}), before);
    }
}
