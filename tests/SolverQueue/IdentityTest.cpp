#include "QueueService.h"
#include "Support/SecondNamespace.h"

#include <QJsonArray>

#include <atomic>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::Not;

std::string compact(const QJsonValue& value)
{
    return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
}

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
    writeSettings("AdministratorGroup=" + admin.group + "\nListenAddresses=127.0.0.1, " + far.nearAddress + "\n");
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
    ASSERT_THAT(otherKey, testing::StartsWith(other.name + ":"));

    // Another account of this computer, whose hello says that it is the owner.
    std::vector<std::string> local{"attempt", "127.0.0.1", owner.name, "-"};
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
    const std::string forged = owner.name + ":" + otherKey.substr(otherKey.find(':') + 1);
    std::string script;
    for (const std::string& key : {std::string("-"), forged, otherKey}) {
        script += "/usr/bin/python3 '" + std::string(QUEUE_TEST_DIR) + "/scenarios.py' " + std::to_string(port) +
                  " attempt " + far.nearAddress + " " + owner.name + " '" + key + "'";
        for (const std::string& request : requests)
            script += " '" + request + "'";
        script += "; ";
    }
    script += "/usr/bin/python3 '" + std::string(QUEUE_TEST_DIR) + "/scenarios.py' " + std::to_string(port) +
              " attempt " + far.nearAddress + " " + owner.name + " '" + ownerKey + "' '" + work.path() +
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
    EXPECT_THAT(service->output(), HasSubstr("Proved by its key: " + other.name + "@desk7 from " + far.farAddress));
    EXPECT_THAT(service->output(), HasSubstr("Proved by its key: " + owner.name + "@desk7 from " + far.farAddress));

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
        pythonAs(owner, {"attempt", "127.0.0.1", owner.name, "-", work.path(), "lockJob:" + jobs["manual"].toString().toStdString(),
                         "modifyJob:" + jobs["manual"].toString().toStdString(),
                         "stopJob:" + jobs["first"].toString().toStdString()}));
    EXPECT_EQ(mine["lockJob"].toInt(), 1);
    EXPECT_EQ(mine["modifyJob"].toString(), "JobModified");
    EXPECT_EQ(mine["stopJob"].toString(), "sent");
    const QJsonObject administered = lastLineJson(
        pythonAs(admin, {"attempt", "127.0.0.1", owner.name, "-", work.path(), "killJob:" + jobs["second"].toString().toStdString(),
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
    EXPECT_THAT(service->output(), HasSubstr("Refused \"stopJob\" to " + other.name + "@desk7 (local account, 127.0.0.1)"));
    EXPECT_EQ(stop(), 0);
}

// A peer from another computer with the owner's key: the queue proves first that it holds the key, and each proof
// answers the one connection that it was made for, so that a proof taken from one proves nothing on another.
TEST_F(Identity, TheQueueProvesItHoldsTheKeyFirstAndAProofAnswersItsOwnConnectionAlone)
{
    SecondNamespace far(work);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    writeSettings("ListenAddresses=127.0.0.1, " + far.nearAddress + "\n");
    start();
    const std::string key = issueKey(&owner);
    const ProcessResult inside = far.runInside(
        {"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py", std::to_string(port), "bound",
         far.nearAddress, key});
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    ASSERT_EQ(inside.exitCode, 0) << inside.output << service->output();
    const QJsonObject seen = lastLineJson(inside);
    EXPECT_TRUE(seen["server proved"].toBool()) << inside.output;
    EXPECT_TRUE(seen["first"].toBool()) << inside.output;
    for (const char* proof : {"replayed", "reflected", "unclaimed"})
        EXPECT_FALSE(seen[proof].toBool()) << proof << " " << inside.output;
    const std::string log = service->output();
    EXPECT_THAT(log, HasSubstr("Proved by its key: " + owner.name + "@"));
    EXPECT_EQ(log.find("Proved by its key"), log.rfind("Proved by its key")) << log;
    EXPECT_EQ(stop(), 0);
}

// A peer of another computer is one caller by its address until it proves an account with its key, and is counted for
// that account from then on: a proof that would take the account beyond its bound closes the connection, and the
// connections that proved leave room at the address.
TEST_F(Identity, ARemotePeerCountsForItsAddressUntilItProvesAnAccountAndForThatAccountThen)
{
    SecondNamespace far(work);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    writeSettings("ListenAddresses=127.0.0.1, " + far.nearAddress + "\nMaxConnectionsPerCaller=4\n");
    start();
    const std::string key = issueKey(&owner);
    const ProcessResult inside = far.runInside({"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py",
                                                std::to_string(port), "recount", far.nearAddress, key});
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    ASSERT_EQ(inside.exitCode, 0) << inside.output << service->output();
    const QJsonObject seen = lastLineJson(inside);
    EXPECT_EQ(seen["plain"].toInt(), 4) << inside.output;
    EXPECT_FALSE(seen["fifth plain"].toBool()) << inside.output;
    EXPECT_EQ(seen["proved"].toInt(), 4) << inside.output;
    EXPECT_FALSE(seen["fifth proved"].toBool()) << inside.output;
    EXPECT_TRUE(seen["plain again"].toBool()) << inside.output;
    EXPECT_THAT(service->output(), HasSubstr("Too many connections from " + far.farAddress));
    EXPECT_EQ(stop(), 0);
}

/// The queue's list and its status show every account each job's id, name, owner and state; where another account's
/// job lies, its version, where it starts, how and when it solves and from which computer it came only the owner and
/// the administrators see, and only they are told that a job solves a model of a path that they name. The store's
/// folder, which the diagnostics name, the status names to the administrators alone.
TEST_F(Identity, AnotherAccountSeesOfAJobItsNameOwnerAndStateButNotWhereItsModelLies)
{
    writeSettings("AdministratorGroup=" + admin.group + "\n");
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
        for (const auto& [field, value] : {std::pair{"Version_Name", "Second layout"},
                                           {"Version_Folder", "x"},
                                           {"Priority", "High"},
                                           {"Job_Hold_Until", "2026-01-01T00:00:00Z"},
                                           {"Manual_Submit", "Yes"},
                                           {"Machine_Name", "desk7"},
                                           {"Operating_System", "Linux"}})
            EXPECT_EQ(record[field].toString().toStdString(), whole ? value : "") << field;
        // The status names the job after its model, without the folder that holds it.
        const std::string status = lastLineJson(seen)["status"].toString().toStdString();
        EXPECT_THAT(status, HasSubstr("Job hidden-model from " + owner.name));
        EXPECT_THAT(status, Not(HasSubstr(work.path())));
        if (account == &admin)
            EXPECT_THAT(status, HasSubstr("Store Location : " + data()));
        else
            EXPECT_THAT(status, testing::AllOf(HasSubstr("Store Location : (shown to administrators)"),
                                               Not(HasSubstr(data()))));
        const std::string has = lastLineJson(seen)["hasJob"].toString().toStdString();
        if (whole)
            EXPECT_THAT(has, HasSubstr(job.toStdString() + ":" + owner.name + "@"));
        else
            EXPECT_EQ(has, "-1");
    }
    EXPECT_EQ(stop(), 0);
}

/// Why a job failed is the first error of its run, which may quote the model's own files: a settings file whose model
/// name holds control characters fails the job with that name in its reason. The owner and the
/// administrators read the reason, its control characters replaced, in the queue's list and in its saved state, which
/// keep being written and served; another account reads no reason.
TEST_F(Identity, AFailedJobsReasonIsToldToItsOwnerAndKeptWithoutControlCharacters)
{
    writeSettings("AdministratorGroup=" + admin.group + "\n");
    start();
    const std::string archive = makeArchive("hostile");
    const ProcessResult made = run({"/usr/bin/python3", "-c",
                                    "import json, sys, zipfile\n"
                                    "entries = {}\n"
                                    "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                    "    entries = {i.filename: z.read(i) for i in z.infolist()}\n"
                                    "model = next(n for n in entries if n.endswith('.modelversion'))\n"
                                    "entries[model[:-len('.modelversion')] + '.settings'] = json.dumps(\n"
                                    "    {'nestrelSettings': 1, 'modelName': 'a/\\x1b[2J\\x07'})\n"
                                    "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                    "    for name, data in entries.items():\n"
                                    "        z.writestr(name, data)\n",
                                    archive});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_EQ(chown(archive.c_str(), owner.uid, owner.gid), 0);
    ASSERT_EQ(chmod(work.path().c_str(), 01777), 0); // a folder that the owner may write to, as /tmp
    const ProcessResult failed = pythonAs(owner, {"shared", archive});
    ASSERT_EQ(failed.exitCode, 0) << failed.output << service->output();
    ASSERT_THAT(failed.output, HasSubstr("[\"Failed\", ")) << failed.output << service->output();
    const QString job = lastLineJson(failed)["job"].toString();

    // As the settings file that the queue reads of the archive for the account says it.
    const std::string named = "a/\xEF\xBF\xBD[2J\xEF\xBF\xBD";
    for (const auto& [account, whole] : {std::pair{&owner, true}, std::pair{&admin, true}, std::pair{&other, false}}) {
        SCOPED_TRACE(account->name);
        const ProcessResult seen = pythonAs(*account, {"shown"});
        ASSERT_EQ(seen.exitCode, 0) << seen.output << service->output();
        const QJsonObject record = lastLineJson(seen)["listed"].toObject()[job].toObject();
        EXPECT_EQ(record["State"].toString(), "Failed") << seen.output << service->output();
        const std::string told = record["LastFatalErrorMessage"].toString().toStdString();
        if (whole)
            EXPECT_THAT(told, testing::AllOf(testing::StartsWith("Failed to read file "), HasSubstr(named),
                                             testing::EndsWith(" is not a plain name.")));
        else
            EXPECT_EQ(told, "") << seen.output;
    }
    const ProcessResult saved = run({"/usr/bin/python3", "-c",
                                     "import sys, xml.etree.ElementTree as tree\n"
                                     "for job in tree.parse(sys.argv[1]).getroot().iter('SolverJobSummary'):\n"
                                     "    print(job.findtext('State'), job.findtext('LastFatalErrorMessage'))\n",
                                     stateFile()});
    EXPECT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_THAT(saved.output, testing::AllOf(testing::StartsWith("Failed Failed to read file "),
                                             testing::EndsWith(".settings: \"" + named + "\" is not a plain name.\n")));
    EXPECT_EQ(stop(), 0);
}

/// Another account that names the model of a job that is not its own, with the job's version, is refused as a second
/// job on the same store only where it may look on the way to the model; where it may not, it is answered as if no job
/// solved it, so that a guess of the path is not confirmed.
TEST_F(Identity, AnotherAccountIsToldOfTheJobOnAModelOnlyWhereItMayLookAtTheModel)
{
    start();
    const std::string closed = work / "closed";
    std::filesystem::create_directories(closed);
    const std::string hidden = closed + "/closed-model.zip";
    std::filesystem::copy_file(makeArchive("closed-model"), hidden);
    const std::string open = makeArchive("open-model");
    for (const std::string& model : {hidden, open})
        std::filesystem::copy_file(model, model + ".start");
    for (const std::string& path : {closed, hidden, hidden + ".start", open, open + ".start"})
        ASSERT_EQ(chown(path.c_str(), owner.uid, owner.gid), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
    ASSERT_EQ(chmod(work.path().c_str(), 01777), 0);
    for (const std::string& model : {hidden, open}) {
        const ProcessResult added = pythonAs(owner, {"unnamed", model});
        ASSERT_EQ(added.exitCode, 0) << added.output << service->output();
        ASSERT_FALSE(lastLineJson(added)["job"].toString().isEmpty()) << added.output;
    }
    const auto tried = [&](const char* copy, const std::string& model) {
        const ProcessResult ran = pythonAs(other, {"try_add", copy, model});
        EXPECT_EQ(ran.exitCode, 0) << ran.output;
        return lastLineJson(ran);
    };
    // Where it may not look: one solved in place is refused for the folder alone, a copy of its own is taken.
    const std::string inPlace = tried("No", hidden)["refused"].toString().toStdString();
    EXPECT_THAT(inPlace, HasSubstr(other.name + " may not open the folder " + closed));
    EXPECT_THAT(inPlace, Not(HasSubstr("already exists")));
    EXPECT_FALSE(tried("Yes", hidden)["added"].toString().isEmpty()) << service->output();
    // Where it may look, the two would share the store beside the model: that is refused as the job's twin.
    EXPECT_THAT(tried("No", open)["refused"].toString().toStdString(), HasSubstr("already exists"));
    EXPECT_EQ(stop(), 0);
}

TEST_F(Identity, OnlyAnAdministratorReadsTheLogAndTheTopologyAndMovesTheReceiveFolder)
{
    writeSettings("AdministratorGroup=" + admin.group + "\n");
    start();
    const std::string elsewhere = work / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    ASSERT_EQ(run({"chown", admin.name, elsewhere}).exitCode, 0);
    const QJsonObject byOther = lastLineJson(pythonAs(other, {"settings", elsewhere}));
    EXPECT_EQ(byOther["log"].toString(), "Error:");
    EXPECT_EQ(byOther["topology"].toString(), "Error:");
    EXPECT_EQ(byOther["location"].toInt(), 0);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(stateFile()); }));
    EXPECT_THAT(readFile(stateFile()), Not(HasSubstr(elsewhere)));

    // Nor to a folder that the administrator may not write, nor make: the queue would write there for it.
    const std::string notItsOwn = work / "not-its-own";
    std::filesystem::create_directories(notItsOwn);
    ASSERT_EQ(chmod(notItsOwn.c_str(), 0755), 0);
    for (const std::string& folder : {notItsOwn, notItsOwn + "/inside"})
        EXPECT_EQ(lastLineJson(pythonAs(admin, {"settings", folder}))["location"].toInt(), 0) << folder;
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(stateFile()); }));
    EXPECT_THAT(readFile(stateFile()), Not(HasSubstr(notItsOwn)));

    const QJsonObject byAdmin = lastLineJson(pythonAs(admin, {"settings", elsewhere}));
    EXPECT_EQ(byAdmin["log"].toString(), "ServerLog");
    EXPECT_EQ(byAdmin["location"].toInt(), 1);
    EXPECT_EQ(stop(), 0);
    EXPECT_THAT(readFile(stateFile()), HasSubstr(elsewhere));
}

