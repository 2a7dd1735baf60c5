#include "CommandRun.h"
#include "EntityModel/ApplicationData.h"
#include "Foundation/BuildBanner.h"
#include "Rovarozez/CommandProgress.h"
#include "Rovarozez/Commands/CompareFilesCommand.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <map>
#include <memory>

using testing::EndsWith;
using testing::MatchesRegex;
using testing::StartsWith;

class Engine : public CommandRun {
protected:
    Engine() { write("a.txt", "a"); }

    const std::string passes = command("Compare Files", "'TestFilename': 'a.txt', 'CheckFilename': 'a.txt'");
    const std::string fails = command("Compare Files");
};

TEST_F(Engine, GivesTheExitCodeAndSummaryOfEachCommandFile)
{
    const auto failsWith = [](const std::string& value) { return command("Compare Files", "'abortOnFail': " + value); };
    const std::tuple<std::string, int, std::string, std::string> cases[] = {
        {"[]", 0, "", "Successfully Completed 0 of 0 Commands."},
        {passes, 0, "1>  End Compare Files: Completed", "Successfully Completed 1 of 1 Commands."},
        {"[1, " + passes + ", \"x\", " + passes + "]", 0, "2> Start Compare Files",
         "Successfully Completed 2 of 2 Commands."},
        {"[" + passes + "," + fails + "," + passes + "]", 1, "2>    Error: Failed to open \n",
         "Completed 1 of 3 Commands. 1 failed. 1 not executed."},
        {"[" + failsWith("true") + "," + passes + "]", 1, "Failed",
         "Completed 0 of 2 Commands. 1 failed. 1 not executed."},
        {"[" + failsWith("false") + "," + passes + "]", 1, "Failed", "Completed 1 of 2 Commands. 1 failed."},
        {"[" + failsWith("'true'") + "," + passes + "]", 1, "Failed", "Completed 1 of 2 Commands. 1 failed."},
        {"[" + command("solve model") + "," + passes + "]", 1, "Failed to add command solve model",
         "Completed 1 of 1 Commands. 1 could not be read (see above)."},
        {"[" + command("Solve Modle") + "]", 1,
         "Failed to add command Solve Modle\n>    The known commands, closest first: \"Solve Model\", ",
         "Completed 0 of 0 Commands. 1 could not be read (see above)."},
        {"[" + passes + ",", 1,
         "Error Parsing salle é/run.json: ", "Completed 0 of 0 Commands. 1 could not be read (see above)."},
        {"", 1, " offset: 0 (line 1, column 1)", "Completed 0 of 0 Commands. 1 could not be read (see above)."},
        {"[\n  " + passes + ",\n  é x\n]", 1, "(line 3, column 3)",
         "Completed 0 of 0 Commands. 1 could not be read (see above)."},
        {command("Solve Model"), 1, "Need to specify a model file.", "Completed 0 of 1 Commands. 1 failed."},
        {command("Select Model", "'modelFilename': 'no.xml', 'loadModel': true"), 1,
         "File does not exist. " + path("no.xml") + "\n1>    Error: File '", "Completed 0 of 1 Commands. 1 failed."},
        {command("Select Model", "'modelFilename': 'a.txt', 'loadModel': true"), 1, "Failed to load model '",
         "Completed 0 of 1 Commands. 1 failed."},
    };
    for (const auto& [text, code, line, summary] : cases) {
        SCOPED_TRACE(text);
        write("run.json", text);
        const std::string output = expectExit(code, {"salle é/run.json"});
        EXPECT_THAT(output, HasSubstr(line));
        EXPECT_THAT('\n' + output, EndsWith("\n> " + summary + '\n'));
        EXPECT_EQ(read("run.log"), output);
    }
}

TEST_F(Engine, RunsNothingWhenAnOptionNameHasABlank)
{
    EXPECT_EQ(run(1, {passes, command("Solve Model", "'a b': {'c': 1}, 'd': [{'e f': 1}], 'g': {'h': {'i j': 1}}")}),
              ">    Error: Solve Model: Space detected in option name: \"i j\"\n");
}

