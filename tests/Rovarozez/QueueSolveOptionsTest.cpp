#include "Rovarozez/QueueSolve/HPCSolveJSONParser.h"

#include <QJsonDocument>

#include <gmock/gmock.h>

namespace {

using namespace CommandProcessor;
using CFDSolveJob::CoreCountMode;
using CFDSolveJob::SolveTask;
using HPCServices::HPCJobSettings;
using HPCServices::OptionValue;
using Values = std::vector<std::pair<std::string, std::string>>;

HPCJobSettings parse(int type, const char* json)
{
    return createHPCSolveJSONParser(type, QJsonDocument::fromJson(json).object())->parse();
}

Values values(const std::vector<OptionValue>& options)
{
    Values result;
    for (const OptionValue& option : options)
        result.emplace_back(option.path.toString(), option.value);
    return result;
}

const Values noManualCores{
    {"Advanced Solve Options.CFD Generation Options.Manual Selection Of CFD Generation cores", "No"},
    {"Advanced Solve Options.CFD Solver Options.Manual Selection Of CFD Solver cores", "No"}};

TEST(QueueSolveOptions, EmptyOptionsGiveEachParsersDefaults)
{
    struct Case {
        int type;
        Values queue;
    };
    for (const Case& c : {Case{-1, {{"Copy to Server", "No"}}}, Case{201, {{"Copy to Server", "Yes"}}},
                          Case{21, {{"Copy to Server", "No"}}}, Case{22, {{"Copy to Server", "No"}}}, Case{101, {}},
                          Case{301, {}}, Case{11, {}}}) {
        SCOPED_TRACE(c.type);
        const HPCJobSettings settings = parse(c.type, "{}");
        EXPECT_FALSE(settings.tryContinue);
        EXPECT_EQ(settings.solveTask, SolveTask::Solve);
        EXPECT_EQ(settings.solutionType, Ventrix::SolutionType::Standard);
        EXPECT_EQ(settings.numberOfCores.mode, CoreCountMode::Auto);
        EXPECT_EQ(values(settings.solveOptionValues), noManualCores);
        EXPECT_EQ(values(settings.queueOptionValues), c.queue);
        EXPECT_TRUE(createHPCSolveJSONParser(c.type, {})->connectionOptionValues().empty());
    }
    for (const int type : {0, 12})
        EXPECT_THROW(
            {
                try {
                    createHPCSolveJSONParser(type, {});
                } catch (const std::runtime_error& failure) {
                    EXPECT_STREQ(failure.what(), "Unsupported Connection Type");
                    throw;
                }
            },
            std::runtime_error);
}

TEST(QueueSolveOptions, CoreCountsTasksAndTypesFallBackAsDescribed)
{
    struct Case {
        const char* json;
        int cores; ///< 0: none given
    };
    for (const Case& c : {Case{R"({"numberOfCores": 0})", 1}, Case{R"({"numberOfCores": -4})", 1},
                          Case{R"({"numberOfCores": "8"})", 1}, Case{R"({"numberOfCores": 8, "numProcessors": 16})", 8},
                          Case{R"({"numProcessors": 16})", 16}, Case{"{}", 0}}) {
        SCOPED_TRACE(c.json);
        const HPCJobSettings settings = parse(22, c.json);
        EXPECT_EQ(settings.numberOfCores.mode, c.cores ? CoreCountMode::Fixed : CoreCountMode::Auto);
        if (c.cores) {
            EXPECT_EQ(settings.numberOfCores.count, c.cores);
        }
    }
    const std::string generation = "Advanced Solve Options.CFD Generation Options.";
    const std::string solver = "Advanced Solve Options.CFD Solver Options.Manual Selection Of CFD Solver cores";
    struct SolveCase {
        const char* json;
        Values solve;
    };
    for (const SolveCase& c : std::vector<SolveCase>{
             {R"({"numGenThreads": 4})",
              {{generation + "Manual Selection Of CFD Generation cores", "Yes"},
               {generation + "Number Of Cores For CFD Generation", "4"},
               {solver, "No"}}},
             {R"({"numberOfCoresForCFDGeneration": "auto", "numGenThreads": 3})",
              {{generation + "Manual Selection Of CFD Generation cores", "No"}, {solver, "No"}}},
             {R"({"numberOfCoresForCFDGeneration": true})",
              {{generation + "Manual Selection Of CFD Generation cores", "No"}, {solver, "No"}}},
             {R"({"numberOfCoresForCFDGeneration": 0})",
              {{generation + "Manual Selection Of CFD Generation cores", "Yes"},
               {generation + "Number Of Cores For CFD Generation", "0"},
               {solver, "No"}}},
             {R"({"numberOfCoresForCFDSolving": "2"})",
              {{generation + "Manual Selection Of CFD Generation cores", "No"}, {solver, "No"}}},
             {R"({"numberOfCoresForCFDSolving": 2.5})",
              {{generation + "Manual Selection Of CFD Generation cores", "No"},
               {solver, "Yes"},
               {generation + "Number Of Cores For CFD Solving", "-1"}}},
             {R"({"testing": true})",
              {{"Advanced Solve Options.Development Options.Testing", "Yes"},
               {generation + "Manual Selection Of CFD Generation cores", "No"},
               {solver, "No"}}},
             {R"({"testing": "true"})", noManualCores},
         }) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(values(parse(-1, c.json).solveOptionValues), c.solve);
    }
    for (const char* json : {R"({"numberOfCoresForCFDGeneration": "Auto"})", R"({"numGenThreads": "four"})"})
        EXPECT_THROW(parse(22, json), std::runtime_error) << json;