// Whether the solve's store of a local model may be used is answered as the requester's rights show it: in a folder
// that the requester may not search, a store that is there and one that is not are told alike; where it may look,
// they are told apart.
TEST_F(Identity, WhetherAStoreIsThereIsToldOnlyWhereTheRequesterMayLook)
{
    start();
    const std::string closed = work / "closed";
    const std::string open = work / "open";
    for (const std::string& folder : {closed + "/hall/v1", open + "/hall/v1"})
        std::filesystem::create_directories(folder);
    ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    ASSERT_EQ(run({"chown", "-R", other.name, open + "/hall"}).exitCode, 0);
    // Each: model and version, and the answer where the store is there and where it is not.
    const std::vector<std::tuple<std::string, std::string, int, int>> cases{
        {closed, "", 0, 0}, {closed, "v1", 0, 0}, {open, "", 1, 1}, {open, "v1", 1, 1}};
    std::vector<std::string> asked;
    for (const auto& [folder, version, there, notThere] : cases)
        for (const std::string model : {"hall.xml", "none.xml"})
            asked.push_back(folder + "/" + model + "|" + version);
    const ProcessResult ran = pythonAs(other, [&] {
        std::vector<std::string> arguments{"access"};
        arguments.insert(arguments.end(), asked.begin(), asked.end());
        return arguments;
    }());
    const QJsonObject answers = lastLineJson(ran);
    for (const auto& [folder, version, there, notThere] : cases) {
        const std::string key = folder + "/hall.xml|" + version;
        EXPECT_EQ(answers[QString::fromStdString(key)].toInt(-1), there) << key << ran.output;
        EXPECT_EQ(answers[QString::fromStdString(folder + "/none.xml|" + version)].toInt(-1), notThere)
            << key << ran.output;
    }
    // Through links of its own into that folder, too: where they lead is walked as the requester.
    for (const std::string name : {"hall", "none"})
        ASSERT_EQ(symlink((closed + "/" + name).c_str(), (open + "/via-" + name).c_str()), 0);
    std::vector<std::string> viaLinks;
    for (const std::string version : {"", "v1"})
        for (const std::string name : {"hall", "none"})
            viaLinks.push_back(open + "/via-" + name + ".xml|" + version);
    std::vector<std::string> arguments{"access"};
    arguments.insert(arguments.end(), viaLinks.begin(), viaLinks.end());
    const ProcessResult linked = pythonAs(other, arguments);
    for (const std::string& key : viaLinks)
        EXPECT_EQ(lastLineJson(linked)[QString::fromStdString(key)].toInt(-1), 0) << key << linked.output;
    // A job on a model in that folder is refused alike, whether the model is there or not.
    writeFile(closed + "/real.zip", "an archive");
    std::vector<std::string> refusals;
    for (const std::string model : {"real.zip", "none.zip"}) {
        const QJsonObject tried = lastLineJson(pythonAs(other, {"try_shared", closed + "/" + model}));
        EXPECT_FALSE(tried["added"].toBool()) << model;
        refusals.push_back(tried["why"].toString().replace(QString::fromStdString(model), "MODEL").toStdString());
    }
    EXPECT_EQ(refusals[0], refusals[1]);
    EXPECT_THAT(refusals[0], HasSubstr(other.name + " may not open the folder " + closed));
    // Where the requester may look but not write, the store that is there is refused.
    ASSERT_EQ(run({"chown", "-R", "root", open + "/hall"}).exitCode, 0);
    EXPECT_EQ(
        lastLineJson(pythonAs(other, {"access", open + "/hall.xml|"}))[QString::fromStdString(open + "/hall.xml|")]
            .toInt(-1),
        0);
    EXPECT_EQ(stop(), 0);
}

