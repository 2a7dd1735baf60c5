#include "CommandRun.h"
#include "Support/CubeStl.h"

// Versions, comparisons and the files that a model is written as.

using Support::cubeStl;

class ModelFiles : public CommandRun {
protected:
    ModelFiles() { write("hall.xml", Support::exampleText("data-hall.xml")); }

    std::string powerOfA01(const std::string& model) const
    {
        run(0, {command("Export Properties",
                        "'modelFilename': '" + model +
                            "', 'csvFilename': 'a01.csv', 'entityTypes': 'Cabinet', "
                            "'entityIDMatch': 'Cabinet-1', 'properties': ['Black Box Cabinet Power']")});
        return read("a01.csv");
    }

    const std::string select = command("Select Model", "'modelFilename': 'hall.xml'");
    const std::string raiseA01 = command("Import Properties", "'csvFilename': 'power.csv', 'entityType': 'Cabinet'");
};

TEST_F(ModelFiles, AVersionHoldsItsOwnEditsAndIsCurrentAfterReload)
{
    write("power.csv", "EntityName,Black Box Cabinet Power\nA01,7 kW\n");
    const std::string output =
        run(1, {select, command("Create New Version", "'newVersionName': 'Second'"), raiseA01,
                command("Create New Version", "'newVersionName': 'Trial', 'isAlternate': true, 'saveModel': false"),
                command("List Versions", "'csvFilename': 'out/versions.csv'"),
                command("Compare Models", "'testModelFilename': 'hall.xml', 'testModelVersion': 'Baseline'")});
    EXPECT_THAT(output, HasSubstr("Created new Version: Second.\n"));
    EXPECT_THAT(output, HasSubstr("Created new Alternate: Trial.\n"));
    EXPECT_THAT(output, HasSubstr("Compare Models hall.xml and hall.xml, Baseline\n"));
    EXPECT_THAT(output, HasSubstr("Models are not the same.\n"
                                  "6>        Cabinet \"A01\", Power.Black Box Cabinet Power: 7000 W | 5000 W\n"));
    EXPECT_EQ(python("import csv; print(list(csv.reader(open('out/versions.csv'))))"),
              "[['Version Name', 'Version Type'], ['Baseline', 'Version'], ['Second', 'Version'], "
              "['Trial', 'Alternate']]");

    // The file was saved on "Second", before the alternate that was not saved.
    EXPECT_EQ(powerOfA01("hall.xml"), "Black Box Cabinet Power\r\n7000 W\r\n");
    EXPECT_THAT(run(0, {select, command("Compare Models", "'testModelFilename': 'hall.xml', 'testModelVersion': "
                                                          "'Second'")}),
                HasSubstr("Models are the same."));
    EXPECT_THAT(run(1, {command("List Versions", "'modelFilename': 'run.json', 'csvFilename': 'v.csv'")}),
                HasSubstr("Failed to load model"));
    EXPECT_FALSE(exists("v.csv"));

    // A version needs a name; results that are not there are not copied, and the version is made all the same.
    EXPECT_THAT(run(1, {select, command("Create New Version", "'isAlternate': true")}),
                HasSubstr("Error: Failed to create version. New version name not provided."));
    const std::string copied = run(0, {select, command("Create New Version", "'newVersionName': 'Third', "
                                                                             "'copyResults': true")});
    EXPECT_THAT(copied, HasSubstr("Failed to copy results: no results available to copy.\n"));
    EXPECT_THAT(copied, HasSubstr("Created new Version: Third.\n"));

    // The version before the first is not listed; without a file to write, nothing else is tried.
    run(0, {select, command("Create New Version", "'newVersionName': 'Pre-Baseline', 'saveModel': false"),
            command("List Versions", "'csvFilename': 'pre.csv'")});
    EXPECT_EQ(python("import csv; print([row[0] for row in csv.reader(open('pre.csv'))])"),
              "['Version Name', 'Baseline', 'Second', 'Third']");
    const std::string unnamed = run(1, {select, command("List Versions", "'csvFilename': ''")});
    EXPECT_THAT(unnamed, HasSubstr("Error: CSV file not specified."));
    EXPECT_THAT(unnamed, Not(HasSubstr("Failed to open CSV file")));
}