TEST_F(Engine, ReadsItsCommandLine)
{
    writeCommands({passes}, "first.log");
    writeCommands({passes}, "B.JSON");
    const std::string commands = read("first.log");
    const std::string output =
        expectExit(0, {"-COMMAND", path("first.log"), "notes.txt", "-x", path("B.JSON"), "-command"});
    EXPECT_THAT(output, HasSubstr(">    Unrecognised argument -x\n>    Unrecognised argument -command\n1> Start"));
    EXPECT_EQ(read("first.log"), commands);
    EXPECT_THAT(read("first.log.log"), HasSubstr("2 of 2 Commands."));

    EXPECT_THAT(expectExit(1, {"missing.json", path("B.JSON")}),
                HasSubstr("Failed to open command file: missing.json"));
    EXPECT_THAT(readFile(root / "missing.log"), HasSubstr("1 of 1 Commands."));
}

TEST_F(Engine, BeginsItsLogWithTheBuildAndTheTimeUnlessTesting)
{
    writeCommands({passes});
    Texts words = commandLine({"salle é/run.json"});
    std::erase(words, "-testing");
    std::erase(words, "-notimestamps");
    const Support::ProcessResult result = Support::Process(words).wait();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(result.output, MatchesRegex("> Rovarozez 2023\\.1\\.1, build " + buildNumber() +
                                            " of [^\n]+\n> [0-9:]+ [^\n]+\n1> Start .*"));
    EXPECT_EQ(read("run.log"), result.output);

    // A test run leaves out the build, and the time only when asked to.
    words.push_back("-testing");
    EXPECT_THAT(Support::Process(words).wait().output, MatchesRegex("> [0-9:]+ [^\n]+\n1> Start .*"));
}

TEST_F(Engine, WritesTheJsonLogAndAddsToThePerformanceFile)
{
    for (int round = 0; round < 2; ++round)
        run(1, {passes, command("Select Model", "'modelFilename': 'x/é.xml'"), passes},
            {"-jsonlog", "-recordPerformance", path("times.csv")});

    const QJsonDocument log = QJsonDocument::fromJson(read("run.log.json").c_str());
    ASSERT_EQ(log.array().size(), 2);
    EXPECT_EQ(log[1]["Name"], "Select Model");
    const QJsonValue lines = log[1]["Output"];
    EXPECT_EQ(lines[0]["Informational"], "Start Select Model");
    EXPECT_EQ(lines[2]["Error"].toString().toStdString(), "File does not exist. " + path("x/é.xml"));
    EXPECT_EQ(lines[3]["Informational"], "End Select Model: Failed");
    EXPECT_THAT(lines[3]["Timestamp"].toString().toStdString(), MatchesRegex("[0-9-]{10}T[0-9:]{8}"));

    const std::string start = "[0-9-]{10} [0-9:]{5}::[0-9]{2},";
    const std::string seconds = ",[0-9]+\\.[0-9]{6},";
    EXPECT_THAT(read("times.csv"),
                MatchesRegex("Start Time,Command,Duration \\(s\\),Status\n(" + start + "Compare Files" + seconds +
                             "Passed\n" + start + "Select Model é.xml" + seconds + "Failed\n){2}"));

    // A record in a folder that is not there is done without: the run is the same, and nothing is made.
    run(1, {passes, command("Select Model", "'modelFilename': 'x/é.xml'"), passes},
        {"-recordPerformance", path("nowhere/times.csv")});
    EXPECT_FALSE(exists("nowhere"));
}

