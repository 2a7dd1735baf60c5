#include "QueueService.h"
#include "Support/SecondNamespace.h"

#include <QJsonArray>

#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::Not;

/// The owner's jobs against the real queue (run by root, the queue's own account), tried by another account of this
/// computer, by peers on another computer (a network namespace), by the owner and by an administrator: a member of the
/// group that the settings name.
class Identity : public QueueService {
protected:
    void SetUp() override
    {
        for (const TestAccount* account : {&owner, &other, &admin})
            if (!account->why.empty())
                GTEST_SKIP() << "No second account here: " << account->why;
        // The accounts read the scenarios' archives.
        ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    }

    /// The scenario run as that account.
    ProcessResult pythonAs(const TestAccount& account, const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command{"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py",
                                         std::to_string(port)};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run(account.as(command));
    }

    std::vector<std::string> tries(const QJsonObject& jobs) const
    {
        const auto id = [&](const char* name) { return jobs[name].toString().toStdString(); };
        return {work.path(),
                "stopJob:" + id("first"),
                "killJob:" + id("first"),
                "removeJob:" + id("manual"),
                "modifyJob:" + id("manual"),
                "lockJob:" + id("manual"),
                "retreiveJob:" + id("copied"),
                "submitJob:" + id("manual"),
                "addJob:-"};
    }

    static void expectRefused(const QJsonObject& seen)
    {
        EXPECT_TRUE(seen["connected"].toBool());
        for (const char* request : {"stopJob", "killJob", "removeJob"})
            EXPECT_EQ(seen[request].toString(), "refused") << request;
        EXPECT_EQ(seen["modifyJob"].toString(), "JobNotModified");
        EXPECT_EQ(seen["lockJob"].toInt(), 0);
        EXPECT_EQ(seen["retreiveJob"].toInt(), 0);
        EXPECT_EQ(seen["submitJob"].toString(), "JobNotSubmitted");
    }

    TestAccount owner{"vxqowner"};
    TestAccount other{"vxqother"};
    TestAccount admin{"vxqadmin", "vxqadmins"};
};