// The results of the current version go with a new one under its own folder; where they cannot be put there, the
// version is made all the same and the failure is said, without failing the command.
TEST_F(ModelFiles, ANewVersionTakesTheResultsOfTheCurrentOne)
{
    write("hall/Baseline/hall.project", "project");
    write("hall/Baseline/Plots/hall.grid", "grid");
    write("hall/Broken", "a file where the folder would go");
    const auto create = [&](const std::string& name) {
        return run(0, {select, command("Create New Version", "'newVersionName': '" + name +
                                                                    "', 'copyResults': true, 'saveModel': false")});
    };
    const std::string copied = create("Copy");
    EXPECT_THAT(copied, Not(HasSubstr("Failed to copy results")));
    EXPECT_THAT(copied, HasSubstr("Created new Version: Copy.\n"));
    EXPECT_EQ(read("hall/Copy/hall.project"), "project");
    EXPECT_EQ(read("hall/Copy/Plots/hall.grid"), "grid");

    const std::string failed = create("Broken");
    EXPECT_THAT(failed, HasSubstr("Error: Failed to copy results: unknown failure."));
    EXPECT_THAT(failed, HasSubstr("Created new Version: Broken.\n"));
    EXPECT_EQ(read("hall/Broken"), "a file where the folder would go");
}

TEST_F(ModelFiles, ComparisonsFollowTheirOptions)
{
    std::string other = Support::exampleText("data-hall.xml");
    other.replace(other.find("\"5 kW\""), 6, "\"5.00002 kW\"");
    write("other.xml", other);
    const std::string compare = "'modelFilename': 'hall.xml', 'testModelFilename': 'other.xml'";
    const std::tuple<std::string, int, std::string> cases[] = {
        {"", 1, "A01\", Power.Black Box Cabinet Power: 5000 W | 5000.02 W\n"},
        {", 'doubleTolerance': 1e-5", 0, "Models are the same."},
        {", 'failIfDifferent': false", 0, "Models are not the same."},
        {", 'failIfDifferent': 'false'", 0, "Models are not the same."},
        {", 'summariseDifferences': true", 1, ">        Cabinet: 1 difference\n"},
        {", 'ignoreProperties': ['Black Box Cabinet Power']", 0, "Models are the same."},
        {", 'ignoreProperties': 'Black Box Cabinet Power'", 1, "Models are not the same."},
        {", 'ignoreEntities': ['A01']", 0, "Models are the same."},
    };
    for (const auto& [more, code, line] : cases) {
        SCOPED_TRACE(more);
        EXPECT_THAT(run(code, {command("Compare Models", compare + ", 'doubleTolerance': 1e-6" + more)}),
                    HasSubstr(line));
    }
    EXPECT_THAT(run(1, {command("Compare Models", "'modelFilename': 'hall.xml'")}),
                HasSubstr("Error: Need to specify a test model file."));
}