// A shared job's rights are the kernel's answer for its requester: an archive in its folder whose bits let every
// account write it but whose access list denies the requester is refused it, as the requester's own programs are; one in a folder whose
// bits deny it but whose access lists grant it is solved.
TEST_F(Identity, ASharedJobTakesTheAccessListsOfItsModelAsTheKernelDoes)
{
    start();
    // In a folder of the requester's own, which it may write.
    std::filesystem::create_directory(work / "own");
    ASSERT_EQ(run({"chown", other.name, work / "own"}).exitCode, 0);
    const std::string denied = work / "own/denied.zip";
    std::filesystem::rename(makeArchive("denied"), denied);
    ASSERT_EQ(chmod(denied.c_str(), 0666), 0);
    const ProcessResult listed = run({"setfacl", "-m", "u:" + other.name + ":---", denied});
    if (listed.exitCode != 0)
        GTEST_SKIP() << "No access lists here: " << listed.output;
    ASSERT_NE(run(other.as({"cat", denied})).exitCode, 0) << "the kernel lets it read the archive";
    const std::string before = run({"sha256sum", denied}).output;
    const QJsonObject refused = lastLineJson(pythonAs(other, {"try_shared", denied}));
    EXPECT_FALSE(refused["added"].toBool());
    EXPECT_THAT(refused["why"].toString().toStdString(), HasSubstr(other.name + " may not read and write " + denied));
    EXPECT_EQ(run({"sha256sum", denied}).output, before);

    const std::string granted = work / "granted";
    std::filesystem::create_directory(granted);
    ASSERT_EQ(chmod(granted.c_str(), 0755), 0);
    std::filesystem::rename(makeArchive("granted"), granted + "/granted.zip");
    ASSERT_EQ(chmod((granted + "/granted.zip").c_str(), 0600), 0);
    ASSERT_EQ(run({"setfacl", "-m", "u:" + other.name + ":rwx", granted}).exitCode, 0);
    ASSERT_EQ(run({"setfacl", "-m", "u:" + other.name + ":rw-", granted + "/granted.zip"}).exitCode, 0);
    const QJsonObject solved = lastLineJson(pythonAs(other, {"try_shared", granted + "/granted.zip"}));
    ASSERT_TRUE(solved["added"].toBool()) << solved["why"].toString().toStdString() << service->output();
    EXPECT_EQ(solved["states"].toArray().last().toArray()[0].toString(), "Finished") << service->output();
    EXPECT_NEAR(riseIn(granted + "/granted.zip"), knownRise, 0.05 * knownRise);
    EXPECT_EQ(stop(), 0);
}