    struct Task {
        const char* json;
        SolveTask task;
    };
    for (const Task& c :
         {Task{R"({"task": "Verify Model"})", SolveTask::VerifyModel},
          Task{R"({"task": "VerifyModel"})", SolveTask::VerifyModel},
          Task{R"({"task": "verifymodel"})", SolveTask::Solve}, Task{R"({"task": 4})", SolveTask::Solve},
          Task{R"({"task": "GenerateOnly"})", SolveTask::GenerateForSolving},
          Task{R"({"task": "ReassembleDataFromCFDSolving"})", SolveTask::Reassemble},
          Task{R"({"task": "ResumeSolve"})", SolveTask::ResumeSolve}})
        EXPECT_EQ(parse(22, c.json).solveTask, c.task) << c.json;
    EXPECT_EQ(parse(22, R"({"solutionType": "FlowNetwork"})").solutionType, Ventrix::SolutionType::FlowNetwork);
    EXPECT_EQ(parse(22, R"({"solutionType": "flownetwork"})").solutionType, Ventrix::SolutionType::Standard);
    EXPECT_TRUE(parse(22, R"({"restart": true})").tryContinue);
}

TEST(QueueSolveOptions, EachQueueAddsItsOwnOptionsAfterTheCommonOnes)
{
    EXPECT_EQ(values(parse(22, R"({"priority": "High", "copyToServer": true})").queueOptionValues),
              (Values{{"Priority", "High"}, {"Copy to Server", "Yes"}}));
    EXPECT_EQ(values(parse(21, R"({"priority": 4})").queueOptionValues),
              (Values{{"Priority", ""}, {"Copy to Server", "No"}}));
    EXPECT_EQ(values(parse(101, R"({"coreType": "emerald"})").queueOptionValues), (Values{{"Core Type", "emerald"}}));
    EXPECT_EQ(values(parse(301, R"({"lsfQueue": "night"})").queueOptionValues), (Values{{"LSF Queue", "night"}}));
    EXPECT_EQ(values(parse(201, R"({"jobTemplate": "big", "copyToServer": false})").queueOptionValues),
              (Values{{"Job Template", "big"}, {"Copy to Server", "No"}}));
    const QJsonObject integrated = QJsonDocument::fromJson(R"({"Integrated Solver": "X"})").object();
    EXPECT_TRUE(createHPCSolveJSONParser(11, integrated)->parse().queueOptionValues.empty());
    EXPECT_EQ(values(createHPCSolveJSONParser(11, integrated, true)->parse().queueOptionValues),
              (Values{{"Integrated Solver", "X"}}));
    EXPECT_TRUE(HPCSolveJSONParserBase(QJsonObject()).copyToServer());
}

} // namespace
