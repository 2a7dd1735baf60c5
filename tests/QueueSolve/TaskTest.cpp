#include "HPCClient/HPCJobTask.h"
#include "SolverQueue/QueueService.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <functional>

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::Not;

/// The calls that nothing in the suite makes yet, against the real service.
using JobTask = QueueService;

TEST_F(JobTask, AManualJobWaitsForItsSubmissionAModifiedOneCarriesItsPriorityAndOneContinuesIt)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    start();
    const std::string file = work / "duct.xml";
    writeFile(file, readFile(sourcePath("examples/heated-duct.xml")));
    const auto load = [&] {
        return std::make_unique<EntityModel::ModelFile>(
            EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file));
    };
    std::unique_ptr<EntityModel::ModelFile> model = load();
    auto changes = std::make_unique<EntityModel::ChangeManager>(EntityModel::modelDataFactory(), *model->root, file,
                                                                std::move(model->versions));
    const auto save = [&] { changes->saveModel(file); };

    HPCServices::ConnectionId id;
    id.host = "127.0.0.1";
    id.port = port;
    HPCServices::QueueConnection connection(id);
    ASSERT_TRUE(connection.connectToServer());
    HPCServices::HPCJobSettings settings;
    settings.manualSubmission = true;
    settings.copyToServer = false;
    {
        HPCServices::HPCJobTask task(*changes, file, &connection, save);
        // A version that was never sent has no job to continue or modify.
        EXPECT_THAT([&] { task.continueJob(); },
                    testing::ThrowsMessage<std::runtime_error>("Cannot continue version without exported job"));
        EXPECT_THAT([&] { task.modifyJob(); },
                    testing::ThrowsMessage<std::runtime_error>("Cannot modify version without exported job"));
        task.setSettings(settings);
        EXPECT_TRUE(task.run(HPCServices::HPCJobTask::Retrieve | HPCServices::HPCJobTask::Remove, 60000));
        ASSERT_FALSE(task.jobId().isEmpty());
        // A job that waits in the queue has no progress to ask for often.
        EXPECT_EQ(connection.progressInterval(task.jobId()), 1000);
    }
    // The manual job's id is saved with the model, under its version.
    const std::string saved = readFile(file);
    EXPECT_THAT(saved, HasSubstr("jobConnection=\"127.0.0.1:" + std::to_string(port) + " [QuorvaneSolverQueue]\""));
    model = load();
    changes = std::make_unique<EntityModel::ChangeManager>(EntityModel::modelDataFactory(), *model->root, file,
                                                           std::move(model->versions));
    const QString first = QString::fromStdString(changes->getCurrentVersion().getQueueJob().jobId);
    ASSERT_FALSE(first.isEmpty());
    std::string found = connection.findJob(first);
    EXPECT_THAT(found, HasSubstr("<Manual_Submit>Yes</Manual_Submit>"));
    EXPECT_THAT(found, Not(HasSubstr("<State>Running")));

    // A later run, with the model read again, modifies the waiting job.
    HPCServices::HPCJobTask task(*changes, file, &connection, save);
    settings.queueOptionValues.push_back({EntityModel::AttributePath("Priority"), "High"});
    task.setSettings(settings);
    EXPECT_TRUE(task.modifyJob());
    EXPECT_EQ(task.jobId(), first);
    EXPECT_THAT(connection.findJob(first), HasSubstr("<Priority>High</Priority>"));

    connection.submitManualJob(first);
    EXPECT_TRUE(task.waitForJobFinished(120000));
    EXPECT_EQ(task.jobState(), HPCServices::JobState::Finished);

    // A continuation replaces the job that it continues, and is solved in its turn, on from the results that the job
    // left in its archive, which were never brought back: it takes far fewer iterations.
    const auto iterations = [&] {
        const std::string log = readFile(work / "ductSolve.nestrel.log");
        std::size_t count = 0;
        for (std::size_t at = log.find("Iteration="); at != std::string::npos; at = log.find("Iteration=", at + 1))
            ++count;
        return count;
    };
    const std::size_t fromScratch = iterations();
    EXPECT_GT(fromScratch, 20u);
    settings.manualSubmission = false;
    task.setSettings(settings);
    EXPECT_TRUE(task.continueJob());
    EXPECT_NE(task.jobId(), first);
    EXPECT_EQ(changes->getCurrentVersion().getQueueJob().jobId, task.jobId().toStdString());
    EXPECT_TRUE(task.waitForJobFinished(120000));
    EXPECT_EQ(task.jobState(), HPCServices::JobState::Finished);
    EXPECT_THAT(connection.findJob(first), Not(HasSubstr("<JobId>" + first.toStdString() + "<")));
    EXPECT_LT(iterations(), fromScratch / 4) << readFile(work / "ductSolve.nestrel.log");

    // A job recorded for another queue is not this connection's to continue, modify or drop.
    changes->getCurrentVersion().setQueueJob({"elsewhere:26692 [QuorvaneSolverQueue]", "7"});
    EXPECT_THAT([&] { task.continueJob(); },
                testing::ThrowsMessage<std::runtime_error>("Cannot continue job from different connection"));
    EXPECT_THAT([&] { task.modifyJob(); },
                testing::ThrowsMessage<std::runtime_error>("Cannot modify job from different connection"));
    EXPECT_THAT([&] { task.abandonJob(); },
                testing::ThrowsMessage<std::runtime_error>("Job is from a different connection"));
    changes->getCurrentVersion().setQueueJob({connection.connectionId().toString().toStdString(), ""});
    EXPECT_THAT([&] { task.continueJob(); },
                testing::ThrowsMessage<std::runtime_error>("Cannot continue from empty jobId"));
    EXPECT_EQ(stop(), 0);
}