TEST_F(ModelFiles, ExportsOBJThatAssimpReadsAndDetailedFilesThatComeBackTheSame)
{
    write("pipe.stl", cubeStl(0.5));
    std::string hall = Support::exampleText("data-hall.xml");
    hall.insert(hall.rfind("</Room>"),
                R"(<Solid_Obstruction Name="Pipe" X_Location="1" Z_Location="1" STL_File="pipe.stl"/>)");
    write("hall.xml", hall);
    run(0, {select, command("Export OBJ", "'objFilename': 'obj/hall.obj'"),
            command("Export Detailed Model", "'detailedFilename': 'detail/hall.xml'"),
            command("Import Detailed Model", "'modelFilename': 'detail/hall.xml', 'newFilename': 'detail/back.room'"),
            command("Compare Models", "'modelFilename': 'hall.xml', 'testModelFilename': 'detail/back.room', "
                                      "'ignoreProperties': ['STL File']")});
    const std::string info = printed({"assimp", "info", path("obj/hall.obj")});
    EXPECT_THAT(info, HasSubstr("Meshes:             45\n")); // every part
    EXPECT_THAT(info, HasSubstr("Materials:          6\n"));  // of the types
    EXPECT_THAT(info, HasSubstr("Minimum point      (0.000000 -0.600000 0.000000)\n"));
    EXPECT_THAT(info, HasSubstr("Maximum point      (12.000000 3.000000 9.600000)\n"));
    EXPECT_THAT(info, HasSubstr("(Grille_B10): [4 / 0 / 2 | triangle]"));
    EXPECT_THAT(info, HasSubstr("(Pipe): [24 / 0 / 12 | triangle]"));
    EXPECT_THAT(run(1, {select, command("Export OBJ", "'objFilename': ''")}),
                HasSubstr("Error: OBJ file not specified."));
    // An equipment model has its shapes as well: its chassis and its board, under a name without an extension.
    write("board.xml", R"(<Quorvane_Solver_Project><Chassis Width="0.4" Height="0.1" Depth="0.5">
        <PCB Name="Board" Width="0.3" Depth="0.3"/></Chassis></Quorvane_Solver_Project>)");
    run(0, {command("Export OBJ", "'modelFilename': 'board.xml', 'objFilename': 'obj/board'")});
    const std::string board = printed({"assimp", "info", path("obj/board")});
    EXPECT_THAT(board, HasSubstr("Maximum point      (0.400000 0.100000 0.500000)\n"));
    EXPECT_THAT(board, HasSubstr("(Board): ["));
    EXPECT_TRUE(exists("obj/board.mtl"));
    EXPECT_EQ(xpath("detail/hall.xml", "string(//Solid_Obstruction/Geometry/STL_File)"), "pipe.stl");
    EXPECT_EQ(read("detail/pipe.stl"), read("pipe.stl"));
    EXPECT_THAT(printed({"unzip", "-t", path("detail/back.room")}), HasSubstr("No errors detected"));
    EXPECT_THAT(run(1, {select, command("Import Detailed Model", "'saveModel': true")}),
                HasSubstr("Error: No newFileName provided."));

    // A zoom-in's source is a solved model with its results in the store beside it, no attachment: its name stays,
    // and no copy of its file alone goes beside the export.
    write("sources/room.xml", Support::exampleText("data-hall.xml"));
    std::string zoomIn = hall;
    zoomIn.replace(zoomIn.find("<Solution_Control/>"), 19, R"(<Solution_Control Source_Model="sources/room.xml"/>)");
    write("zoom.xml", zoomIn);
    run(0, {command("Select Model", "'modelFilename': 'zoom.xml'"),
            command("Export Detailed Model", "'detailedFilename': 'zoomed/zoom.xml'")});
    EXPECT_EQ(xpath("zoomed/zoom.xml", "string(//Solution_Control/Zoom_In/Source_Model)"), "sources/room.xml");
    EXPECT_FALSE(std::filesystem::exists(path("zoomed/room.xml")));
    EXPECT_EQ(read("zoomed/pipe.stl"), read("pipe.stl"));

    // Two attachments of one name from different folders cannot both be copied beside the file: the export fails
    // and writes nothing, rather than let one object name the other's file.
    write("other/pipe.stl", cubeStl(0.25));
    hall.insert(hall.rfind("</Room>"),
                R"(<Solid_Obstruction Name="Duct" X_Location="3" Z_Location="1" STL_File="other/pipe.stl"/>)");
    write("hall.xml", hall);
    EXPECT_THAT(run(1, {select, command("Export Detailed Model", "'detailedFilename': 'twin/hall.xml'")}),
                HasSubstr("have the same name and cannot both be copied beside"));
    EXPECT_FALSE(std::filesystem::exists(path("twin/hall.xml")));
    EXPECT_FALSE(std::filesystem::exists(path("twin/pipe.stl")));

    // A folder that cannot be written fails the export, and what it held stays.
    write("locked/hall.obj", "old");
    write("locked/hall.mtl", "old");
    EXPECT_THAT(runReadOnly(1, "locked", {select, command("Export OBJ", "'objFilename': 'locked/hall.obj'")}),
                HasSubstr("Error: Failed to export OBJ. "));
    EXPECT_EQ(read("locked/hall.obj"), "old");
    EXPECT_EQ(read("locked/hall.mtl"), "old");
}

