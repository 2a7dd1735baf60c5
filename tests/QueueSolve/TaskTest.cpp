#include "HPCClient/HPCJobTask.h"
#include "SolverQueue/QueueService.h"

#include <QCoreApplication>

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

    // A continuation replaces the job that it continues, and is solved in its turn.
    settings.manualSubmission = false;
    task.setSettings(settings);
    EXPECT_TRUE(task.continueJob());
    EXPECT_NE(task.jobId(), first);
    EXPECT_EQ(changes->getCurrentVersion().getQueueJob().jobId, task.jobId().toStdString());
    EXPECT_TRUE(task.waitForJobFinished(120000));
    EXPECT_EQ(task.jobState(), HPCServices::JobState::Finished);
    EXPECT_THAT(connection.findJob(first), Not(HasSubstr("<JobId>" + first.toStdString() + "<")));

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

} // namespace