TEST_F(JobTask, WithoutAConnectionNothingIsSubmittedAndEachCallSaysWhy)
{
    const std::string file = work / "duct.xml";
    writeFile(file, readFile(sourcePath("examples/heated-duct.xml")));
    EntityModel::ModelFile model = EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file);
    EntityModel::ChangeManager changes(EntityModel::modelDataFactory(), *model.root, file, std::move(model.versions));
    bool saved = false;
    HPCServices::HPCJobTask task(changes, file, nullptr, [&] { saved = true; });
    // The submission modes are the queue's, asked before the model's record of a job is looked at.
    EXPECT_THAT([&] { task.continueJob(); },
                testing::ThrowsMessage<std::runtime_error>("Submit Continue not supported for connection"));
    EXPECT_THAT([&] { task.modifyJob(); },
                testing::ThrowsMessage<std::runtime_error>("Modify job not supported for connection"));
    EXPECT_THAT([&] { task.submit(); }, testing::ThrowsMessage<std::runtime_error>("Connection failure"));
    HPCServices::HPCJobSettings settings;
    settings.manualSubmission = true;
    task.setSettings(settings);
    EXPECT_THAT([&] { task.run(HPCServices::HPCJobTask::Retrieve, 1000); },
                testing::ThrowsMessage<std::runtime_error>("Manual submit not supported"));
    EXPECT_THAT([&] { task.submitManually(); },
                testing::ThrowsMessage<std::runtime_error>("Manual submit not supported"));
    EXPECT_FALSE(saved);
}

TEST_F(JobTask, AJobRecordedForAnotherQueueOrWithoutItsIdIsNeitherContinuedNorModified)
{
    const std::string file = work / "duct.xml";
    writeFile(file, readFile(sourcePath("examples/heated-duct.xml")));
    EntityModel::ModelFile model = EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file);
    EntityModel::ChangeManager changes(EntityModel::modelDataFactory(), *model.root, file, std::move(model.versions));
    HPCServices::ConnectionId id, other;
    id.host = other.host = "127.0.0.1";
    id.port = port;
    other.port = port + 1;
    HPCServices::QueueConnection connection(id); // never connected: nothing here is sent
    HPCServices::HPCJobTask task(changes, file, &connection, [] {});
    using Failure = std::runtime_error;
    changes.getCurrentVersion().setQueueJob({other.toString().toStdString(), "7"});
    EXPECT_THAT([&] { task.continueJob(); },
                testing::ThrowsMessage<Failure>("Cannot continue job from different connection"));
    EXPECT_THAT([&] { task.modifyJob(); },
                testing::ThrowsMessage<Failure>("Cannot modify job from different connection"));
    changes.getCurrentVersion().setQueueJob({id.toString().toStdString(), ""});
    EXPECT_THAT([&] { task.continueJob(); }, testing::ThrowsMessage<Failure>("Cannot continue from empty jobId"));
    EXPECT_THAT([&] { task.modifyJob(); }, testing::ThrowsMessage<Failure>("Cannot modify from empty jobId"));
}