TEST_F(ModelFiles, NoCommandWritesOverItsOwnCommandFile)
{
    run(0, {command("Export Simplified Room", "'modelFilename': 'hall.xml', 'simplifiedFilename': 'simple.xml'")});
    // Each command with its option that names the file it writes; `file` stands for the command file.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"Export Properties", "csvFilename", "'entityTypes': 'Cabinet', 'properties': ['Black Box Cabinet Power']"},
        {"List Versions", "csvFilename", ""},
        {"Export Summary", "csvFilename", ""},
        {"Export Model Errors", "csvFilename", ""},
        {"Export OBJ", "objFilename", ""},
        {"Export Detailed Model", "detailedFilename", ""},
        {"Import Detailed Model", "newFilename", ""},
        {"Export Simplified Room", "simplifiedFilename", ""},
        {"Save Model As", "newFilename", ""},
    };
    std::filesystem::create_symlink(path("run.json"), path("link.json"));
    const std::string model = printed({"sha256sum", path("hall.xml")});
    for (const auto& [name, key, more] : cases)
        // By its own name, and by a link.
        for (const std::string file : {"run.json", "link.json"}) {
            SCOPED_TRACE(name + " to " + file);
            writeCommands({select, command(name, "'" + key + "': '" + file + "'" + (more.empty() ? "" : ", ") + more)});
            const std::string before = printed({"sha256sum", path("run.json")});
            EXPECT_THAT(expectExit(1, {"salle é/run.json"}),
                        HasSubstr("Error: The output file " + file + " is this command file: give \"" + key +
                                  "\" another name"));
            EXPECT_EQ(printed({"sha256sum", path("run.json")}), before);
        }
    EXPECT_EQ(printed({"sha256sum", path("hall.xml")}), model);

    // The import of a simplified room saves its model without reading it first.
    writeCommands({command("Import Simplified Room Model", "'modelFilename': 'run.json', 'simplifiedFilename': "
                                                           "'simple.xml'")});
    const std::string commands = printed({"sha256sum", path("run.json")});
    EXPECT_THAT(expectExit(1, {"salle é/run.json"}),
                HasSubstr("Error: The output file run.json is this command file: give \"modelFilename\" another name"));
    EXPECT_EQ(printed({"sha256sum", path("run.json")}), commands);
}

TEST_F(ModelFiles, ADownloadIsNotSavedOverItsOwnCommandFile)
{
    // A server whose every file is a table, and which says so for each request.
    const char* const server = R"(
import http.server
class Table(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print('asked', self.path, flush=True)
        body = b'Name,Black Box Cabinet Power\nA01,7 kW\n'
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
server = http.server.HTTPServer(('127.0.0.1', 0), Table)
print('port', server.server_port, flush=True)
server.serve_forever()
)";
    Support::Process tables({"/usr/bin/python3", "-c", server});
    ASSERT_TRUE(tables.waitForOutput("\n")) << tables.output();
    const std::string address = "http://127.0.0.1:" + tables.output().substr(5, tables.output().find('\n') - 5);

    const auto importing = [&](const std::string& name) {
        return command("Import Properties",
                       "'csvFilename': '" + address + '/' + name + "', 'entityType': 'Cabinet', 'saveModel': false");
    };
    writeCommands({select, importing("run.json")});
    const std::string before = printed({"sha256sum", path("run.json")});
    EXPECT_THAT(expectExit(1, {"salle é/run.json"}),
                HasSubstr("Error: Failed to download. It would be saved over this command file, run.json."));
    EXPECT_EQ(printed({"sha256sum", path("run.json")}), before);
    EXPECT_THAT(tables.output(), Not(HasSubstr("asked")));

    // Under another name it comes down beside the command file.
    run(0, {select, importing("power.csv")});
    EXPECT_EQ(read("power.csv"), "Name,Black Box Cabinet Power\nA01,7 kW\n");
    EXPECT_THAT(tables.output(), HasSubstr("asked /power.csv"));
}