TEST_F(Identity, AnotherAccountAndARemotePeerThatClaimsTheOwnersNameAreRefusedTheOwnerAndAnAdministratorAreNot)
{
    SecondNamespace far(work);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    writeSettings("AdministratorGroup=vxqadmins\nListenAddresses=127.0.0.1, " + far.nearAddress + "\n");
    start();
    // The owner's archives, in a folder that the owner may write to (as /tmp) and the others may read.
    for (const std::string name : {"shared", "first", "second", "copied"}) {
        // The first and the second run until they are stopped.
        const std::string archive = name == "first" || name == "second" ? makeEndlessArchive(name) : makeArchive(name);
        chmod(archive.c_str(), 0644);
        ASSERT_EQ(chown(archive.c_str(), owner.uid, owner.gid), 0);
    }
    ASSERT_EQ(chmod(work.path().c_str(), 01777), 0);

    ASSERT_EQ(lastLineJson(python({"limit", "3"}))["limit"].toInt(), 3);
    const ProcessResult made = pythonAs(owner, {"owned", work.path()});
    ASSERT_EQ(made.exitCode, 0) << made.output << service->output();
    const QJsonObject jobs = lastLineJson(made);
    const std::string otherKey = issueKey(&other);
    const std::string ownerKey = issueKey(&owner);
    ASSERT_THAT(otherKey, testing::StartsWith("vxqother:"));

    // Another account of this computer, whose hello says that it is the owner.
    std::vector<std::string> local{"attempt", "127.0.0.1", "-"};
    const std::vector<std::string> requests = tries(jobs);
    local.insert(local.end(), requests.begin(), requests.end());
    const ProcessResult byOther = pythonAs(other, local);
    ASSERT_EQ(byOther.exitCode, 0) << byOther.output << service->output();
    expectRefused(lastLineJson(byOther));
    // A job of its own on the owner's archive, which it may read but not write.
    EXPECT_EQ(lastLineJson(byOther)["addJob"].toString(), "JobNotAdded");

    // Peers on another computer: one that claims the owner's name with no key (served as no one), one with a key
    // that is not the owner's but names the owner (closed), one that proves its own account, and the owner with its
    // key. They run one after the other in one namespace, each printing a line.
    const std::string forged = "vxqowner:" + otherKey.substr(otherKey.find(':') + 1);
    std::string script;
    for (const std::string& key : {std::string("-"), forged, otherKey}) {
        script += "/usr/bin/python3 '" + std::string(QUEUE_TEST_DIR) + "/scenarios.py' " + std::to_string(port) +
                  " attempt " + far.nearAddress + " '" + key + "'";
        for (const std::string& request : requests)
            script += " '" + request + "'";
        script += "; ";
    }
    script += "/usr/bin/python3 '" + std::string(QUEUE_TEST_DIR) + "/scenarios.py' " + std::to_string(port) +
              " attempt " + far.nearAddress + " '" + ownerKey + "' '" + work.path() +
              "' retreiveJob:" + jobs["copied"].toString().toStdString();
    const ProcessResult remote = far.runInside({"sh", "-c", script});
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    std::vector<QJsonObject> lines;
    for (std::size_t at = 0; (at = remote.output.find('{', at)) != std::string::npos;) {
        const std::size_t end = remote.output.find('\n', at);
        lines.push_back(
            QJsonDocument::fromJson(QByteArray::fromStdString(remote.output.substr(at, end - at))).object());
        at = end;
    }
    ASSERT_EQ(lines.size(), 4u) << remote.output << service->output();
    expectRefused(lines[0]); // unknown
    EXPECT_EQ(lines[0]["addJob"].toString(), "JobNotAdded");
    EXPECT_EQ(lines[2]["addJob"].toString(), "JobNotAdded"); // the same, with its key
    EXPECT_FALSE(lines[1]["connected"].toBool()) << remote.output;
    expectRefused(lines[2]);
    EXPECT_EQ(lines[3]["retreiveJob"].toInt(), 1) << remote.output;
    EXPECT_THAT(service->output(), HasSubstr("Proved by its key: vxqother@desk7 from " + far.farAddress));
    EXPECT_THAT(service->output(), HasSubstr("Proved by its key: vxqowner@desk7 from " + far.farAddress));

    // Nothing changed: the running jobs run, the manual one waits at its priority, unlocked, and the copied one is
    // kept.
    const ProcessResult before = python({"states"});
    ASSERT_EQ(before.exitCode, 0) << before.output;
    const QJsonObject kept = lastLineJson(before);
    const auto state = [&](const QJsonObject& states, const char* job) {
        return states[jobs[job].toString()].toArray()[0].toString().toStdString();
    };
    EXPECT_EQ(state(kept, "first"), "Running");
    EXPECT_EQ(state(kept, "second"), "Running");
    EXPECT_EQ(state(kept, "manual"), "Added");
    EXPECT_EQ(kept[jobs["manual"].toString()].toArray()[1].toString(), "Low");
    EXPECT_EQ(state(kept, "copied"), "Finished");

    // The owner, here and from the other computer with its key, and an administrator.
    const QJsonObject mine = lastLineJson(
        pythonAs(owner, {"attempt", "127.0.0.1", "-", work.path(), "lockJob:" + jobs["manual"].toString().toStdString(),
                         "modifyJob:" + jobs["manual"].toString().toStdString(),
                         "stopJob:" + jobs["first"].toString().toStdString()}));
    EXPECT_EQ(mine["lockJob"].toInt(), 1);
    EXPECT_EQ(mine["modifyJob"].toString(), "JobModified");
    EXPECT_EQ(mine["stopJob"].toString(), "sent");
    const QJsonObject administered = lastLineJson(
        pythonAs(admin, {"attempt", "127.0.0.1", "-", work.path(), "killJob:" + jobs["second"].toString().toStdString(),
                         "removeJob:" + jobs["copied"].toString().toStdString()}));
    EXPECT_EQ(administered["killJob"].toString(), "sent");
    EXPECT_EQ(administered["removeJob"].toString(), "sent");

    const ProcessResult after = python({"states"});
    const QJsonObject ended = lastLineJson(after);
    EXPECT_EQ(ended[jobs["manual"].toString()].toArray()[1].toString(), "Highest") << after.output;
    EXPECT_FALSE(ended.contains(jobs["copied"].toString())) << after.output;
    for (const char* job : {"first", "second"})
        EXPECT_TRUE(state(ended, job) == "Cancelled" || state(ended, job) == "Failed" || state(ended, job) == "Running")
            << job << after.output;
    EXPECT_THAT(service->output(), HasSubstr("Refused \"stopJob\" to vxqother@desk7 (local account, 127.0.0.1)"));
    EXPECT_EQ(stop(), 0);
}