TEST_F(JobTask, ACopiedJobContinuedSolvesOnInTheFilesThatTheServerKeeps)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    start();
    const std::string file = work / "duct.xml";
    const std::string archive = work / "ductSolve.zip";
    writeFile(file, readFile(sourcePath("examples/heated-duct.xml")));
    EntityModel::ModelFile model = EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file);
    EntityModel::ChangeManager changes(EntityModel::modelDataFactory(), *model.root, file, std::move(model.versions));
    HPCServices::ConnectionId id;
    id.host = "127.0.0.1";
    id.port = port;
    HPCServices::QueueConnection connection(id);
    ASSERT_TRUE(connection.connectToServer());
    HPCServices::HPCJobSettings settings;
    settings.copyToServer = true;
    HPCServices::HPCJobTask task(changes, file, &connection, [&] { changes.saveModel(file); });
    task.setSettings(settings);

    // A deadline already passed stops the submission before the queue hears of it.
    task.setJobTimeout(true, 0);
    EXPECT_THAT([&] { task.submit(); }, testing::ThrowsMessage<std::runtime_error>("Job timed out"));
    EXPECT_TRUE(changes.getCurrentVersion().getQueueJob().jobId.empty());
    EXPECT_FALSE(std::filesystem::exists(archive));
    const auto stored = [&] {
        return std::ranges::count_if(std::filesystem::recursive_directory_iterator(store()),
                                     [](const auto& entry) { return entry.is_regular_file(); });
    };
    EXPECT_EQ(stored(), 0);

    // Each submission starts its deadline afresh.
    task.setJobTimeout(true, 600000);
    ASSERT_TRUE(task.run(0, 120000));
    const QString first = task.jobId();
    // Once it ran, its progress was followed every 100 ms.
    EXPECT_EQ(connection.progressInterval(first), 100);
    const QString remote = connection.remoteFileOf(first);
    EXPECT_TRUE(remote.startsWith('/') && remote.endsWith("/ductSolve.zip")) << remote.toStdString();
    EXPECT_FALSE(std::filesystem::exists(archive));
    const auto serverLog = [&] {
        return readFile(store() + QFileInfo(remote).path().toStdString() + "/ductSolve.nestrel.log");
    };
    const auto iterations = [&] {
        const std::string log = serverLog();
        std::size_t count = 0;
        for (std::size_t at = log.find("Iteration="); at != std::string::npos; at = log.find("Iteration=", at + 1))
            ++count;
        return count;
    };
    const std::size_t fromScratch = iterations();
    EXPECT_GT(fromScratch, 20u);

    // The continuation names the model by the server's name for it, and the server keeps the files that it received.
    EXPECT_TRUE(task.continueJob());
    EXPECT_NE(task.jobId(), first);
    EXPECT_EQ(connection.remoteFileOf(task.jobId()), remote);
    EXPECT_TRUE(connection.remoteFileOf(first).isEmpty());
    EXPECT_FALSE(std::filesystem::exists(archive));
    EXPECT_TRUE(task.waitForCFDProgressFinished(120000));
    EXPECT_EQ(task.jobState(), HPCServices::JobState::Finished);
    EXPECT_LT(iterations(), fromScratch / 4) << serverLog();

    // Its results come back under that name, into the saved model, and the queue lets the job go.
    task.retrieveJob();
    task.removeJob();
    EXPECT_FALSE(std::filesystem::exists(archive));
    EXPECT_TRUE(connection.remoteFileOf(task.jobId()).isEmpty());
    const EntityModel::EntityPtr saved =
        EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file).root;
    const EntityModel::Entities entities = saved->getSubtree();
    const auto outlet = std::ranges::find(entities, std::string("Outlet"), &EntityModel::Entity::getName);
    ASSERT_NE(outlet, entities.end());
    EXPECT_NEAR((*outlet)->number("Simulation Results.Air Temperature") - 18, knownRise, 0.01 * knownRise);
    EXPECT_EQ(stop(), 0);
}