namespace {

/// Answers each request by its path until the program ends, and gives the paths asked for. A connection that
/// brings no request is let go: any program on the machine may knock at the port.
std::vector<std::string> serve(QTcpServer& server, Support::Process& process,
                               const std::map<std::string, std::string>& answers)
{
    std::vector<std::string> paths;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!process.hasEnded() && std::chrono::steady_clock::now() < deadline) {
        // One wait can accept several connections at once, and the later ones then wait in the queue, unseen by the
        // next wait, which looks only for new ones.
        if (!server.hasPendingConnections() && !server.waitForNewConnection(20))
            continue;
        const std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        QByteArray request;
        while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(30000))
            request += socket->readAll();
        const QList<QByteArray> words = request.split(' ');
        if (words.size() < 2)
            continue;
        const std::string& path = paths.emplace_back(words[1].toStdString());
        const auto found = answers.find(path);
        const std::string answer = found == answers.end() ? "404 Not Found" : found->second;
        socket->write(
            ("HTTP/1.1 " + answer + "\r\nConnection: close\r\nContent-Length: 3\r\n\r\n" + answer.substr(0, 3))
                .c_str());
        socket->waitForBytesWritten();
        socket->disconnectFromHost();
    }
    return paths;
}

} // namespace

TEST_F(Engine, DownloadsFilesAndNeverShowsThePassword)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const auto select = [&](const std::string& name) {
        return command("Select Model", "'abortOnFail': false, 'modelFilename': 'http://me:secret@127.0.0.1:" +
                                           std::to_string(server.serverPort()) + '/' + name + "'");
    };
    write("blocked.xml/file", "");
    writeCommands({select("moved.xml"), select("gone.xml"), select("blocked.xml"), select("..%5Cout.xml")});
    Support::Process process(commandLine({path("run.json"), "-recordPerformance", path("times.csv")}));
    const std::map<std::string, std::string> answers = {
        {"/moved.xml", "302 Found\r\nLocation: /new.xml"}, {"/new.xml", "200 OK"}, {"/blocked.xml", "200 OK"}};
    EXPECT_EQ(serve(server, process, answers),
              (std::vector<std::string>{"/moved.xml", "/new.xml", "/gone.xml", "/blocked.xml"}));
    const std::string output = process.wait().output;
    EXPECT_EQ(read("moved.xml"), "200");
    EXPECT_THAT(output, HasSubstr("1 of 4 Commands. 3 failed."));
    for (const std::string number : {"2", "3", "4"})
        EXPECT_THAT(output, HasSubstr(number + ">    Error: Failed to download. "));
    EXPECT_THAT(output + read("times.csv"), Not(HasSubstr("secret")));
}

TEST_F(Engine, RunsNothingWithDamagedPreferences)
{
    const Support::ScopedVariable userFolder("XDG_CONFIG_HOME", root / "user");
    const std::pair<const char*, std::string> cases[] = {{"Suite.xml", "suite"}, {"RovarozezUser.xml", "user"}};
    for (const auto& [file, kind] : cases) {
        writeFile(EntityModel::ApplicationData::getVersionFolder() + '/' + file, "<damaged");
        const std::string output = run(1, {passes});
        EXPECT_THAT(output, HasSubstr("Unhandled exception initialising " + kind + " preferences: "));
        EXPECT_THAT(output, Not(HasSubstr("Start")));
    }
}

TEST_F(Engine, AReportGivesItsErrorsFirstAndItsMessagesUnderHeadings)
{
    std::ostringstream log;
    CommandProcessor::CommandProgress progress(log);
    CommandProcessor::CommandResult{.progress = &progress}.addReport(
        {.errors = {{"Z", {{"z", {"late"}}}}}, .messages = {{"B", {{"b", {"two"}}}}, {"A", {{"a", {"one", ""}}}}}});
    EXPECT_EQ(log.str(), ">    Error: late\n>    A a\n>        one\n>    B b\n>        two\n");
}