/// The queue's list and its status show every account each job's id, name, owner and state; where another account's
/// job lies, where it starts and how it solves only the owner and the administrators see, and only they are told that
/// a job solves a model of a path that they name.
TEST_F(Identity, AnotherAccountSeesOfAJobItsNameOwnerAndStateButNotWhereItsModelLies)
{
    writeSettings("AdministratorGroup=vxqadmins\n");
    start();
    const std::string archive = makeArchive("hidden-model");
    std::filesystem::copy_file(archive, archive + ".start");
    for (const std::string& file : {archive, archive + ".start"})
        ASSERT_EQ(chown(file.c_str(), owner.uid, owner.gid), 0);
    ASSERT_EQ(chmod(work.path().c_str(), 01777), 0); // a folder that the owner may write to, as /tmp
    const ProcessResult added = pythonAs(owner, {"unnamed", archive});
    ASSERT_EQ(added.exitCode, 0) << added.output << service->output();
    const QString job = lastLineJson(added)["job"].toString();
    ASSERT_FALSE(job.isEmpty()) << added.output;

    for (const auto& [account, whole] : {std::pair{&owner, true}, std::pair{&admin, true}, std::pair{&other, false}}) {
        SCOPED_TRACE(account->name);
        const ProcessResult seen = pythonAs(*account, {"shown", archive});
        ASSERT_EQ(seen.exitCode, 0) << seen.output << service->output();
        const QJsonObject record = lastLineJson(seen)["listed"].toObject()[job].toObject();
        EXPECT_EQ(record["User_Name"].toString().toStdString(), owner.name) << seen.output;
        EXPECT_EQ(record["State"].toString(), "Added") << seen.output;
        EXPECT_EQ(record["Original_File_Name"].toString().toStdString(), whole ? archive : "") << seen.output;
        EXPECT_EQ(record["Remote_File_Name"].toString().toStdString(), whole ? archive : "") << seen.output;
        EXPECT_EQ(record["Initialize_From_File"].toString().toStdString(), whole ? archive + ".start" : "")
            << seen.output;
        EXPECT_EQ(record["Solve_Options"].toString().contains("Iterations"), whole) << seen.output;
        // The status names the job after its model, without the folder that holds it.
        const std::string status = lastLineJson(seen)["status"].toString().toStdString();
        EXPECT_THAT(status, HasSubstr("Job hidden-model from " + owner.name));
        EXPECT_THAT(status, Not(HasSubstr(work.path())));
        const std::string has = lastLineJson(seen)["hasJob"].toString().toStdString();
        if (whole)
            EXPECT_THAT(has, HasSubstr(job.toStdString() + ":" + owner.name + "@"));
        else
            EXPECT_EQ(has, "-1");
    }
    EXPECT_EQ(stop(), 0);
}

TEST_F(Identity, OnlyAnAdministratorReadsTheLogAndTheTopologyAndMovesTheReceiveFolder)
{
    writeSettings("AdministratorGroup=vxqadmins\n");
    start();
    const std::string elsewhere = work / "elsewhere";
    const QJsonObject byOther = lastLineJson(pythonAs(other, {"settings", elsewhere}));
    EXPECT_EQ(byOther["log"].toString(), "Error:");
    EXPECT_EQ(byOther["topology"].toString(), "Error:");
    EXPECT_EQ(byOther["location"].toInt(), 0);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(stateFile()); }));
    EXPECT_THAT(readFile(stateFile()), Not(HasSubstr(elsewhere)));

    const QJsonObject byAdmin = lastLineJson(pythonAs(admin, {"settings", elsewhere}));
    EXPECT_EQ(byAdmin["log"].toString(), "ServerLog");
    EXPECT_EQ(byAdmin["location"].toInt(), 1);
    EXPECT_EQ(stop(), 0);
    EXPECT_THAT(readFile(stateFile()), HasSubstr(elsewhere));
}

TEST_F(Identity, ClientsThatCloseAtOnceWhileTheQueueIsBusyAreNamedNoOneElse)
{
    // The queue's one thread is kept busy, so that each client has closed its socket before its connection is
    // accepted: the kernel's entry for it is then time-wait (uid 0) or an orphan, which names no one.
    writeSettings("", 69);
    start();
    Process busy(
        {"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py", std::to_string(port), "busy", "600"});
    ASSERT_TRUE(waitUntil([&] { return service->output().find("Failed to add job") != std::string::npos; }))
        << service->output();
    const ProcessResult raced = pythonAs(other, {"race", "200"});
    ASSERT_EQ(raced.exitCode, 0) << raced.output;
    busy.signal(SIGTERM);
    busy.wait();
    const std::string output = service->output();
    EXPECT_THAT(output, Not(HasSubstr("Maximum Concurrent Jobs Changed to 13")));
    // The race was run: clients that had gone before they were accepted were refused; any other was taken for its
    // own account.
    EXPECT_THAT(output, HasSubstr("because The account of this connection cannot be known"));
    const std::regex named("Connected: ([^@ ]*)@race");
    for (auto found = std::sregex_iterator(output.begin(), output.end(), named); found != std::sregex_iterator();
         ++found)
        EXPECT_EQ((*found)[1], "vxqother");
    EXPECT_EQ(stop(), 0);
}

} // namespace