TEST_F(JobTask, StartsTheSolveFromTheSolutionOfTheFolderThatItNames)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    // An earlier solve of the duct, whose folder holds a solution; an empty folder holds none.
    const std::string earlier = work / "earlier/duct.xml";
    writeFile(earlier, readFile(sourcePath("examples/heated-duct.xml")));
    const ProcessResult solved = run({"env", "XDG_CONFIG_HOME=" + config(), "KV_ORVIX_KEY_FILE=" + (root / "keys"),
                                      programPath("Nestrel"), "-model", earlier});
    ASSERT_EQ(solved.exitCode, 0) << solved.output;
    std::filesystem::create_directories(work / "empty");
    start();

    HPCServices::ConnectionId id;
    id.host = "127.0.0.1";
    id.port = port;
    HPCServices::QueueConnection connection(id);
    ASSERT_TRUE(connection.connectToServer());
    for (const auto& [from, finishes] : {std::pair{work / "earlier/duct/Baseline", true}, {work / "empty", false}}) {
        // Each in a folder of its own, so that no solve continues from the results of the one before.
        const std::string file = work / (std::string(finishes ? "started" : "refused") + "/duct.xml");
        writeFile(file, readFile(sourcePath("examples/heated-duct.xml")));
        EntityModel::ModelFile model = EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file);
        EntityModel::ChangeManager changes(EntityModel::modelDataFactory(), *model.root, file,
                                           std::move(model.versions));
        HPCServices::HPCJobTask task(changes, file, &connection, [&] { changes.saveModel(file); });
        HPCServices::HPCJobSettings settings;
        settings.copyToServer = false;
        settings.initFromDirectory = from;
        task.setSettings(settings);
        // Nestrel takes the folder under its own switch: it starts from the solution there, and refuses a folder
        // without one.
        EXPECT_EQ(task.run(HPCServices::HPCJobTask::Retrieve | HPCServices::HPCJobTask::Remove, 120000), finishes)
            << from << "\n"
            << service->output();
        EXPECT_EQ(task.jobState(), finishes ? HPCServices::JobState::Finished : HPCServices::JobState::Failed) << from;
        EXPECT_EQ(task.jobExitCode() == 0, finishes) << from;
    }
    EXPECT_EQ(stop(), 0);
}

} // namespace

namespace {

/// The submission's options entity, made from settings without a queue.
class SubmitOptions : public testing::Test {
protected:
    std::string xml(const HPCServices::HPCJobSettings& settings)
    {
        HPCServices::HPCJobTask task(changes, file, nullptr, [] {});
        task.setSettings(settings);
        HPCServices::JobSolveSubmitClient client(changes, file);
        task.configureSubmitClient(client);
        return client.optionsXml();
    }
    static std::string field(const std::string& xml, const std::string& tag)
    {
        const std::size_t start = xml.find("<" + tag + ">");
        if (start == std::string::npos)
            return "(none)";
        const std::size_t from = start + tag.size() + 2;
        return xml.substr(from, xml.find("</" + tag + ">") - from);
    }

    Support::TempDir work;
    const std::string file = work / "duct.xml";
    EntityModel::ModelFile model = [this] {
        Support::writeFile(file, Support::readFile(Support::sourcePath("examples/heated-duct.xml")));
        return EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file);
    }();
    EntityModel::ChangeManager changes{EntityModel::modelDataFactory(), *model.root, file};
};