// Another account sends "addJob" frames at its row's limit back to back, each read by the loader for a second or
// more before it fails, or "modifyJob" frames as large, whose job's owner the table asks for: a user's request is
// answered within a second each of 200 times, while the frames go on.
TEST_F(Identity, AnAccountsLargeFramesHoldNoOtherAccountsRequestBack)
{
    start();
    const std::uint32_t largest = 16u << 20; // the rows of addJob and modifyJob
    for (const std::string request : {"addJob", "modifyJob"}) {
        SCOPED_TRACE(request);
        const auto answered = [&] {
            // Each frame's answer is logged: the loader's failure, or the table's refusal of a job that is not its.
            const std::string line =
                request == "addJob" ? "Failed to add job ('vxqother" : "Refused \"modifyJob\" to vxqother";
            std::size_t count = 0;
            for (std::size_t at = 0; (at = service->output().find(line, at)) != std::string::npos; ++at)
                ++count;
            return count;
        };
        const std::size_t before = answered();
        Process flood(other.as({"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py", std::to_string(port),
                                "flood", "600", std::to_string(largest), request}));
        ASSERT_TRUE(waitUntil([&] { return answered() > before; })) << service->output() << flood.output();
        const ProcessResult asked = pythonAs(owner, {"answer_times", "200", "0.05"});
        const std::size_t floods = answered() - before;
        flood.signal(SIGTERM);
        flood.wait();
        const QJsonArray times = lastLineJson(asked)["times"].toArray();
        ASSERT_EQ(times.size(), 200) << asked.output;
        double worst = 0;
        for (const QJsonValue& each : times)
            worst = std::max(worst, each.toDouble());
        EXPECT_LT(worst, 1.0) << asked.output;
        // The frames went on meanwhile: two answered within the tries, so at least one was read whole among them
        // (the 200 tries take ten seconds and more; a frame of addJob takes the loader a second and more, longer in
        // the sanitizers' build).
        EXPECT_GE(floods, 2u) << service->output();
    }
    EXPECT_EQ(stop(), 0);
}

