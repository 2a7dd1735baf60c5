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
    EntityModel::ModelFile model = EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file);
    EntityModel::ChangeManager changes(EntityModel::modelDataFactory(), *model.root, file);

    HPCServices::ConnectionId id;
    id.host = "127.0.0.1";
    id.port = port;
    HPCServices::QueueConnection connection(id);
    ASSERT_TRUE(connection.connectToServer());
    HPCServices::HPCJobTask task(changes, file, &connection, [] {});
    HPCServices::HPCJobSettings settings;
    settings.manualSubmission = true;
    settings.copyToServer = false;
    task.setSettings(settings);
    EXPECT_TRUE(task.run(HPCServices::HPCJobTask::Retrieve | HPCServices::HPCJobTask::Remove, 60000));
    const std::string job = task.jobId().toStdString();
    ASSERT_FALSE(job.empty());
    std::string found = connection.findJob(task.jobId());
    EXPECT_THAT(found, HasSubstr("<Manual_Submit>Yes</Manual_Submit>"));
    EXPECT_THAT(found, Not(HasSubstr("<State>Running")));

    settings.queueOptionValues.push_back({EntityModel::AttributePath("Priority"), "High"});
    task.setSettings(settings);
    EXPECT_TRUE(task.modifyJob());
    EXPECT_THAT(connection.findJob(task.jobId()), HasSubstr("<Priority>High</Priority>"));

    connection.submitManualJob(task.jobId());
    EXPECT_TRUE(task.waitForJobFinished(120000));
    EXPECT_EQ(task.jobState(), HPCServices::JobState::Finished);

    // A continuation replaces the job that it continues, and is solved in its turn.
    const QString first = task.jobId();
    settings.manualSubmission = false;
    task.setSettings(settings);
    EXPECT_TRUE(task.continueJob());
    EXPECT_NE(task.jobId(), first);
    EXPECT_TRUE(task.waitForJobFinished(120000));
    EXPECT_EQ(task.jobState(), HPCServices::JobState::Finished);
    EXPECT_THAT(connection.findJob(first), Not(HasSubstr("<JobId>" + first.toStdString() + "<")));
    EXPECT_EQ(stop(), 0);
}

} // namespace