TEST_F(SubmitOptions, CarryEverySettingOrRefuseIt)
{
    using Settings = HPCServices::HPCJobSettings;
    const EntityModel::AttributePath cores("Number Of Cores");
    struct Case {
        const char* what;
        std::function<void(Settings&)> set;
        const char* tag;
        const char* expected;
    };
    const Case cases[] = {
        {"defaults", [](Settings&) {}, "Solve_Options", "(none)"},
        {"no continuing", [](Settings& s) { s.tryContinue = false; }, "Solve_Options", "-restart"},
        {"the cores of the queue",
         [&](Settings& s) {
             s.queueOptionValues = {{cores, "3"}};
         },
         "Number_Of_Cores", "3"},
        // A fixed count takes the place of the first of the queue's counts, and is applied last.
        {"a fixed count",
         [&](Settings& s) {
             s.queueOptionValues = {{cores, "3"}, {cores, "5"}};
             s.numberOfCores = {{.count = 8, .mode = CFDSolveJob::CoreCountMode::Fixed}};
         },
         "Number_Of_Cores", "8"},
        {"a count of none",
         [&](Settings& s) {
             s.queueOptionValues = {{cores, "3"}, {cores, "5"}};
         },
         "Number_Of_Cores", "5"},
        {"the solver's override",
         [&](Settings& s) {
             s.queueOptionValues = {{cores, "3"}};
             s.solverCoresOverride = 6;
         },
         "Number_Of_Cores", "6"},
        {"a checkpoint by number", [](Settings& s) { s.continueFromCheckPoint = 2; }, "Solve_Options",
         "-checkPointNumber\n2"},
        {"a checkpoint by file", [](Settings& s) { s.continueFromCheckPoint = std::string("c.chk"); }, "Solve_Options",
         "(none)"},
        {"intervals without checkpoints",
         [](Settings& s) {
             s.checkPointIterationInterval = 10;
             s.checkPointElapsedTimeInterval = 60;
         },
         "Solve_Options", "(none)"},
        {"checkpoints",
         [](Settings& s) {
             s.numberOfCheckPoints = 2;
             s.checkPointIterationInterval = 10;
             s.checkPointCompress = false;
         },
         "Solve_Options", "-numberOfCheckPoints\n2\n-checkPointIterationInterval\n10\n-noCheckPointCompress"},
        {"calculated values only", [](Settings& s) { s.storedDataType = CFDSolveJob::StoredDataType::Calculated; },
         "Solve_Options", "-storedData\nCalculated"},
        {"a start from a folder", [](Settings& s) { s.initFromDirectory = "/data/earlier"; }, "Initialize_From_File",
         "/data/earlier"},
        {"the user's copy",
         [](Settings& s) {
             s.queueOptionValues = {{EntityModel::AttributePath("Copy to Server"), "Yes"}};
             s.copyToServer = false;
         },
         "Copy_to_Server", "Yes"},
    };
    for (const Case& each : cases) {
        Settings settings;
        each.set(settings);
        EXPECT_EQ(field(xml(settings), each.tag), each.expected) << each.what;
    }

    // What the queue cannot carry is refused, not dropped.
    Settings settings;
    settings.environmentVariables = {{"B", "2"}, {"A", "1"}};
    HPCServices::HPCJobTask task(changes, file, nullptr, [] {});
    task.setSettings(settings);
    EXPECT_EQ(task.environmentText().toStdString(), "A=1\nB=2");
    EXPECT_THAT([&] { xml(settings); },
                testing::ThrowsMessage<std::runtime_error>("The queue passes no environment variables to the solve"));

    // So is a task option that the queue gives no meaning to; the usual ones pass.
    const std::pair<std::function<void(HPCServices::HPCJobTask&)>, const char*> options[] = {
        {[](HPCServices::HPCJobTask& t) { t.setFileSentOptimization(1); },
         "The queue sends a model whole and has no file-sent optimisation"},
        {[](HPCServices::HPCJobTask& t) { t.setClientSwitches(false, true); },
         "The queue takes a submission only with both client switches on"},
        {[](HPCServices::HPCJobTask& t) { t.setClientSwitches(true, false); },
         "The queue takes a submission only with both client switches on"},
        {[](HPCServices::HPCJobTask& t) { t.setClientSwitches(true, true); }, nullptr},
    };
    for (const auto& [set, refusal] : options) {
        HPCServices::HPCJobTask optioned(changes, file, nullptr, [] {});
        set(optioned);
        HPCServices::JobSolveSubmitClient client(changes, file);
        if (refusal)
            EXPECT_THAT([&] { optioned.configureSubmitClient(client); },
                        testing::ThrowsMessage<std::runtime_error>(refusal));
        else
            EXPECT_NO_THROW(optioned.configureSubmitClient(client));
    }
}

} // namespace