TEST_F(ModelFiles, WritesNoFileBesideItsOutputOverItsOwnCommandFile)
{
    // The materials of an OBJ file go beside it under its stem (a command file of any name is given by -command).
    writeCommands({select, command("Export OBJ", "'objFilename': 'scene.obj'")}, "scene.mtl");
    const std::string materials = printed({"sha256sum", path("scene.mtl")});
    EXPECT_THAT(expectExit(1, {"-command", "salle é/scene.mtl"}),
                HasSubstr("Error: The output file scene.mtl is this command file: give \"objFilename\" another name"));
    EXPECT_EQ(printed({"sha256sum", path("scene.mtl")}), materials);
    EXPECT_FALSE(exists("scene.obj"));

    // An attachment of the model is copied beside a detailed file under its own name.
    write("other/pipe.stl", cubeStl(0.5));
    std::string hall = Support::exampleText("data-hall.xml");
    hall.insert(hall.rfind("</Room>"),
                R"(<Solid_Obstruction Name="Pipe" X_Location="1" Z_Location="1" STL_File="other/pipe.stl"/>)");
    write("hall.xml", hall);
    writeCommands({select, command("Export Detailed Model", "'detailedFilename': 'detail.xml'")}, "pipe.stl");
    const std::string commands = printed({"sha256sum", path("pipe.stl")});
    EXPECT_THAT(expectExit(1, {"-command", "salle é/pipe.stl"}),
                HasSubstr("Error: The attachment " + path("other/pipe.stl") +
                          " would be copied over this command file, pipe.stl: give \"detailedFilename\" another "
                          "folder."));
    EXPECT_EQ(printed({"sha256sum", path("pipe.stl")}), commands);
    EXPECT_FALSE(exists("detail.xml"));
}

TEST_F(ModelFiles, KnowsItsOwnCommandFileByWhateverNameAndWritesEveryOtherFile)
{
    const auto exporting = [&](const std::string& file) {
        writeCommands({select, command("Export Properties", "'csvFilename': '" + file +
                                                                "', 'entityTypes': 'Cabinet', 'entityIDMatch': "
                                                                "'Cabinet-1', 'properties': ['Name']")});
        return printed({"sha256sum", path("run.json")});
    };
    std::filesystem::create_directory(path("sub"));
    exporting("");
    std::filesystem::create_hard_link(path("run.json"), path("hard.json"));
    // From the current folder, the one above the command file's, from the command file's folder and by a hard link.
    for (const std::string& file : Texts{"salle é/run.json", "./run.json", "sub/../run.json", "../salle é/run.json",
                                         path("run.json"), "hard.json"}) {
        SCOPED_TRACE(file);
        const std::string before = exporting(file);
        EXPECT_THAT(expectExit(1, {"salle é/run.json"}), HasSubstr("Error: The output file "));
        EXPECT_EQ(printed({"sha256sum", path("run.json")}), before);
    }
    // A name that differs in case is another file here; so is one of another extension or another name.
    for (const std::string file : {"RUN.json", "run.csv", "sub/run.json", "run"}) {
        SCOPED_TRACE(file);
        const std::string before = exporting(file);
        expectExit(0, {"salle é/run.json"});
        EXPECT_EQ(read(file), "Name\r\nA01\r\n");
        EXPECT_EQ(printed({"sha256sum", path("run.json")}), before);
    }
}
