#include "CommandRun.h"
#include "EntityModel/CSV.h"
#include "HPCServices/ModelFileLock.h"
#include "Support/UntilStopped.h"

#include <csignal>
#include <unistd.h>

namespace fs = std::filesystem;

/// A command file and a run of Nestrel on one model: neither saves over what the other is about to save.
class SharedModel : public CommandRun {
protected:
    SharedModel()
    {
        write("duct.xml", Support::exampleText("heated-duct.xml"));
        write("2kW.csv", "EntityName,Heat Dissipated\nHeater,2 kW");
    }

    /// The model as one whose solve only a stop ends.
    void makeEndless() const
    {
        write("duct.xml", Support::untilStopped(Support::exampleText("heated-duct.xml"), root / "exchange"));
    }

    /// A solve that only a cancel ends, once it holds the model.
    std::unique_ptr<Support::Process> startNestrel() const
    {
        makeEndless();
        auto nestrel = std::make_unique<Support::Process>(std::vector<std::string>{
            "env", "XDG_CONFIG_HOME=" + root / "user", "KV_ORVIX_KEY_FILE=" + root / "user/keys",
            Support::programPath("Nestrel"), "-model", path("duct.xml"), "-solutionControlModifications",
            "Number of Iterations=100000000"});
        EXPECT_TRUE(nestrel->waitForOutput("Iteration=")) << nestrel->output();
        return nestrel;
    }

    std::string heaterPower() const
    {
        writeCommands({command("Export Properties", "'modelFilename': 'duct.xml', 'entityTypes': 'Heat Source', "
                                                    "'properties': ['Heat Dissipated'], 'csvFilename': 'power.csv'")},
                      "export.json");
        expectExit(0, {"salle é/export.json"});
        EntityModel::CSVParser table;
        table.parseFile(path("power.csv"));
        return table.getRows().at(1).at(0);
    }

    const std::string import = command("Import Properties", "'modelFilename': 'duct.xml', 'entityType': 'Heat Source', "
                                                            "'csvFilename': '2kW.csv'");
    const std::string solve = command("Solve Model", "'modelFilename': 'duct.xml'");
};

TEST_F(SharedModel, ACommandFileSavesNothingOverAModelThatNestrelSolves)
{
    const auto nestrel = startNestrel();
    const std::string lock = "duct.xml is locked by Nestrel [" + std::to_string(nestrel->id()) + "]";
    for (const std::string& entry : {import, solve}) {
        SCOPED_TRACE(entry);
        EXPECT_THAT(run(1, {entry}), HasSubstr(lock));
    }
    EXPECT_FALSE(exists("ductSolve.zip"));

    nestrel->signal(SIGINT);
    const Support::ProcessResult solved = nestrel->wait();
    EXPECT_EQ(solved.exitCode, 0) << solved.output;
    EXPECT_EQ(heaterPower(), "1000 W") << "the import is not in the model, where it would seem to have been solved";

    run(0, {import});
    EXPECT_EQ(heaterPower(), "2000 W");
}

TEST_F(SharedModel, NestrelLeavesAModelThatACommandFileHolds)
{
    // The command file holds the model while its solve runs on a copy.
    makeEndless();
    writeCommands({import, command("Solve Model", "'additionalOptions': ['-solutionControlModifications', "
                                                  "'Number of Iterations=100000000']")});
    Support::Process commands(commandLine({"salle é/run.json"}));
    ASSERT_TRUE(Support::waitUntil([&] { return exists("ductSolve.zip~") || commands.hasEnded(); }))
        << commands.output();

    const Support::ProcessResult refused =
        Support::run({"env", "XDG_CONFIG_HOME=" + root / "user", "KV_ORVIX_KEY_FILE=" + root / "user/keys",
                      "KV_ORVIX_NESTREL_WAIT_SCALE=0.01", Support::programPath("Nestrel"), "-model", path("duct.xml")});
    EXPECT_EQ(refused.exitCode, 102) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("duct.xml is locked by Rovarozez [" + std::to_string(commands.id()) + "]"));

    write("ductSolve.cancel", "");
    const Support::ProcessResult ended = commands.wait();
    EXPECT_EQ(ended.exitCode, 0) << ended.output;
    EXPECT_EQ(heaterPower(), "2000 W");
    EXPECT_FALSE(exists("duct.xml~"));
}

TEST_F(SharedModel, CtrlCIsLoggedAndStopsTheSolveButNotTheRun)
{
    makeEndless();
    writeCommands({command("Solve Model", "'modelFilename': 'duct.xml', 'additionalOptions': "
                                          "['-solutionControlModifications', 'Number of Iterations=100000000']")});
    Support::Process commands(commandLine({"salle é/run.json"}));
    // Once the solve runs, and with it the solver's own answer to a stop.
    ASSERT_TRUE(commands.waitForOutput("1>    CFDSolution Started")) << commands.output();

    // To this program alone, as a signal from another one would be: the solve that it started must end too.
    commands.signal(SIGINT);
    const Support::ProcessResult ended = commands.wait();
    // Its own line, then that of the solve, which it passes on.
    const auto first = ended.output.find("1>    Stop Requested\n");
    ASSERT_NE(first, std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("1>    Stop Requested\n", first + 1), std::string::npos) << ended.output;
    EXPECT_THAT(ended.output, HasSubstr("\n1>  End Solve Model"));
    EXPECT_EQ(read("run.log"), ended.output) << "the run ends as it would have, with its log whole";
}

TEST_F(SharedModel, ASolveLeavesAnArchiveThatAnotherRunSolves)
{
    // This process holds the archive as a Nestrel that solves it does: that of a command file that was killed.
    write("ductSolve.zip", "being solved");
    HPCServices::ModelFileLock nestrel(path("ductSolve.zip"));
    ASSERT_TRUE(nestrel.tryLock());
    const std::string sum = printed({"sha256sum", path("ductSolve.zip")});

    writeCommands({solve});
    Texts words = commandLine({"salle é/run.json"});
    words.insert(std::ranges::find(words, program), "KV_ORVIX_NESTREL_WAIT_SCALE=0.01");
    const Support::ProcessResult refused = Support::Process(words).wait();
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("ductSolve.zip is locked by "));
    EXPECT_THAT(refused.output, HasSubstr(" [" + std::to_string(getpid()) + "] on "));
    EXPECT_EQ(printed({"sha256sum", path("ductSolve.zip")}), sum);
    EXPECT_EQ(read("duct.xml"), Support::exampleText("heated-duct.xml"));
}