// Job XML whose cost is out of proportion to its size, from another account: a frame of the queue's own thread (64 KiB)
// with one element of five thousand attributes, 32 of them at a time; one of a mebibyte with 87,000 attributes,
// which the loader would read; one of 16 MiB with four million empty elements. Each is refused by its shape at once,
// the queue stays small, and the owner is answered within a second throughout.
TEST_F(Identity, JobXmlOfTooManyAttributesOrElementsIsRefusedAtOnceAndHoldsNoOtherAccountBack)
{
    start();
    const std::vector<std::tuple<std::string, std::uint32_t, std::string, std::string>> floods{
        {"attributes", 64u << 10, "32", "attributes"},
        {"attributes", 1u << 20, "1", "attributes"},
        {"empty", 16u << 20, "1", "elements, too many for its size"}};
    for (const auto& [shape, largest, depth, why] : floods) {
        SCOPED_TRACE(shape + " " + std::to_string(largest));
        Process flood(other.as({"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py", std::to_string(port),
                                "flood", "12", std::to_string(largest), "addJob", shape, depth}));
        // Answered by the flood itself: the log's lines of its refusals end with the account's share of the log.
        ASSERT_TRUE(waitUntil([&] { return flood.output().find("first answered") != std::string::npos; }))
            << service->output().substr(0, 4000) << flood.output();
        const ProcessResult asked = pythonAs(owner, {"answer_times", "40", "0.1"});
        const QJsonArray times = lastLineJson(asked)["times"].toArray();
        ASSERT_EQ(times.size(), 40) << asked.output;
        double worst = 0;
        for (const QJsonValue& each : times)
            worst = std::max(worst, each.toDouble());
        EXPECT_LT(worst, 1.0) << asked.output;
        const ProcessResult flooded = flood.wait();
        const QJsonObject seen = lastLineJson(flooded);
        EXPECT_THAT(seen["why"].toString().toStdString(), HasSubstr(why)) << flooded.output;
        // Each frame is answered in moments: the parser's own reading of 87,000 attributes took ten seconds.
        EXPECT_GE(seen["sent"].toInt(), 12) << flooded.output;
    }
    if (Support::measuresResources) {
        EXPECT_LT(service->peakResidentMiB(), 150.0);
    }
    EXPECT_EQ(stop(), 0);
}

