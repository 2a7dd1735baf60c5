#include "QueueService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace {

using namespace Support;

using Commands = QueueService;

TEST_F(Commands, ClientsLockChangeSubmitAskAndClearJobs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "The second client is the account nobody, whose socket only root makes here";
    start();
    // Bob queues the archive too: it and its folder are shared with every account.
    const std::string archive = makeArchive("duct");
    ASSERT_EQ(chmod(work.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(archive.c_str(), 0666), 0);
    const ProcessResult result = python({"commands", archive});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const std::size_t end = result.output.find_last_not_of('\n');
    const QJsonObject seen =
        QJsonDocument::fromJson(QByteArray::fromStdString(result.output.substr(result.output.rfind('\n', end) + 1)))
            .object();
    const auto text = [&](const char* key) {
        const QJsonValue value = seen[key];
        return value.isString()  ? value.toString().toStdString()
               : value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString()
                                 : std::to_string(value.toInt());
    };
    EXPECT_EQ(text("same again"), "JobNotAdded");
    EXPECT_EQ(text("same again why"), "[\"A Solver job with the same fileName and versionFolder already exists (" +
                                          archive + "). See Job " + text("first job") + ".\"]");
    EXPECT_EQ(text("bob locks"), "0"); // not his
    EXPECT_EQ(text("ann locks"), "1");
    EXPECT_EQ(text("ann locks again"), "1"); // her own lock
    EXPECT_EQ(text("ann holds"), "1");
    EXPECT_EQ(text("lock info"), "queue-test\ndesk7\nroot"); // the account, not the hello's "ann"
    EXPECT_EQ(text("lock info to bob"), "");                 // who holds it is told as the job's record tells it
    EXPECT_EQ(text("unknown lock info"), "");
    EXPECT_EQ(text("bob unlocks"), "0"); // ann holds it
    EXPECT_EQ(text("bob breaks"), "0");  // neither owner nor administrator
    EXPECT_EQ(text("ann breaks"), "1");
    EXPECT_EQ(text("locked after break"), "0");
    EXPECT_EQ(text("modified"), R"(["JobModified",true])");
    EXPECT_EQ(text("has job"), "1:root@desk7\n");
    EXPECT_EQ(text("has job, three fields"), "-1");
    EXPECT_EQ(text("result size"), "1\n" + std::to_string(std::filesystem::file_size(archive)));
    EXPECT_EQ(text("limit"), "0");
    EXPECT_EQ(text("limit told to bob"), "0");
    EXPECT_EQ(text("submitted"), "JobSubmitted");
    EXPECT_EQ(text("submitted twice"), "JobNotSubmitted");
    EXPECT_EQ(text("configured"), "JobConfigured");
    EXPECT_EQ(text("refused copy gone"), R"(["2","2"])");
    EXPECT_EQ(text("removed"), "1");
    EXPECT_EQ(text("bob sees it"), "1");
    EXPECT_EQ(text("left"), R"(["3"])"); // id 2 went to the refused copy
    EXPECT_TRUE(seen["owner"].toBool());
    EXPECT_EQ(text("after a misspelt name"), "A_isAdmin");
    EXPECT_EQ(text("bob clears"), R"(["Error:","Refused: \"ClearQueue\" is not for a caller who is local account"])");
    EXPECT_EQ(text("left after bob clears"), R"(["3"])");
    EXPECT_EQ(text("cleared"), "3");
    EXPECT_EQ(text("left after ann clears"), "[]");
    EXPECT_THAT(service->output(), testing::HasSubstr("Clearing all jobs by root@desk7"));
    EXPECT_THAT(service->output(), testing::HasSubstr("Finished Clearing all jobs by root@desk7"));
    EXPECT_EQ(stop(), 0);
}

} // namespace