TEST_F(Engine, NumbersEachLineByItsCommandAndKeepsTheJsonLogOfTheEndedOnes)
{
    write("a/x.json", "[]");
    std::ostringstream console;
    CommandProcessor::CommandProgress progress(console);
    progress.openLogFile(path("a/x.json"), true);
    progress.openLogFile(path("b/y.json"), false); // the flag follows, the file stays
    progress.openLogFile(path("b/y.json"), true);
    const CommandProcessor::CommandResult done{.status = CommandProcessor::CommandStatus::Completed};
    progress.startCommand("First");
    progress.endCommand("First", done);
    progress.startCommand("Second");
    progress.message("one\n\ntwo\r\nthree");
    progress.message("  done  ");
    progress.error("bad\nworse");
    progress.warning("not logged");
    progress.endCommand("Second", {.status = CommandProcessor::CommandStatus::Failed});
    progress.logSummary({});

    const std::string lines = "1> Start First\n1>  End First: Completed\n2> Start Second\n2>    one\n2>    two\n"
                              "2>    three\n2>      done  \n2>    Error: bad\nworse\n2>  End Second: Failed\n"
                              "> ";
    // The summary's line is the run's, numbered by none.
    EXPECT_THAT(console.str(), StartsWith(lines));
    EXPECT_EQ(read("a/x.log"), console.str());
    EXPECT_FALSE(exists("b/y.log"));

    const QJsonDocument log = QJsonDocument::fromJson(read("a/x.log.json").c_str());
    ASSERT_EQ(log.array().size(), 2);
    const QJsonArray output = log[1]["Output"].toArray();
    ASSERT_EQ(output.size(), 5);
    EXPECT_EQ(output[1]["Output"],
              (QJsonArray{QJsonObject{{"Informational", "one"}}, QJsonObject{{"Informational", "two"}},
                          QJsonObject{{"Informational", "three"}}}));
    EXPECT_EQ(output[2]["Informational"], "done");
    EXPECT_EQ(output[3]["Error"], "bad\nworse");
    EXPECT_EQ(output[4]["Informational"], "End Second: Failed");
}

TEST_F(Engine, AComparisonCanReplaceItsReference)
{
    write("check.txt", "old");
    CommandProcessor::CompareFilesCommand compare({{"TestFilename", "a.txt"}, {"CheckFilename", "check.txt"}});
    compare.commandFileFolder = path("");
    EXPECT_EQ(compare.outputFiles(), Texts{path("check.txt")});
    compare.updateReferenceFiles();
    EXPECT_EQ(read("check.txt"), "a");
}

TEST_F(Engine, ComparesFiles)
{
    const auto bytes = [](std::size_t count) { return std::string(count, 'x'); };
    const std::tuple<const char*, std::string, std::string, std::string> cases[] = {
        {"Binary", "", "", ""},
        {"Binary", bytes(3000), bytes(3000), ""},
        {"Binary", "", "a", "Check File not at end. Diference at 0"},
        {"Binary", bytes(1500), bytes(1200), "Diference at position 1200"},
        {"Binary", bytes(2048), bytes(1024), "Test File not at end. Diference at 1024"},
        {"Binary", "a\r\n", "a\n", "Diference at position 1"},
        {"LineByLine", "a\r\nb", "a\nb\n", ""},
        {"LineByLine", "a\nb\nabc\n", "a\nb\nabd\n", "Diference at line 2:2"},
        {"LineByLine", "abc", "abcde", "Diference at line 0:3"},
        {"LineByLine", "a\r\n", "a\nb\n", "Check File not at end. Diference at 2"},
        {"binary", "", "", "CompareMode is neither Binary nor LineByLine: binary"},
    };
    for (const auto& [mode, test, check, error] : cases) {
        write("../test", test);
        write("../check", check);
        CommandProcessor::CompareFilesCommand compare(
            {{"CompareMode", mode}, {"TestFilename", "test"}, {"CheckFilename", "check"}});
        compare.commandFileFolder = root.path();
        CommandProcessor::CommandResult result;
        EXPECT_EQ(compare.execute(result), error.empty()) << error;
        EXPECT_EQ(result.errors, error.empty() ? Texts() : Texts{error});
    }
}