// A name that another account sends, of megabytes, goes into no line of the log whole: the queue's log, as it writes
// it and as it keeps it, holds lines of a few kilobytes.
TEST_F(Identity, ALongNameThatAPeerSendsIsCutInTheLog)
{
    start();
    const QJsonObject answer = lastLineJson(pythonAs(other, {"long_name", std::to_string(4 << 20)}));
    EXPECT_EQ(answer["answer"].toString(), "JobNotAdded");
    EXPECT_THAT(service->output(), HasSubstr("characters more)"));
    std::istringstream log(service->output());
    for (std::string line; std::getline(log, line);)
        EXPECT_LT(line.size(), 20000u) << line.substr(0, 200);
    EXPECT_EQ(stop(), 0);
}

TEST_F(Identity, ClientsThatCloseAtOnceWhileTheQueueIsBusyAreNamedNoOneElse)
{
    // The queue is stopped for most of each moment, so that each client has closed its socket before its connection
    // is accepted: the kernel's entry for it is then time-wait (uid 0) or an orphan, which names no one. (Its thread
    // is no longer kept busy by another client's large frames, which it reads apart.)
    writeSettings("", 69);
    start();
    std::atomic<bool> racing = true;
    std::thread pauses([&] {
        while (racing) {
            service->signal(SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            service->signal(SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const ProcessResult raced = pythonAs(other, {"race", "200"});
    racing = false;
    pauses.join();
    ASSERT_EQ(raced.exitCode, 0) << raced.output;
    const std::string output = service->output();
    EXPECT_THAT(output, Not(HasSubstr("Maximum Concurrent Jobs Changed to 13")));
    // The race was run: clients that had gone before they were accepted were refused; any other was taken for its
    // own account.
    EXPECT_THAT(output, HasSubstr("because The account of this connection cannot be known"));
    const std::regex named("Connected: ([^@ ]*)@race");
    for (auto found = std::sregex_iterator(output.begin(), output.end(), named); found != std::sregex_iterator();
         ++found)
        EXPECT_EQ((*found)[1], other.name);
    EXPECT_EQ(stop(), 0);
}

// A client that only checks whether the queue listens connects and closes at once, before the queue can tell its
// account: it is let go without a warning in the log, which is kept for peers that asked something.
TEST_F(Identity, ClientsThatCloseWithoutSendingAnythingAreLeftOutOfTheLogsWarning)
{
    writeSettings("", 69);
    start();
    std::atomic<bool> racing = true;
    std::thread pauses([&] {
        while (racing) {
            service->signal(SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            service->signal(SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const ProcessResult knocked = pythonAs(other, {"knock", "200"});
    racing = false;
    pauses.join();
    ASSERT_EQ(knocked.exitCode, 0) << knocked.output;
    EXPECT_THAT(service->output(), Not(HasSubstr("Refused"))) << service->output();
    EXPECT_EQ(stop(), 0);
}

/// What the queue keeps is bounded for each account and over all: an account at its bound is told why its next job is
/// not taken, and another account's jobs are, until the queue holds its most; answered within a second throughout.
TEST_F(Identity, AnAccountKeepsABoundedNumberOfJobsAndAnotherAccountsAreTakenUntilTheQueueIsFull)
{
    writeSettings("MaxJobs=8\nMaxJobsPerAccount=5\n");
    start();
    // Each account's models in a folder of its own, as a user's are: a job on another's model would be its twin.
    const std::string archive = makeArchive("fill");
    const auto models = [&](const TestAccount& account) {
        const std::string folder = work / account.name;
        std::filesystem::create_directories(folder);
        for (int n = 0; n < 7; ++n)
            std::filesystem::copy_file(archive, folder + "/fill-" + std::to_string(n) + ".zip");
        EXPECT_EQ(run({"chown", "-R", account.name, folder}).exitCode, 0);
        return folder;
    };
    const QJsonObject owners = lastLineJson(pythonAs(owner, {"fill", "7", models(owner)}));
    EXPECT_EQ(owners["added"].toInt(), 5) << service->output();
    EXPECT_EQ(owners["refusal"].toString().toStdString(),
              "The account " + owner.name + " keeps 5 jobs in the queue, the most that one account may "
              "(MaxJobsPerAccount): remove some of its jobs first") << service->output();
    const QJsonObject others = lastLineJson(pythonAs(other, {"fill", "7", models(other)}));
    EXPECT_EQ(others["added"].toInt(), 3) << service->output();
    EXPECT_EQ(others["refusal"].toString().toStdString(),
              "The queue keeps 8 jobs, the most that it may (MaxJobs): remove some of them first");
    EXPECT_LT(others["slowest"].toDouble(), 1.0 * sanitizerSlowdown);
    EXPECT_THAT(service->output(), HasSubstr("Failed to add job ('" + owner.name + "@"));
    EXPECT_EQ(stop(), 0);
}

/// The store's disk is shared by every account's copied models: an account at its share is told why its next archive
/// is not taken while another account's is, and no archive may leave less of the disk free than the reserve.
TEST_F(Identity, AnAccountKeepsABoundedShareOfTheStoreAndEveryUploadLeavesTheDisksReserve)
{
    writeSettings("MaxStoreMiBPerAccount=1\n");
    start();
    const std::string blob = work / "blob.zip";
    writeFile(blob, std::string(600 << 10, 'x'));
    const QJsonObject owners = lastLineJson(pythonAs(owner, {"store_share", blob, "3"}));
    const std::string full = "The account " + owner.name +
                             " keeps 0.6 MiB of copied models in the queue's store, and 0.6 MiB more would pass the "
                             "1.0 MiB that one account may keep there (MaxStoreMiBPerAccount): remove some of its jobs "
                             "first";
    EXPECT_EQ(compact(owners["told"]),
              compact(QJsonArray({"sent", QString::fromStdString(full), QString::fromStdString(full)})))
        << service->output();
    EXPECT_LT(owners["slowest"].toDouble(), 1.0 * sanitizerSlowdown);
    const QJsonObject others = lastLineJson(pythonAs(other, {"store_share", blob, "1"}));
    EXPECT_EQ(compact(others["told"]), R"(["sent"])") << service->output();
    // The settings are read at each upload: a reserve larger than any disk leaves no room for anyone.
    writeSettings("StoreFreeSpaceReserveMiB=2000000000\n");
    const QJsonObject reserved = lastLineJson(pythonAs(other, {"store_share", blob, "1", "1"}));
    EXPECT_THAT(compact(reserved["told"]),
                HasSubstr("The queue's store keeps 2000000000.0 MiB of its disk free (StoreFreeSpaceReserveMiB): "))
        << service->output();
    EXPECT_EQ(stop(), 0);
}

} // namespace
