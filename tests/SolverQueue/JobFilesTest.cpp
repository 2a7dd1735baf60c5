#include "QueueService.h"

#include "HPCServices/SettingsFile.h"
#include "SolverQueue/JobFiles.h"
#include "Support/CubeStl.h"
#include "Support/ZoomInRoom.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using namespace Support;
using testing::HasSubstr;

/// The queue run as its own service account, in a group of its own that users give their shared folders to. A victim
/// shares its folder and archive with that group only (0770 and 0660); an attacker, who may not read them, names them
/// to the queue directly, through a link in its own folder, by a solve option, and by a link put in place of its own
/// archive after the job was added. The attacker's own archive, in a folder it shares with the queue, still solves.
class JobFiles : public QueueService {
protected:
    void SetUp() override
    {
        for (const TestAccount* account : {&queueAccount, &victim, &attacker, &squatter})
            if (!account->why.empty())
                GTEST_SKIP() << "No second account here: " << account->why;
        const ::group* shared = getgrnam(queueAccount.group.c_str());
        ASSERT_NE(shared, nullptr);
        group = shared->gr_gid;
        ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
        writeSettings();
        std::filesystem::create_directories(root / "run");
        ASSERT_EQ(run({"chown", "-R", queueAccount.name, root.path()}).exitCode, 0);
        victimArchive = shareAs(victim, "victim", makeArchive("victim"));
        ownArchive = shareAs(attacker, "attacker", makeArchive("own"));
        // Where the hand-shake's socket went without a runtime folder: a temporary folder that every account may
        // write to, as /tmp.
        std::filesystem::create_directories(work / "tmp");
        ASSERT_EQ(chmod((work / "tmp").c_str(), 01777), 0);
    }

    /// The archive moved into a folder of the account's own, which it shares with the queue's group.
    std::string shareAs(const TestAccount& account, const std::string& folder, const std::string& archive) const
    {
        const std::string into = work / folder;
        std::filesystem::create_directories(into);
        const std::string moved = into + "/" + std::filesystem::path(archive).filename().string();
        std::filesystem::rename(archive, moved);
        EXPECT_EQ(run({"chown", "-R", account.name + ":" + std::to_string(group), into}).exitCode, 0);
        EXPECT_EQ(chmod(into.c_str(), 0770), 0);
        EXPECT_EQ(chmod(moved.c_str(), 0660), 0);
        return moved;
    }

    static std::string sha256(const std::string& file)
    {
        const std::string line = run({"sha256sum", file}).output;
        return line.substr(0, line.find(' '));
    }

    QJsonObject tryShared(const std::vector<std::string>& arguments, const char* scenario = "try_shared") const
    {
        return scenarioAs(attacker, scenario, arguments);
    }

    QJsonObject scenarioAs(const TestAccount& account, const char* scenario,
                           const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command{"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py",
                                         std::to_string(port), scenario};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ProcessResult result = run(account.as(command));
        EXPECT_EQ(result.exitCode, 0) << result.output << service_output();
        return lastLineJson(result);
    }

    std::string service_output() const { return service ? service->output() : std::string(); }

    std::string cacheOf(const QJsonObject& seen) const
    {
        const std::string path = cacheFolder() + "/" + seen["job"].toString().toStdString() + ".cfdprogress";
        return std::filesystem::exists(path) ? readFile(path) : std::string();
    }

    std::string runOf(const QJsonObject& seen) const
    {
        return data() + "/Orvix/SolverServer/20230101/Runs/" + seen["job"].toString().toStdString();
    }

    /// The heated duct with more in its room and in the project, exported and unpacked as a model version into a
    /// folder `name` of the attacker's, shared with the queue's group.
    HPCServices::ExportedModelVersionFile sharedVersion(const std::string& name, const std::string& inRoom,
                                                        const std::string& inProject, bool endless = false) const
    {
        std::string xml = readFile(sourcePath("examples/heated-duct.xml"));
        xml.insert(xml.find("</Room>"), inRoom);
        xml.insert(xml.rfind("</Room_Project>"), inProject);
        if (endless)
            xml = Support::untilStopped(xml, name + "-exchange");
        const std::string archive = makeArchive(name + "-made", xml);
        const std::string folder = work / ("attacker/" + name);
        const HPCServices::ExportedModelVersionFile files =
            HPCServices::ExportedNestrelZipFile(archive).unpackModel(folder);
        std::filesystem::remove(archive);
        EXPECT_EQ(run({"chown", "-R", attacker.name + ":" + std::to_string(group), folder}).exitCode, 0);
        EXPECT_EQ(run({"chmod", "-R", "u=rwX,g=rwX,o=", folder}).exitCode, 0);
        return files;
    }

    static double riseInVersion(const std::string& file)
    {
        const EntityModel::EntityPtr model =
            EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file).root;
        for (const EntityModel::Entity* entity : model->getSubtree())
            if (entity->getName() == "Outlet")
                return entity->number("Simulation Results.Air Temperature") - 18;
        return 0;
    }

    /// A surface of the victim's, which the victim's group (the queue's too) may read and no other account.
    void writeVictimsSurface(const std::string& path)
    {
        writeFile(path, Support::cubeStl(0.2));
        ASSERT_EQ(run({"chown", victim.name + ":" + std::to_string(group), path}).exitCode, 0);
        ASSERT_EQ(chmod(path.c_str(), 0660), 0);
    }

    /// The queue started with `settings` in its settings (a bound lowered).
    void startWith(const std::string& settings)
    {
        writeSettings(settings);
        start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    }

    /// The zoom-in tests' room, solved, as "source.xml" in `folder`.
    static void solvedSource(const std::string& folder)
    {
        writeFile(folder + "/source.xml", ZoomInRoom::modelOf(ZoomInRoom::room, 0.1));
        const ProcessResult solve = run({programPath("Nestrel"), "-model", folder + "/source.xml"});
        ASSERT_EQ(solve.exitCode, 0) << solve.output;
    }

    /// The zoom-in's model, and the settings that make its solve one, in a folder of the requester's.
    static void zoomIn(const std::string& folder, const std::string& source)
    {
        namespace Room = ZoomInRoom;
        writeFile(folder + "/zoom.xml", Room::modelOf(Room::box, 0.1, Room::zoomInOf(Room::box, source)));
        HPCServices::SettingsFile{.solutionType = Ventrix::SolutionType::ZoomIn}.write(folder + "/zoom.settings");
    }

    /// The zoom-in in the new folder `folder`, with a copy of the folder `copied` in it as `as` when given, the
    /// requester's and shared with the queue's group.
    void requestersZoomIn(const std::string& folder, const std::string& source, const std::string& copied = {},
                          const std::string& as = "s") const
    {
        std::filesystem::create_directories(folder);
        zoomIn(folder, source);
        if (!copied.empty())
            std::filesystem::copy(copied, folder + "/" + as, std::filesystem::copy_options::recursive);
        ASSERT_EQ(run({"chown", "-R", attacker.name + ":" + std::to_string(group), folder}).exitCode, 0);
        ASSERT_EQ(run({"chmod", "-R", "u=rwX,g=rwX,o=", folder}).exitCode, 0);
    }

    /// The zoom-in in `folder` tried by the requester, what was seen of it in `seen`: its job is added and ends
    /// "Finished" where it `solves` and "Failed" where not, leaving no folder of its run.
    void tryZoomIn(const std::string& folder, bool solves, QJsonObject& seen) const
    {
        seen = tryShared({folder + "/zoom.xml"});
        ASSERT_TRUE(seen["added"].toBool()) << service_output();
        const std::string ended = seen["states"].toArray().last().toArray()[0].toString().toStdString();
        EXPECT_EQ(ended, solves ? "Finished" : "Failed") << cacheOf(seen);
        EXPECT_FALSE(std::filesystem::exists(runOf(seen)));
    }

    /// `count` empty files, or folders, in the new folder `at`, made by the requester as it would.
    void emptyEntries(const std::string& at, int count, bool folders = false) const
    {
        const ProcessResult made = run(attacker.as(
            {"/usr/bin/python3", "-c",
             "import os, sys\nos.umask(0o022)\nos.makedirs(sys.argv[1])\nfor i in range(int(sys.argv[2])):\n"
             "    p = os.path.join(sys.argv[1], '%05d' % i)\n"
             "    os.mkdir(p) if sys.argv[3] == '1' else os.close(os.open(p, os.O_CREAT | os.O_WRONLY))\n",
             at, std::to_string(count), folders ? "1" : "0"}));
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }

    /// An archive of the heated duct with `count` empty files more.
    std::string padded(const std::string& name, int count) const
    {
        const std::string archive = makeArchive(name);
        const ProcessResult added = run({"/usr/bin/python3", "-c",
                                         "import sys, zipfile\n"
                                         "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                                         "    for i in range(int(sys.argv[2])): z.writestr('pad/%05d' % i, '')\n",
                                         archive, std::to_string(count)});
        EXPECT_EQ(added.exitCode, 0) << added.output;
        return archive;
    }

    /// The queue's runs' folder as a file system of its own of that size, the queue's account's, until it goes.
    struct SmallRuns {
        std::string at, refusal; // why it could not be mounted; empty once it is
        bool owned = false;      // the data folder given to the queue's account
        ~SmallRuns()
        {
            if (refusal.empty())
                ::umount2(at.c_str(), MNT_DETACH);
        }
    };

    /// In place of the runs' folder, or of another folder of the queue's data (`at`); with `files`, as many files and
    /// folders at most.
    std::unique_ptr<SmallRuns> smallRuns(const std::string& size, const std::string& at = {}, int files = 0)
    {
        auto small = std::make_unique<SmallRuns>();
        small->at = at.empty() ? data() + "/Orvix/SolverServer/20230101/Runs" : at;
        std::filesystem::create_directories(small->at);
        small->owned = run({"chown", "-R", queueAccount.name, data()}).exitCode == 0;
        const ProcessResult mounted =
            run({"mount", "-t", "tmpfs", "-o",
                 "size=" + size + (files ? ",nr_inodes=" + std::to_string(files) : std::string()) +
                     ",mode=0700,uid=" + std::to_string(queueAccount.uid),
                 "tmpfs", small->at});
        if (mounted.exitCode != 0)
            small->refusal = mounted.output.empty() ? "exit " + std::to_string(mounted.exitCode) : mounted.output;
        return small;
    }

    /// The requester's own archive shared with the queue whose runs' folder `runs` has not room for its copy: the job
    /// fails at its start saying so, and that "it needs " `needs` and what `free` matches, and leaves nothing in the
    /// folder and the archive as it was.
    void refusedForWantOfRoom(const std::string& runs, const std::string& needs, const std::string& free)
    {
        start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
        const std::string before = sha256(ownArchive);
        const QJsonObject seen = tryShared({ownArchive});
        ASSERT_TRUE(seen["added"].toBool()) << service_output();
        EXPECT_EQ(seen["states"].toArray().last().toArray()[0].toString(), "Failed");
        EXPECT_THAT(cacheOf(seen), HasSubstr("There is no room for the copy of " + ownArchive + " in " + runs + "/" +
                                             seen["job"].toString().toStdString() + ": it needs " + needs));
        EXPECT_THAT(cacheOf(seen), testing::ContainsRegex(free));
        EXPECT_TRUE(std::filesystem::is_empty(runs));
        EXPECT_EQ(sha256(ownArchive), before);
        EXPECT_EQ(stop(), 0);
    }

    static std::string backSlashed(std::string path)
    {
        std::ranges::replace(path, '/', '\\');
        return path;
    }

    static std::set<std::string> namesIn(const std::string& folder)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            names.insert(entry.path().string());
        return names;
    }

    TestAccount queueAccount{"vxqservice", "vxqservices"};
    TestAccount victim{"vxqvictim"};
    TestAccount attacker{"vxqother"};
    TestAccount squatter{"vxqsquatter"};
    gid_t group = 0;
    std::string victimArchive;
    std::string ownArchive;
    std::string victimSum;
};

TEST_F(JobFiles, ASharedJobNamesOnlyWhatItsRequesterMayReadAndWriteAndItsHandShakeCannotBeTakenFirst)
{
    // Without a runtime folder, as a service often runs; a squatter has made the names of the hand-shake's socket
    // that the queue's first jobs would have taken.
    start({}, {"TMPDIR=" + (work / "tmp"), "KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, [&] {
        std::vector<std::string> under{"env", "-u", "XDG_RUNTIME_DIR"};
        const std::vector<std::string> as = queueAccount.as({});
        under.insert(under.end(), as.begin(), as.end());
        return under;
    }());
    for (int job = 0; job < 20; ++job)
        ASSERT_EQ(run(squatter.as({"touch", work / ("tmp/orvix-queue-" + std::to_string(service->id()) + "-" +
                                                    std::to_string(job))}))
                      .exitCode,
                  0);
    // The victim's own job, which another account may not continue (and so take its files).
    const QJsonObject victims = scenarioAs(victim, "try_shared", {victimArchive});
    ASSERT_TRUE(victims["added"].toBool()) << service_output();
    EXPECT_EQ(victims["states"].toArray().last().toArray()[0].toString(), "Finished") << service_output();
    const QJsonObject continued =
        tryShared({victims["job"].toString().toStdString(), victimArchive, victims["version"].toString().toStdString()},
                  "continue_job");
    EXPECT_EQ(continued["answer"].toString(), "JobNotAdded");
    victimSum = sha256(victimArchive);
    const std::set<std::string> victimFiles = namesIn(work / "victim");
    const std::string link = work / "attacker/link.zip";
    ASSERT_EQ(symlink(victimArchive.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), attacker.uid, group), 0);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string why;
    };
    const Case refused[] = {
        {"the victim's archive", {victimArchive}, attacker.name + " may not"},
        {"a link to it", {link}, attacker.name + " may not"},
        {"a solve option", {ownArchive, "-", "-outputModel", work / "victim/out.zip"}, "The solve option -outputModel"},
        {"a program to run", {ownArchive, "-", "-solver=" + (work / "victim/x")}, "The solve option -solver="},
        // How Nestrel runs is the queue's: its processes come from the cores that it grants.
        {"a count of processes", {ownArchive, "-", "-np", "8"}, "The solve option -np"},
        {"MPI for one core", {ownArchive, "-", "-forceMPI"}, "The solve option -forceMPI"},
        {"a count of processes by another name", {ownArchive, "-", "-numberOfCores=8"},
         "The solve option -numberOfCores=8"},
    };
    for (const Case& each : refused) {
        SCOPED_TRACE(each.name);
        const QJsonObject seen = tryShared(each.arguments);
        EXPECT_FALSE(seen["added"].toBool()) << service_output();
        EXPECT_THAT(seen["why"].toString().toStdString(), HasSubstr(each.why));
    }

    // The attacker's own archive solves (and its hand-shake is not stopped by the squatter's names).
    const QJsonObject own = tryShared({ownArchive});
    ASSERT_TRUE(own["added"].toBool()) << service_output();
    const QJsonArray states = own["states"].toArray();
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last().toArray()[0].toString(), "Finished")
        << service_output()
        << (std::filesystem::exists(work / "attacker/own.nestrel.log") ? readFile(work / "attacker/own.nestrel.log")
                                                                       : std::string());
    if (states.last().toArray()[0].toString() == "Finished") {
        EXPECT_NEAR(riseIn(ownArchive), knownRise, 0.05 * knownRise);
    }
    // The solved archive is still the attacker's own, with its rights: the queue's account did not take it over.
    struct stat solved {};
    ASSERT_EQ(stat(ownArchive.c_str(), &solved), 0);
    EXPECT_EQ(solved.st_uid, attacker.uid);
    EXPECT_EQ(solved.st_mode & 07777, 0660u);

    // A job added on the attacker's own archive, which is then replaced by a link to the victim's: its start finds it.
    const std::string swapped = work / "attacker/swapped.zip";
    std::filesystem::copy_file(ownArchive, swapped);
    ASSERT_EQ(chown(swapped.c_str(), attacker.uid, group), 0);
    const QJsonObject late = tryShared({swapped, victimArchive});
    ASSERT_TRUE(late["added"].toBool()) << service_output();
    EXPECT_EQ(late["states"].toArray().last().toArray()[0].toString(), "Failed") << service_output();
    EXPECT_THAT(service_output(), HasSubstr(attacker.name + " may not"));

    // Nothing of the victim's was read into a solve or written.
    EXPECT_EQ(sha256(victimArchive), victimSum);
    EXPECT_EQ(namesIn(work / "victim"), victimFiles);
    EXPECT_EQ(stop(), 0);

    // The state and the jobs' progress caches are the queue's alone.
    std::vector<std::string> open;
    for (const std::string& path : namesIn(data() + "/Orvix")) {
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) && (info.st_mode & 077))
            open.push_back(path);
    }
    EXPECT_THAT(open, testing::IsEmpty());
    EXPECT_TRUE(std::filesystem::exists(cacheFolder() + "/" + late["job"].toString().toStdString() + ".cfdprogress"));
}

/// The requester owns the folder of its shared model and may replace any name in it at any moment, after every check
/// the queue made: here, while the solve runs, each name that the solve writes beside the model (its working folder,
/// the tables' folder, the locks, the packed archive's temporary file, the progress, exit-code and log files, all of
/// them at once, and the archive itself) is replaced again and again by a link to a file or a folder of a third
/// account that the queue's account may write. Nothing of that account's changes, and the solve ends: solved, or
/// failed saying why when the archive is gone.
// The queue's service account may not take another identity, so it cannot ask the kernel what an access list gives
// the requester: an archive that holds one is refused, saying why, whatever the list says; the same archive without it
// is weighed by its bits, which are then all that the kernel weighs.
TEST_F(JobFiles, WithoutTheRightsToAskTheKernelAsTheRequesterAnArchiveWithAnAccessListIsRefused)
{
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    const ProcessResult listed = run({"setfacl", "-m", "u:" + victim.name + ":r--", ownArchive});
    if (listed.exitCode != 0)
        GTEST_SKIP() << "No access lists here: " << listed.output;
    const QJsonObject refused = tryShared({ownArchive});
    EXPECT_FALSE(refused["added"].toBool()) << service_output();
    EXPECT_THAT(refused["why"].toString().toStdString(),
                HasSubstr(ownArchive + " holds an access list, which only the kernel weighs"));
    ASSERT_EQ(run({"setfacl", "-b", ownArchive}).exitCode, 0);
    const QJsonObject solved = tryShared({ownArchive});
    EXPECT_TRUE(solved["added"].toBool()) << solved["why"].toString().toStdString() << service_output();
    EXPECT_EQ(stop(), 0);
}

TEST_F(JobFiles, NamesSwappedForLinksDuringASharedSolveTakeNoWriteOutsideTheRequestersFolder)
{
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    const std::string victimFolder = work / "victim/dir";
    std::filesystem::create_directories(victimFolder);
    writeFile(victimFolder + "/notes.txt", "the victim's own\n");
    ASSERT_EQ(run({"chown", "-R", victim.name + ":" + std::to_string(group), victimFolder}).exitCode, 0);
    ASSERT_EQ(chmod(victimFolder.c_str(), 0770), 0);
    ASSERT_EQ(chmod((victimFolder + "/notes.txt").c_str(), 0660), 0);
    const auto sums = [&] {
        std::map<std::string, std::string> each;
        for (const std::string& path : namesIn(work / "victim"))
            each[path] = std::filesystem::is_regular_file(path) ? sha256(path) : "folder";
        return each;
    };
    const std::map<std::string, std::string> before = sums();

    const std::string archive = work / "attacker/loop.zip";
    const std::string stem = work / "attacker/loop";
    // D for a folder, F for a file.
    const std::string beside[] = {"D:" + stem,
                                  "D:" + stem + ".todelete",
                                  "D:" + stem + "CSVs",
                                  "F:" + stem + "~",
                                  "F:" + archive + "~",
                                  "F:" + archive + ".temp",
                                  "F:" + stem + ".cfdprogress",
                                  "F:" + stem + ".exitCode",
                                  "F:" + stem + ".nestrel.log"};
    std::vector<std::pair<std::string, std::string>> cases; // entries, how the job ends
    std::string all;
    for (const std::string& entry : beside) {
        cases.emplace_back(entry, "Finished");
        all += (all.empty() ? "" : ",") + entry;
    }
    cases.emplace_back(all, "Finished");
    cases.emplace_back("F:" + archive, "Failed");

    for (const auto& [entries, ends] : cases) {
        SCOPED_TRACE(entries);
        // What the last run and its links left.
        for (const auto& entry : std::filesystem::directory_iterator(work / "attacker"))
            if (entry.path().filename().string().starts_with("loop"))
                std::filesystem::remove_all(entry.path());
        std::filesystem::copy_file(ownArchive, archive);
        ASSERT_EQ(chown(archive.c_str(), attacker.uid, group), 0);
        ASSERT_EQ(chmod(archive.c_str(), 0660), 0);
        const QJsonObject seen =
            tryShared({archive, victimArchive, victimFolder, entries, "-CSVProgress"}, "swap_entries");
        EXPECT_TRUE(seen["added"].toBool()) << service_output();
        EXPECT_GT(seen["links"].toInt(), 0);
        const QString ended = seen["states"].toArray().last().toArray()[0].toString();
        EXPECT_EQ(ended, QString::fromStdString(ends));
        EXPECT_EQ(sums(), before);
        if (ended != QString::fromStdString(ends))
            continue;
        if (ended == "Finished") {
            EXPECT_NEAR(riseIn(archive), knownRise, 0.05 * knownRise);
            struct stat solved {};
            ASSERT_EQ(lstat(archive.c_str(), &solved), 0);
            EXPECT_EQ(solved.st_uid, attacker.uid);
        } else {
            EXPECT_THAT(readFile(cacheFolder() + "/" + seen["job"].toString().toStdString() + ".cfdprogress"),
                        HasSubstr("is no longer a plain file"));
        }
    }
    EXPECT_EQ(stop(), 0);
}

/// The start path of a shared job is its requester's to name, and to replace: here, once the start's checks are
/// through, by a link to a solution of another account that the queue's account may read and the requester may not.
/// The run starts from what the requester's folder held when the run began (nothing: it fails saying so), never from
/// the other account's; from a solution of its own it does start. Nor may the path hold a line break.
TEST_F(JobFiles, AStartFolderSwappedForALinkAfterTheChecksIsNotReadForItsRequester)
{
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    const QJsonObject victims = scenarioAs(victim, "try_shared", {victimArchive});
    ASSERT_EQ(victims["states"].toArray().last().toArray()[0].toString(), "Finished") << service_output();
    // The victim's solution: the store in its solved archive, laid out as beside a model (<model>/<version>), shared
    // with the queue's group only.
    const std::string unpacked = work / "victim/earlier";
    HPCServices::ExportedNestrelZipFile(victimArchive).unpackModel(unpacked);
    std::filesystem::path store;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(unpacked))
        if (entry.path().extension() == ".project")
            store = entry.path().parent_path();
    ASSERT_FALSE(store.empty());
    const std::string solution = work / "victim/earlier/victim" / store.filename();
    std::filesystem::create_directories(work / "victim/earlier/victim");
    std::filesystem::rename(store, solution);
    ASSERT_EQ(run({"chown", "-R", victim.name + ":" + std::to_string(group), unpacked}).exitCode, 0);
    ASSERT_EQ(run({"chmod", "-R", "u=rwX,g=rwX,o=", unpacked}).exitCode, 0);

    const std::string archive = work / "attacker/init.zip";
    // A solution is known by its folder's name and that of the folder above.
    const std::string from = work / "attacker/victim" / std::filesystem::path(solution).filename();
    std::filesystem::create_directories(work / "attacker/victim");
    ASSERT_EQ(run({"chown", attacker.name + ":" + std::to_string(group), work / "attacker/victim"}).exitCode, 0);
    const auto prepare = [&](const std::string& startWith) {
        for (const std::string& path : {archive, from, from + ".moved"})
            std::filesystem::remove_all(path);
        std::filesystem::copy_file(ownArchive, archive);
        if (startWith.empty())
            std::filesystem::create_directory(from);
        else
            std::filesystem::copy(startWith, from, std::filesystem::copy_options::recursive);
        ASSERT_EQ(run({"chown", "-R", attacker.name + ":" + std::to_string(group), archive, from}).exitCode, 0);
        ASSERT_EQ(run({"chmod", "-R", "u=rwX,g=rwX,o=", archive, from}).exitCode, 0);
    };
    const auto ended = [](const QJsonObject& seen) {
        return seen["states"].toArray().last().toArray()[0].toString().toStdString();
    };

    prepare({});
    // A line break in the start path would give Nestrel the rest of it as an option of its own: here one that packs
    // the results where the requester names.
    const std::string packed = work / "attacker/packed";
    const std::string twoLines = work.path() + "/attacker/a\n-outputModel\n" + packed;
    std::filesystem::create_directories(twoLines);
    ASSERT_EQ(
        run({"chown", "-R", attacker.name + ":" + std::to_string(group), work / "attacker/a\n-outputModel\n"}).exitCode,
        0);
    ASSERT_EQ(run({"chmod", "-R", "u=rwx,g=rwx,o=", work / "attacker/a\n-outputModel\n"}).exitCode, 0);
    const QJsonObject injected = tryShared({archive, twoLines, "-"}, "swap_start");
    EXPECT_FALSE(injected["added"].toBool());
    EXPECT_THAT(injected["why"].toString().toStdString(), HasSubstr("may not hold a line break"));
    EXPECT_FALSE(std::filesystem::exists(packed + ".zip"));

    const QJsonObject swapped = tryShared({archive, from, solution}, "swap_start");
    ASSERT_TRUE(swapped["added"].toBool()) << service_output();
    EXPECT_EQ(ended(swapped), "Failed");
    EXPECT_THAT(readFile(cacheFolder() + "/" + swapped["job"].toString().toStdString() + ".cfdprogress"),
                HasSubstr("There is no solution to initialise from"));

    prepare(solution); // as root: the attacker's own copy of it
    const QJsonObject own = tryShared({archive, from, "-"}, "swap_start");
    ASSERT_TRUE(own["added"].toBool()) << service_output();
    EXPECT_EQ(ended(own), "Finished") << readFile(cacheFolder() + "/" + own["job"].toString().toStdString() +
                                                  ".cfdprogress");
    EXPECT_EQ(stop(), 0);
}

/// A shared model need not be an archive: an exported model version, with its settings file beside it, is solved in
/// a copy as well, and its results (the model itself and its store beside it) come back into the requester's folder,
/// the model still the requester's own file. What comes back the requester may read, the run's log and progress too,
/// and it may solve the model again, on from that store, as a zoom-in of it reads it.
TEST_F(JobFiles, ASharedModelVersionOfAnotherAccountIsSolvedAndItsResultsComeBack)
{
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    const std::string folder = work / "attacker/version";
    const HPCServices::ExportedModelVersionFile files =
        HPCServices::ExportedNestrelZipFile(ownArchive).unpackModel(folder);
    ASSERT_FALSE(files.settingsFile.empty());
    ASSERT_EQ(run({"chown", "-R", attacker.name + ":" + std::to_string(group), folder}).exitCode, 0);
    ASSERT_EQ(run({"chmod", "-R", "u=rwX,g=rwX,o=", folder}).exitCode, 0);

    const QJsonObject seen = tryShared({files.modelVersionFile});
    ASSERT_TRUE(seen["added"].toBool()) << service_output();
    const std::string cache = cacheFolder() + "/" + seen["job"].toString().toStdString() + ".cfdprogress";
    ASSERT_EQ(seen["states"].toArray().last().toArray()[0].toString(), "Finished") << readFile(cache);
    const EntityModel::EntityPtr model =
        EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(files.modelVersionFile).root;
    double rise = 0;
    for (const EntityModel::Entity* entity : model->getSubtree())
        if (entity->getName() == "Outlet")
            rise = entity->number("Simulation Results.Air Temperature") - 18;
    EXPECT_NEAR(rise, knownRise, 0.05 * knownRise);
    bool stored = false;
    const std::string store = std::filesystem::path(files.modelVersionFile).replace_extension();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(store))
        stored = stored || entry.path().extension() == ".fields";
    EXPECT_TRUE(stored) << store;
    struct stat solved {};
    ASSERT_EQ(lstat(files.modelVersionFile.c_str(), &solved), 0);
    EXPECT_EQ(solved.st_uid, attacker.uid);
    EXPECT_FALSE(
        std::filesystem::exists(data() + "/Orvix/SolverServer/20230101/Runs/" + seen["job"].toString().toStdString()));
    // Read as the requester: the queue made them, under its own private umask.
    const ProcessResult read = run(attacker.as(
        {"sh", "-c", "cat \"$0.nestrel.log\" \"$0.cfdprogress\" > /dev/null && find \"$0\" -type f -exec cat {} + > /dev/null",
         store}));
    EXPECT_EQ(read.exitCode, 0) << read.output;
    const QJsonObject again = tryShared({files.modelVersionFile});
    ASSERT_TRUE(again["added"].toBool()) << service_output();
    EXPECT_EQ(again["states"].toArray().last().toArray()[0].toString().toStdString(), "Finished") << cacheOf(again);
    EXPECT_EQ(stop(), 0);
}

/// Each run of a shared model of another account solves a copy of its own: two jobs of the one model at once would
/// each write back what it made, the last over the other's. The second waits for the first, and solves on from it.
TEST_F(JobFiles, TwoJobsOfOneSharedModelRunOneAfterTheOther)
{
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    ASSERT_EQ(python({"set_max_jobs", "2"}).exitCode, 0) << service_output();
    const QJsonObject seen = tryShared({ownArchive}, "two_at_once");
    ASSERT_TRUE(seen["added"].toBool()) << service_output();
    EXPECT_EQ(seen["ended"].toArray(), QJsonArray({"Finished", "Finished"})) << service_output();
    EXPECT_TRUE(seen["one_after_the_other"].toBool()) << QJsonDocument(seen).toJson().toStdString();
    EXPECT_NEAR(riseIn(ownArchive), knownRise, 0.05 * knownRise);
    EXPECT_EQ(stop(), 0);
}

/// A shared model of another account names files beside itself and elsewhere: its solid's surface, the library and
/// the folder of a solver exchange, the grid rules of its settings file. Those beside the model come into the copy
/// that is solved, as the requester may read them, wherever its names climb; a full path, a file that the requester may
/// not read (here through a link to the victim's), a pipe or a folder where a file is named, a library to run and an
/// exchange that waits for another program are refused at the start, saying which and why, and nothing of the copy
/// stays. The files that an exchange only writes come back beside the model.
TEST_F(JobFiles, TheFilesASharedModelNamesComeInAsItsRequesterMayReadThemOrTheStartIsRefused)
{
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    const std::string secret = work / "victim/secret.stl";
    ASSERT_NO_FATAL_FAILURE(writeVictimsSurface(secret));
    const std::string victimSum = sha256(secret);
    const std::string queueOnly = data() + "/Orvix/SolverServer/20230101/queue-only.stl";
    writeFile(queueOnly, Support::cubeStl(0.2));
    ASSERT_EQ(run({"chown", queueAccount.name, queueOnly}).exitCode, 0);
    ASSERT_EQ(chmod(queueOnly.c_str(), 0600), 0);
    const std::string shapes = work / "attacker/shapes";
    std::filesystem::create_directories(shapes + "/adir");
    writeFile(shapes + "/block.stl", Support::cubeStl(0.2));
    ASSERT_EQ(symlink(secret.c_str(), (shapes + "/link.stl").c_str()), 0);
    ASSERT_EQ(mkfifo((shapes + "/pipe.stl").c_str(), 0660), 0);
    ASSERT_EQ(run({"chown", "-hR", attacker.name + ":" + std::to_string(group), shapes}).exitCode, 0);
    ASSERT_EQ(run({"chmod", "-R", "u=rwX,g=rwX,o=", shapes}).exitCode, 0);

    const auto solid = [](const std::string& file) {
        return "<Solid_Obstruction Name=\"Block\" X_Location=\"1.2\" Y_Location=\"0.15\" Z_Location=\"0.15\" "
               "STL_File=\"" +
               file + "\"/>";
    };
    struct Case {
        const char* name;
        std::string inRoom;
        std::string inProject;
        std::string gridRules; ///< put into the settings file
        const char* ends;
        std::string why;
    };
    const Case cases[] = {
        {"a surface beside the model's folder", solid("../shapes/block.stl"), "", "", "Finished", ""},
        {"the victim's surface by its full path", solid(secret), "", "", "Failed", "names a file by a full path"},
        {"a link to it", solid("../shapes/link.stl"), "", "", "Failed", attacker.name + " may not open the folder"},
        // The solve takes a back slash, as a slash, for the end of a folder's name.
        {"the victim's surface by back slashes that climb", solid("..\\..\\victim\\secret.stl"), "", "", "Failed",
         attacker.name + " may not open the folder"},
        {"the victim's surface by a full path of back slashes", solid(backSlashed(secret)), "", "", "Failed",
         "names a file by a full path"},
        // Whether the victim has such a file is not the attacker's to learn.
        {"a file that the victim has not", solid("../../victim/nothing.stl"), "", "", "Failed",
         attacker.name + " may not open the folder " + (work / "victim")},
        {"a pipe", solid("../shapes/pipe.stl"), "", "", "Failed", "is neither a file nor a folder"},
        // Nothing by that name climbs from the model's folder: from the copy it would reach the queue's own.
        {"a name that climbs out of the copy", solid("../../../queue-only.stl"), "", "", "Failed",
         "Critical Model Errors"},
        {"a folder", solid("../shapes/adir"), "", "", "Failed", "is a folder, where a file is named"},
        {"a library to run", "",
         "<Solver_Exchange Name=\"Lib\" Exchange_With=\"Library\" Library_File=\"handler.so\" "
         "Event_Handler=\"onEvent\"/>",
         "", "Failed", "takes one only from the jobs of its own account and of its administrators"},
        // Read all the same, to tell whether the model changed.
        {"a library of an exchange that is off", "",
         "<Solver_Exchange Name=\"Off\" Exchange_With=\"Nothing\" Library_File=\"" + secret + "\"/>", "", "Failed",
         "names a file by a full path"},
        {"an exchange that waits for answers", "",
         "<Solver_Exchange Name=\"Ask\" Exchange_With=\"CSV Files\" Exchange_Directory=\"exchange\"/>", "", "Failed",
         "may only write"},
        {"grid rules of the victim's", "", "", secret, "Failed", "names a file by a full path"},
        {"an exchange that only writes", "",
         "<Solver_Exchange Name=\"Out\" Exchange_With=\"CSV Files\" Wait_For_Answers=\"No\" "
         "Exchange_Directory=\"exchange\"/>",
         "", "Finished", ""},
    };
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const HPCServices::ExportedModelVersionFile files =
            sharedVersion("case" + std::to_string(index++), each.inRoom, each.inProject);
        if (!each.gridRules.empty()) {
            QJsonObject settings =
                QJsonDocument::fromJson(QByteArray::fromStdString(readFile(files.settingsFile))).object();
            settings["gridRulesFile"] = QString::fromStdString(each.gridRules);
            writeFile(files.settingsFile, QJsonDocument(settings).toJson().toStdString());
        }
        const QJsonObject seen = tryShared({files.modelVersionFile});
        ASSERT_TRUE(seen["added"].toBool()) << service_output();
        const std::string ended = seen["states"].toArray().last().toArray()[0].toString().toStdString();
        EXPECT_EQ(ended, each.ends) << cacheOf(seen);
        EXPECT_FALSE(std::filesystem::exists(runOf(seen)));
        if (ended != each.ends)
            continue;
        if (ended == "Finished") {
            EXPECT_NEAR(riseInVersion(files.modelVersionFile), knownRise, 0.05 * knownRise);
        } else {
            EXPECT_THAT(cacheOf(seen), HasSubstr(each.why));
        }
        if (!each.inProject.empty() && std::string_view(each.ends) == "Finished") {
            const std::string exchange = std::filesystem::path(files.modelVersionFile).parent_path() / "exchange";
            ASSERT_TRUE(std::filesystem::is_directory(exchange));
            EXPECT_FALSE(std::filesystem::is_empty(exchange));
        }
    }
    // What an archive's model names leads from the archive's folder.
    const std::pair<std::string, const char*> archives[] = {{"../shapes/block.stl", "Finished"}, {secret, "Failed"}};
    for (const auto& [name, ends] : archives) {
        SCOPED_TRACE(name);
        std::string xml = readFile(sourcePath("examples/heated-duct.xml"));
        xml.insert(xml.find("</Room>"), solid(name));
        const std::string case_ = "case" + std::to_string(index++);
        const std::string archive = shareAs(attacker, "attacker/" + case_, makeArchive(case_, xml));
        const QJsonObject seen = tryShared({archive});
        ASSERT_TRUE(seen["added"].toBool()) << service_output();
        const std::string ended = seen["states"].toArray().last().toArray()[0].toString().toStdString();
        EXPECT_EQ(ended, ends) << cacheOf(seen);
        EXPECT_FALSE(std::filesystem::exists(runOf(seen)));
        if (ended == "Finished")
            EXPECT_NEAR(riseIn(archive), knownRise, 0.05 * knownRise);
        else
            EXPECT_THAT(cacheOf(seen), HasSubstr("names a file by a full path"));
    }
    // Beside the model, and in a folder inside its own.
    for (const std::string name : {"block.stl", "inner/shapes/block.stl"}) {
        SCOPED_TRACE(name);
        const HPCServices::ExportedModelVersionFile files =
            sharedVersion("case" + std::to_string(index++), solid(name), "");
        const std::filesystem::path surface = std::filesystem::path(files.modelVersionFile).parent_path() / name;
        std::filesystem::create_directories(surface.parent_path());
        std::filesystem::copy_file(shapes + "/block.stl", surface);
        ASSERT_EQ(run({"chown", "-R", attacker.name + ":" + std::to_string(group),
                       std::filesystem::path(files.modelVersionFile).parent_path()})
                      .exitCode,
                  0);
        const QJsonObject seen = tryShared({files.modelVersionFile});
        ASSERT_TRUE(seen["added"].toBool()) << service_output();
        EXPECT_EQ(seen["states"].toArray().last().toArray()[0].toString(), "Finished") << cacheOf(seen);
        EXPECT_NEAR(riseInVersion(files.modelVersionFile), knownRise, 0.05 * knownRise);
    }
    // The settings file in an archive names from the working folder that the archive is unpacked into, beside it: so
    // "../rules.csv" is the file beside the archive.
    {
        const HPCServices::ExportedModelVersionFile files = sharedVersion("unpacked", "", "");
        QJsonObject settings =
            QJsonDocument::fromJson(QByteArray::fromStdString(readFile(files.settingsFile))).object();
        settings["gridRulesFile"] = "../rules.csv";
        writeFile(files.settingsFile, QJsonDocument(settings).toJson().toStdString());
        const std::string packed = work / "rules.zip";
        HPCServices::ExportedNestrelZipFile(packed).packModel(std::filesystem::path(files.settingsFile).parent_path());
        const std::string archive = shareAs(attacker, "attacker/rulesbeside", packed);
        const std::string rules = work / "attacker/rulesbeside/rules.csv";
        std::filesystem::copy_file(
            std::filesystem::path(programPath("Nestrel")).parent_path() / "config/GridRules/GridRules.csv", rules);
        ASSERT_EQ(run({"chown", attacker.name + ":" + std::to_string(group), rules}).exitCode, 0);
        const QJsonObject seen = tryShared({archive});
        ASSERT_TRUE(seen["added"].toBool()) << service_output();
        EXPECT_EQ(seen["states"].toArray().last().toArray()[0].toString(), "Finished") << cacheOf(seen);
        EXPECT_NEAR(riseIn(archive), knownRise, 0.05 * knownRise);
    }
    EXPECT_EQ(sha256(secret), victimSum);
    EXPECT_EQ(stop(), 0);
}

/// A zoom-in takes the air on its sides from the results of its source, a solved model that its Solution Control
/// names: the solve reads the source's model file and the store beside it, and both come into the copy as the
/// requester may read them, or the start is refused saying which. Here the source (the zoom-in tests' room, solved)
/// lies in the victim's folder, which the queue's group may read and the requester may not: named from the zoom-in's
/// folder (with slashes or back slashes), by its full path, through a link to its model file, or as a model file of the
/// requester's whose store, or a version folder in it, is a link to the victim's, the job fails at its start naming
/// it, and the zoom-in gets no results. A store is copied as any folder that a job names: one too deep, or too large
/// for the queue's room, is refused too. The requester's own copy of the source, named from the zoom-in's folder (with
/// either slash) or from an archive's, is read, and the zoom-in gives the source's answer.
TEST_F(JobFiles, AZoomInsSourceAndItsStoreAreReadOnlyAsItsRequesterMayReadThem)
{
    namespace Room = Support::ZoomInRoom;
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    // Solved once, then laid out as the victim's and as the requester's own.
    const std::string solved = work / "solved";
    ASSERT_NO_FATAL_FAILURE(solvedSource(solved));
    const auto lay = [&](const TestAccount& owner, const std::string& folder) {
        std::filesystem::copy(solved, folder, std::filesystem::copy_options::recursive);
        EXPECT_EQ(run({"chown", "-R", owner.name + ":" + std::to_string(group), folder}).exitCode, 0);
        EXPECT_EQ(run({"chmod", "-R", "u=rwX,g=rwX,o=", folder}).exitCode, 0);
    };
    const std::string victims = work / "victim/solved", own = work / "attacker/solved";
    lay(victim, victims);
    lay(attacker, own);
    const auto readings = [](const std::string& file) {
        std::map<std::string, std::pair<double, double>> each;
        const EntityModel::EntityPtr model =
            EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file).root;
        for (const EntityModel::Entity* entity : model->getSubtree())
            if (const EntityModel::Attribute* temperature = entity->findAttribute("Simulation Results.Temperature");
                Room::sensors.contains(entity->getName()) && temperature && temperature->isDefined())
                each[entity->getName()] = {entity->number("Simulation Results.Temperature"),
                                           entity->number("Simulation Results.Speed")};
        return each;
    };
    const auto expected = readings(solved + "/source.xml");
    ASSERT_EQ(expected.size(), Room::sensors.size());
    const auto statusOf = [](const std::string& file) {
        return EntityModel::EntityFetcher::getSolutionControl(
                   EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file).root.get())
            ->text("Simulation Results.Solve Status");
    };
    const auto gives = [&](const std::string& file) {
        const auto got = readings(file);
        EXPECT_EQ(got.size(), Room::sensorsIn(Room::box));
        double fastest = 0;
        for (const auto& [name, reading] : expected)
            fastest = std::max(fastest, reading.second);
        for (const auto& [name, reading] : got) {
            SCOPED_TRACE(name);
            EXPECT_NEAR(reading.first, expected.at(name).first, 0.01 * Room::knownRise);
            EXPECT_NEAR(reading.second, expected.at(name).second, 0.01 * fastest);
        }
    };

    struct Case {
        const char* name;
        std::string source;
        std::function<void(const std::string& folder)> prepare;
        std::string why; ///< empty for a zoom-in that solves
    };
    const auto link = [&](const std::string& to, const std::string& at) {
        ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0);
        ASSERT_EQ(lchown(at.c_str(), attacker.uid, group), 0);
    };
    /// The requester's solved source in the folder "s" of `folder`, with the folders `deeper` in its store.
    const auto ownStoreIn = [&](const std::string& folder, const std::string& deeper = "") {
        std::filesystem::copy(own, folder + "/s", std::filesystem::copy_options::recursive);
        if (!deeper.empty())
            std::filesystem::create_directories(folder + "/s/source/Baseline" + deeper);
        ASSERT_EQ(run({"chown", "-R", attacker.name + ":" + std::to_string(group), folder + "/s"}).exitCode, 0);
    };
    const Case cases[] = {
        {"the victim's source from the zoom-in's folder",
         "../../victim/solved/source.xml",
         {},
         attacker.name + " may not open the folder " + (work / "victim")},
        {"the victim's source by its full path",
         victims + "/source.xml",
         {},
         "names a file by a full path (the Source Model of Solution_Control-1, " + victims + "/source.xml)"},
        {"a link to the victim's source", "linked.xml",
         [&](const std::string& folder) { link(victims + "/source.xml", folder + "/linked.xml"); },
         attacker.name + " may not open the folder " + (work / "victim")},
        {"a source of the requester's whose store is a link to the victim's", "mine.xml",
         [&](const std::string& folder) {
             std::filesystem::copy_file(own + "/source.xml", folder + "/mine.xml");
             ASSERT_EQ(chown((folder + "/mine.xml").c_str(), attacker.uid, group), 0);
             link(victims + "/source", folder + "/mine");
         },
         attacker.name + " may not open the folder " + (work / "victim")},
        {"the victim's source named with back slashes",
         "..\\..\\victim\\solved\\source.xml",
         {},
         attacker.name + " may not open the folder " + (work / "victim")},
        // The requester's own source and store, in the folder "s" of the zoom-in's, as the case makes them.
        {"a store of the requester's whose version folder is a link to the victim's", "s/source.xml",
         [&](const std::string& folder) {
             ownStoreIn(folder);
             std::filesystem::remove_all(folder + "/s/source/Baseline");
             link(victims + "/source/Baseline", folder + "/s/source/Baseline");
         },
         "{}/s/source/Baseline is a symbolic link, which the copy for the run does not follow"},
        {"a store deeper than a copy goes", "s/source.xml",
         [&](const std::string& folder) {
             std::string deeper;
             for (int level = 0; level < 40; ++level)
                 deeper += "/d";
             ownStoreIn(folder, deeper);
         },
         "Cannot copy the folder {}/s/source/Baseline/d/d/d"},
        {"a store that holds more than the queue has room for", "s/source.xml",
         [&](const std::string& folder) {
             struct statvfs room {};
             ASSERT_EQ(statvfs(data().c_str(), &room), 0);
             const std::string sparse = folder + "/s/source/Baseline/sparse";
             ownStoreIn(folder);
             writeFile(sparse, "");
             std::filesystem::resize_file(sparse,
                                          std::uintmax_t{room.f_bavail} * room.f_frsize + (std::uintmax_t{1} << 30));
             ASSERT_EQ(chown(sparse.c_str(), attacker.uid, group), 0);
         },
         "There is no room for the files that {}/zoom.xml names in "},
        {"the requester's own source named with back slashes", "..\\solved\\source.xml", {}, ""},
        {"the requester's own source from the zoom-in's folder", "../solved/source.xml", {}, ""},
    };
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string folder = work / ("attacker/zoom" + std::to_string(index++));
        ASSERT_NO_FATAL_FAILURE(requestersZoomIn(folder, each.source));
        if (each.prepare)
            each.prepare(folder);
        QJsonObject seen;
        ASSERT_NO_FATAL_FAILURE(tryZoomIn(folder, each.why.empty(), seen));
        if (each.why.empty()) {
            EXPECT_EQ(statusOf(folder + "/zoom.xml"), "Converged");
            gives(folder + "/zoom.xml");
        } else {
            EXPECT_THAT(cacheOf(seen), HasSubstr(fmt::format(fmt::runtime(each.why), folder)));
            // Refused before anything was solved: nothing of the source reached the zoom-in.
            EXPECT_EQ(statusOf(folder + "/zoom.xml"), "Not Solved");
            EXPECT_TRUE(readings(folder + "/zoom.xml").empty());
            EXPECT_FALSE(std::filesystem::exists(folder + "/zoom"));
        }
    }

    // What an archive's model names leads from the archive's folder, and not from the working folder that it is
    // unpacked into beside it.
    {
        const std::string made = work / "zoomarchive";
        zoomIn(made, "../solved/source.xml");
        const std::string archive = makeArchive("zoomarchive-made", readFile(made + "/zoom.xml"));
        const HPCServices::ExportedModelVersionFile files =
            HPCServices::ExportedNestrelZipFile(archive).unpackModel(made + "/unpacked");
        HPCServices::SettingsFile settings = HPCServices::SettingsFile::read(files.settingsFile);
        settings.solutionType = Ventrix::SolutionType::ZoomIn;
        settings.write(files.settingsFile);
        const std::string packed = work / "zoomarchive.zip";
        HPCServices::ExportedNestrelZipFile(packed).packModel(std::filesystem::path(files.settingsFile).parent_path());
        const std::string shared = shareAs(attacker, "attacker/zoomarchive", packed);
        const QJsonObject seen = tryShared({shared});
        ASSERT_TRUE(seen["added"].toBool()) << service_output();
        EXPECT_EQ(seen["states"].toArray().last().toArray()[0].toString().toStdString(), "Finished") << cacheOf(seen);
        EXPECT_EQ(solveStatusIn(shared), "Converged");
        const Support::TempDir out;
        gives(HPCServices::ExportedNestrelZipFile(shared).unpackModel(out / "m").modelVersionFile);
    }
    EXPECT_EQ(stop(), 0);
}

/// Empty files take no bytes, and so no room that the copy weighs: the files and folders that the queue copies for one
/// job are counted too, over all that it copies (the model's store, what the model names, among them a zoom-in's
/// source and its store, what an archive unpacks into), and a job that would pass their bound is refused before any of
/// it is copied, saying which folder and the bound, and leaving nothing behind. Here the bound is lowered to 1,000 in
/// the queue's settings (the zoom-in's model, settings and source file come before the stores): a store of 1,500 empty files, one of 1,500 empty folders, two stores of 600 files each,
/// archives that unpack into 1,500 files, shared or copied to the queue. A source whose store holds 900 files more is
/// solved, and gives the source's answer. Before, a store of 100,000 empty files held another account's answer 41 s
/// while the queue copied it, and took as many of the disk's files.
TEST_F(JobFiles, TheFilesAndFoldersCopiedForAJobAreCountedOverAllThatItNamesAndBounded)
{
    namespace Room = Support::ZoomInRoom;
    startWith("MaxCopiedEntriesPerJob=1000\n");
    const std::string solved = work / "solved";
    ASSERT_NO_FATAL_FAILURE(solvedSource(solved));
    const std::string bound = "more files and folders than the queue copies for one job";
    const std::string inAll = ": 1000 in all (MaxCopiedEntriesPerJob); nothing of the job is copied or solved";
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> prepare; ///< of the zoom-in's folder, its source in "s"
        std::string why;                                         ///< empty for a zoom-in that solves
    };
    const Case cases[] = {
        {"the model's store of 1,500 empty files",
         [&](const std::string& folder) { emptyEntries(folder + "/zoom/Baseline/pad", 1500); },
         "The store {}/zoom of the model holds " + bound + " with the 2 that it copies before it" + inAll},
        {"the source's store of 1,500 empty folders",
         [&](const std::string& folder) { emptyEntries(folder + "/s/source/Baseline/pad", 1500, true); },
         "{}/s/source holds " + bound + " with the 3 that it copies before it" + inAll},
        {"the model's store and the source's, 600 files each",
         [&](const std::string& folder) {
             emptyEntries(folder + "/zoom/Baseline/pad", 600);
             emptyEntries(folder + "/s/source/Baseline/pad", 600);
         },
         "{}/s/source holds " + bound + " with the 606 that it copies before it" + inAll},
        {"the source's store of 900 empty files", [&](const std::string& folder) {
             emptyEntries(folder + "/s/source/Baseline/pad", 900);
         }, ""},
    };
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string folder = work / ("attacker/many" + std::to_string(index++));
        ASSERT_NO_FATAL_FAILURE(requestersZoomIn(folder, "s/source.xml", solved));
        each.prepare(folder);
        QJsonObject seen;
        ASSERT_NO_FATAL_FAILURE(tryZoomIn(folder, each.why.empty(), seen));
        const EntityModel::EntityPtr zoom =
            EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(folder + "/zoom.xml").root;
        const std::string status = EntityModel::EntityFetcher::getSolutionControl(zoom.get())
                                       ->text("Simulation Results.Solve Status");
        if (each.why.empty()) {
            EXPECT_EQ(status, "Converged");
            const EntityModel::EntityPtr source =
                EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(solved + "/source.xml").root;
            std::map<std::string, double> expected;
            for (const EntityModel::Entity* entity : source->getSubtree())
                if (Room::sensors.contains(entity->getName()))
                    expected[entity->getName()] = entity->number("Simulation Results.Temperature");
            std::size_t read = 0;
            for (const EntityModel::Entity* entity : zoom->getSubtree())
                if (expected.contains(entity->getName())) {
                    ++read;
                    EXPECT_NEAR(entity->number("Simulation Results.Temperature"), expected.at(entity->getName()),
                                0.01 * Room::knownRise)
                        << entity->getName();
                }
            EXPECT_EQ(read, Room::sensorsIn(Room::box));
        } else {
            EXPECT_THAT(cacheOf(seen), HasSubstr(fmt::format(fmt::runtime(each.why), folder)));
            EXPECT_EQ(status, "Not Solved");
            EXPECT_FALSE(std::filesystem::exists(folder + "/zoom/Baseline/zoom.results"));
        }
    }

    // An archive, shared or copied to the queue, whose entries unpack into 1,500 empty files.
    const std::string shared = shareAs(attacker, "attacker/padded", padded("padded", 1500));
    const QJsonObject seen = tryShared({shared});
    ASSERT_TRUE(seen["added"].toBool()) << service_output();
    EXPECT_EQ(seen["states"].toArray().last().toArray()[0].toString(), "Failed") << cacheOf(seen);
    EXPECT_THAT(cacheOf(seen), HasSubstr("What " + shared + " unpacks into holds " + bound +
                                         " with the 1 that it copies before it" + inAll));
    EXPECT_FALSE(std::filesystem::exists(runOf(seen)));
    EXPECT_EQ(solveStatusIn(shared), "Not Solved");
    const std::string out = work / "attacker/out";
    std::filesystem::create_directories(out);
    ASSERT_EQ(run({"chown", attacker.name, out}).exitCode, 0);
    const std::string archive = shareAs(attacker, "attacker/copied", padded("copied", 1500));
    const QJsonObject copied = scenarioAs(attacker, "copied", {archive, out, "copied"});
    EXPECT_EQ(copied["states"].toArray().last().toArray()[0].toString(), "Failed") << cacheOf(copied);
    EXPECT_THAT(cacheOf(copied), HasSubstr(" unpacks into holds " + bound + inAll));
    EXPECT_EQ(stop(), 0);
}

/// The queue's account may read where the requester may not, and the count is made before the copy, which reads as
/// the requester: a folder that the requester may not read is counted as itself, as the copy takes it, and the copy
/// then refuses it, naming it. A zoom-in of the attacker's takes its source from a folder of the victim's that it may
/// read, whose store holds a folder that only the victim and the queue's group may read, of 700 files: with the job's
/// bound at 500, the queue counted them and refused the job "with the N that it copies before it", N telling how many
/// files the victim's folder held; a second file named after it gave the number exactly.
TEST_F(JobFiles, WhatTheRequesterMayNotReadIsNotCountedForItsCopy)
{
    namespace Room = Support::ZoomInRoom;
    startWith("MaxCopiedEntriesPerJob=500\n");
    const std::string shared = work / "vpub";
    std::filesystem::create_directories(shared + "/source/secret");
    writeFile(shared + "/source.xml", Room::modelOf(Room::room, 0.1));
    for (int i = 0; i < 700; ++i)
        writeFile(fmt::format("{}/source/secret/{:03}", shared, i), "");
    ASSERT_EQ(run({"chown", "-R", victim.name + ":" + std::to_string(group), shared}).exitCode, 0);
    ASSERT_EQ(run({"chmod", "-R", "u=rwX,go=rX", shared}).exitCode, 0);
    ASSERT_EQ(run({"chmod", "-R", "u=rwX,g=rX,o=", shared + "/source/secret"}).exitCode, 0);
    const std::string folder = work / "attacker/hidden";
    ASSERT_NO_FATAL_FAILURE(requestersZoomIn(folder, "../../vpub/source.xml"));
    QJsonObject seen;
    ASSERT_NO_FATAL_FAILURE(tryZoomIn(folder, false, seen));
    EXPECT_THAT(cacheOf(seen), testing::Not(HasSubstr("more files and folders")));
    EXPECT_THAT(cacheOf(seen), HasSubstr(" may not read and open the folder " + shared + "/source/secret"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/zoom"));
    EXPECT_EQ(stop(), 0);
}

/// What the copies of one account's jobs keep is bounded too, over all of them: a run whose results cannot be put
/// back keeps its folder, until the job is removed, and an account may keep 200 jobs. Here 1,000 a job and 1,500 an
/// account: a shared model whose store of 900 files the queue cannot write into keeps its run's folder; the account's
/// next job, an archive copied to the queue that unpacks into 900 files, is refused naming what the first keeps and the
/// bound, and solved once the first is removed; another account's, meanwhile, is solved. Before, each was copied
/// whatever the others kept. What a job keeps is what is left on the disk once it has run: the archive's run packs its
/// results and removes what it unpacked, where its 900 files were counted until the job was removed and refused the
/// next; and the queue started again weighs what the jobs that it kept keep, where they counted nothing until they ran
/// again.
TEST_F(JobFiles, TheCopiesThatOneAccountsJobsKeepAreBoundedTogether)
{
    startWith("MaxCopiedEntriesPerJob=1000\nMaxCopiedEntriesPerAccount=1500\n");
    const HPCServices::ExportedModelVersionFile files = sharedVersion("kept", "", "");
    const std::filesystem::path model(files.modelVersionFile);
    // Made by the requester, and no one else's to write.
    ASSERT_NO_FATAL_FAILURE(emptyEntries(model.parent_path() / model.stem() / "pad", 900));
    const QJsonObject kept = tryShared({files.modelVersionFile});
    ASSERT_TRUE(kept["added"].toBool()) << service_output();
    EXPECT_EQ(kept["states"].toArray().last().toArray()[0].toString(), "Failed") << cacheOf(kept);
    EXPECT_THAT(cacheOf(kept), HasSubstr("until the job is removed"));
    ASSERT_TRUE(std::filesystem::exists(runOf(kept)));

    const std::string out = work / "attacker/out";
    std::filesystem::create_directories(out);
    ASSERT_EQ(run({"chown", attacker.name, out}).exitCode, 0);
    const std::string victimOut = work / "victimOut";
    std::filesystem::create_directories(victimOut);
    ASSERT_EQ(run({"chown", victim.name, victimOut}).exitCode, 0);
    const auto copied = [&](const std::string& name, const TestAccount* who = nullptr) {
        const TestAccount& owner = who ? *who : attacker;
        const std::string archive = shareAs(owner, owner.name + "/" + name, padded(name, 900));
        return scenarioAs(owner, "copied", {archive, who ? victimOut : out, name});
    };
    const std::string refused = " holds more files and folders than are left of those that the copies of one "
                                "account's jobs keep together, 1500 (MaxCopiedEntriesPerAccount): its other jobs keep ";
    const QJsonObject first = copied("first");
    EXPECT_EQ(first["states"].toArray().last().toArray()[0].toString(), "Failed") << cacheOf(first);
    EXPECT_THAT(cacheOf(first), HasSubstr(" unpacks into" + refused));
    EXPECT_THAT(cacheOf(first), testing::ContainsRegex("its other jobs keep 9[0-9][0-9], in the folders"));
    // Another account's share is its own.
    const QJsonObject others = copied("others", &victim);
    EXPECT_EQ(others["states"].toArray().last().toArray()[0].toString(), "Finished") << cacheOf(others);
    scenarioAs(attacker, "remove", {kept["job"].toString().toStdString()});
    EXPECT_FALSE(std::filesystem::exists(runOf(kept)));
    const QJsonObject second = copied("second");
    EXPECT_EQ(second["states"].toArray().last().toArray()[0].toString(), "Finished") << cacheOf(second);
    const QJsonObject third = copied("third");
    EXPECT_EQ(third["states"].toArray().last().toArray()[0].toString(), "Finished") << cacheOf(third);

    const auto restarted = [&] {
        EXPECT_EQ(stop(), 0);
        start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    };
    const QJsonObject keptAgain = tryShared({files.modelVersionFile});
    EXPECT_EQ(keptAgain["states"].toArray().last().toArray()[0].toString(), "Failed") << cacheOf(keptAgain);
    ASSERT_TRUE(std::filesystem::exists(runOf(keptAgain)));
    restarted();
    const QJsonObject fourth = copied("fourth");
    EXPECT_EQ(fourth["states"].toArray().last().toArray()[0].toString(), "Failed") << cacheOf(fourth);
    EXPECT_THAT(cacheOf(fourth), HasSubstr(" unpacks into" + refused));
    EXPECT_THAT(cacheOf(fourth), testing::ContainsRegex("its other jobs keep 9[0-9][0-9], in the folders"));
    scenarioAs(attacker, "remove", {keptAgain["job"].toString().toStdString()});
    // What a run of an archive whose solver did not end leaves beside it in the store, "third/" of "third.zip".
    std::string stored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data() + "/Orvix/SolverServerFiles"))
        if (entry.is_regular_file() && entry.path().filename() == "third.zip")
            stored = entry.path().parent_path() / "third";
    ASSERT_FALSE(stored.empty());
    for (int i = 0; i < 900; ++i)
        writeFile(fmt::format("{}/pad/{:03}", stored, i), "");
    ASSERT_EQ(run({"chown", "-R", queueAccount.name, stored}).exitCode, 0);
    restarted();
    const QJsonObject fifth = copied("fifth");
    EXPECT_EQ(fifth["states"].toArray().last().toArray()[0].toString(), "Failed") << cacheOf(fifth);
    EXPECT_THAT(cacheOf(fifth), testing::ContainsRegex("its other jobs keep 9[0-9][0-9], in the folders"));
    std::filesystem::remove_all(stored);
    EXPECT_EQ(stop(), 0);
}

/// The first opening of a file, held in the kernel until it is let go: the opener waits in its open meanwhile (a
/// permission mark of the kernel's file notices, which root may set). So a test knows where a copy is, and that it
/// cannot end, for as long as it likes, without a clock.
class OpeningHeld {
public:
    explicit OpeningHeld(const std::string& file)
        : group_(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE))
    {
        if (group_ < 0 || fanotify_mark(group_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0)
            why = std::strerror(errno);
    }
    ~OpeningHeld()
    {
        letGo();
        if (group_ >= 0)
            ::close(group_);
    }
    OpeningHeld(const OpeningHeld&) = delete;
    OpeningHeld& operator=(const OpeningHeld&) = delete;

    /// Whether the file is being opened, and its opener held: false once `goesOn` is not so before it is, or when no
    /// one came to it for ten minutes, which only a hang takes.
    bool reached(const std::function<bool()>& goesOn)
    {
        pollfd ready{group_, POLLIN, 0};
        int polled = 0;
        for (int second = 0; second < 600 && polled == 0 && goesOn(); ++second)
            polled = ::poll(&ready, 1, 1000);
        fanotify_event_metadata event{};
        if (polled != 1 || ::read(group_, &event, sizeof event) != sizeof event || event.fd < 0)
            return false;
        held_ = event.fd;
        opener = event.pid;
        return true;
    }

    /// The opener's open goes on.
    void letGo()
    {
        if (held_ < 0)
            return;
        const fanotify_response allow{held_, FAN_ALLOW};
        EXPECT_EQ(::write(group_, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
        ::close(held_);
        held_ = -1;
    }

    std::string why; ///< why the opening cannot be held here; empty when it is
    pid_t opener = 0;

private:
    int group_ = -1;
    int held_ = -1;
};

/// The queue copies a shared model of another account off the thread that serves every account: while it copies a
/// store of 20,000 empty files (within every bound) and is held at the last of them, another account asks the number
/// of jobs that may run and is answered, and the copy then ends and the job solves, its store coming back whole.
/// Before, the copy was made on that thread, one fsync for each file: a store of 49,000 empty files held the other
/// account's answer 14.7 s, and the account could hold the queue so, job after job, for as long as it liked.
TEST_F(JobFiles, AnotherAccountIsAnsweredWhileTheCopyOfAJobsSharedModelIsMade)
{
    startWith({});
    const HPCServices::ExportedModelVersionFile files = sharedVersion("large", "", "");
    const std::filesystem::path model(files.modelVersionFile);
    const std::string pad = model.parent_path() / model.stem() / "pad";
    ASSERT_NO_FATAL_FAILURE(emptyEntries(pad, 20000));
    // The results come back into the store, which the queue's group may write.
    const std::string store = model.parent_path() / model.stem();
    ASSERT_EQ(run({"chown", "-R", attacker.name + ":" + std::to_string(group), store}).exitCode, 0);
    ASSERT_EQ(run({"chmod", "-R", "u=rwX,g=rwX,o=", store}).exitCode, 0);
    OpeningHeld last(pad + "/19999");
    if (!last.why.empty())
        GTEST_SKIP() << "The kernel's file notices cannot hold an opening here: " << last.why;
    Process submitted(attacker.as({"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py",
                                   std::to_string(port), "try_shared", files.modelVersionFile}));
    ASSERT_TRUE(last.reached([&] { return !submitted.hasEnded(); })) << submitted.output() << service_output();
    EXPECT_EQ(last.opener, service->id());
    // The copy waits at its last file: it has not ended, nor can it, when the other account is answered.
    const ProcessResult asked = run(victim.as({"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py",
                                               std::to_string(port), "answer_times", "1", "0"}));
    EXPECT_EQ(asked.exitCode, 0) << asked.output;
    EXPECT_EQ(lastLineJson(asked)["times"].toArray().size(), 1) << asked.output;
    // Its copy still lies aside, where nothing is solved, the job's only run folder.
    const std::string runs = data() + "/Orvix/SolverServer/20230101/Runs";
    std::vector<std::string> copying;
    for (const auto& entry : std::filesystem::directory_iterator(runs))
        copying.push_back(entry.path() / "incoming");
    EXPECT_THAT(copying, testing::ElementsAre(testing::Truly(
                             [](const std::string& incoming) { return std::filesystem::is_directory(incoming); })));
    last.letGo();
    const ProcessResult ended = submitted.wait();
    ASSERT_EQ(ended.exitCode, 0) << ended.output << service_output();
    const QJsonObject seen = lastLineJson(ended);
    EXPECT_EQ(seen["states"].toArray().last().toArray()[0].toString(), "Finished") << cacheOf(seen);
    EXPECT_NEAR(riseInVersion(files.modelVersionFile), knownRise, 0.05 * knownRise);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pad), std::filesystem::directory_iterator()), 20000);
    EXPECT_FALSE(std::filesystem::exists(runOf(seen)));
    EXPECT_EQ(stop(), 0);
}

/// A job killed by its owner, or a queue stopped or killed, while the queue copies a shared model for the job's run
/// leaves the model and its store as they were, and no job that runs on a copy cut short. The job killed is cancelled,
/// its copy removed once made, and the model left to the next job. The queue started again tells the job failed, the queue having stopped while it
/// ran: stopped, it waited for the copy that it made (let go just after the stop) and saved the queue; killed, it left
/// what it copied in the run's folder, which the job keeps until it is removed.
TEST_F(JobFiles, AJobOrTheQueueKilledWhileItsModelIsCopiedLeavesTheModelWholeAndNoRunOnAPartOfIt)
{
    startWith({});
    int index = 0;
    for (const int signal : {0, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        const std::string name = signal == 0 ? "cancelled" : signal == SIGTERM ? "stopped" : "killed";
        const HPCServices::ExportedModelVersionFile files = sharedVersion(name, "", "");
        const std::filesystem::path model(files.modelVersionFile);
        const std::string store = model.parent_path() / model.stem();
        ASSERT_NO_FATAL_FAILURE(emptyEntries(store + "/pad", 2000));
        const std::string before = sha256(files.modelVersionFile);
        std::optional<OpeningHeld> last(std::in_place, store + "/pad/01999");
        if (!last->why.empty())
            GTEST_SKIP() << "The kernel's file notices cannot hold an opening here: " << last->why;
        Process submitted(attacker.as({"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py",
                                       std::to_string(port), "try_shared", files.modelVersionFile}));
        ASSERT_TRUE(last->reached([&] { return !submitted.hasEnded(); })) << submitted.output() << service_output();
        const std::string job = std::to_string(++index);
        if (signal == 0) {
            scenarioAs(attacker, "ask", {"killJob", job});
            last->letGo();
            const ProcessResult ended = submitted.wait();
            EXPECT_EQ(lastLineJson(ended)["states"].toArray().last().toArray()[0].toString(), "Cancelled")
                << ended.output;
            EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(runOf(lastLineJson(ended))); }));
            EXPECT_EQ(sha256(files.modelVersionFile), before);
            // The model is solved by no job once its copy is gone: the next job of it runs, where it was refused as
            // being solved by the job killed.
            last.reset();
            const QJsonObject again = tryShared({files.modelVersionFile});
            ++index;
            EXPECT_THAT(cacheOf(again), HasSubstr("Nestrel Completed Successfully."));
            EXPECT_THAT(cacheOf(again), testing::Not(HasSubstr("is being solved by job")));
            continue;
        }
        service->signal(signal);
        last->letGo();
        EXPECT_EQ(service->wait().exitCode, signal == SIGTERM ? 0 : 128 + SIGKILL) << service_output();
        submitted.wait();
        start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
        const ProcessResult listed = python({"states"});
        ASSERT_EQ(listed.exitCode, 0) << listed.output;
        EXPECT_EQ(lastLineJson(listed)[QString::fromStdString(job)].toArray().first().toString(), "Failed")
            << listed.output;
        EXPECT_THAT(cacheOf(QJsonObject{{"job", QString::fromStdString(job)}}),
                    HasSubstr("The queue service stopped while the job ran."));
        EXPECT_EQ(sha256(files.modelVersionFile), before);
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(store + "/pad"), std::filesystem::directory_iterator()),
            2000);
    }
    EXPECT_EQ(stop(), 0);
}

/// The tables of a shared model's run that cannot be put back whole beside the model stay in the run's folder, the
/// only copy of them, and the job says where; the store comes back all the same. Here the model's folder of tables
/// holds a folder that the queue may not empty, so the tables cannot be put in its place. Before, the run's folder
/// went with them, and the job said only that it could not write them.
TEST_F(JobFiles, TablesOfASharedSolveThatCannotBePutBackAreKeptInTheRunsFolder)
{
    startWith({});
    const HPCServices::ExportedModelVersionFile files = sharedVersion("tables", "", "");
    const std::filesystem::path model(files.modelVersionFile);
    const std::string store = model.parent_path() / model.stem();
    std::filesystem::create_directories(store);
    ASSERT_EQ(run({"chown", "-R", attacker.name + ":" + std::to_string(group), store}).exitCode, 0);
    ASSERT_EQ(run({"chmod", "-R", "u=rwX,g=rwX,o=", store}).exitCode, 0);
    const std::string tables = store + "CSVs";
    writeFile(tables + "/locked/old.csv", "the account's own\n");
    ASSERT_EQ(run({"chown", "-R", attacker.name + ":" + std::to_string(group), tables}).exitCode, 0);
    ASSERT_EQ(chmod(tables.c_str(), 0770), 0);
    ASSERT_EQ(chmod((tables + "/locked").c_str(), 0550), 0);
    const QJsonObject seen = tryShared({files.modelVersionFile, "-", "-CSVProgress"});
    EXPECT_EQ(seen["states"].toArray().last().toArray()[0].toString(), "Finished") << cacheOf(seen);
    EXPECT_THAT(cacheOf(seen), HasSubstr("Cannot write the tables " + tables + "; it is kept in " + runOf(seen) +
                                         " until the job is removed"));
    EXPECT_NEAR(riseInVersion(files.modelVersionFile), knownRise, 0.05 * knownRise);
    std::vector<std::string> csvs;
    if (std::filesystem::is_directory(runOf(seen)))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(runOf(seen)))
            if (entry.path().extension() == ".csv")
                csvs.push_back(entry.path());
    EXPECT_FALSE(csvs.empty());
    EXPECT_EQ(readFile(tables + "/locked/old.csv"), "the account's own\n");
    EXPECT_EQ(stop(), 0);
}

/// Jobs of one account that start together are held to the account's bound as jobs that start one after the other
/// are: while the copy of one is made, off the queue's thread, the others wait for it, and all that it may take counts
/// for the account. Here 1,000 a job and 1,500 an account: three shared models of one account, each with a store of
/// 600 empty files and solved until stopped, all start while the first copy is held at its last file; two are copied
/// and run, and the third is refused, naming what the two keep.
TEST_F(JobFiles, JobsOfOneAccountThatStartTogetherAreHeldToItsBoundWhileTheirCopiesAreMade)
{
    startWith("MaxCopiedEntriesPerJob=1000\nMaxCopiedEntriesPerAccount=1500\n");
    ASSERT_EQ(python({"limit", "3"}).exitCode, 0);
    std::vector<std::string> command{"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py",
                                     std::to_string(port), "at_once"};
    std::vector<std::string> stores;
    for (const char* name : {"first", "second", "third"}) {
        const HPCServices::ExportedModelVersionFile files = sharedVersion(name, "", "", true);
        const std::filesystem::path model(files.modelVersionFile);
        stores.push_back(model.parent_path() / model.stem());
        ASSERT_NO_FATAL_FAILURE(emptyEntries(stores.back() + "/pad", 600));
        ASSERT_EQ(run({"chown", "-R", attacker.name + ":" + std::to_string(group), stores.back()}).exitCode, 0);
        ASSERT_EQ(run({"chmod", "-R", "u=rwX,g=rwX,o=", stores.back()}).exitCode, 0);
        command.push_back(files.modelVersionFile);
    }
    OpeningHeld last(stores.front() + "/pad/00599");
    if (!last.why.empty())
        GTEST_SKIP() << "The kernel's file notices cannot hold an opening here: " << last.why;
    Process together(attacker.as(command));
    ASSERT_TRUE(last.reached([&] { return !together.hasEnded(); })) << together.output() << service_output();
    EXPECT_TRUE(together.waitForOutput("starting")) << together.output();
    last.letGo();
    const ProcessResult ended = together.wait();
    ASSERT_EQ(ended.exitCode, 0) << ended.output << service_output();
    const QJsonObject seen = lastLineJson(ended);
    const QJsonArray states = seen["states"].toArray();
    ASSERT_EQ(states.size(), 3) << ended.output;
    for (int index : {0, 1})
        EXPECT_TRUE(states[index].toArray().contains("Running")) << ended.output;
    EXPECT_EQ(states[2].toArray().last().toString(), "Failed") << ended.output;
    const QJsonObject third{{"job", seen["jobs"].toArray()[2]}};
    EXPECT_THAT(cacheOf(third), testing::ContainsRegex("The store " + stores[2] +
                                                       " of the model holds more files and folders than are left of "
                                                       "those that the copies of one account's jobs keep together, "
                                                       "1500 \\(MaxCopiedEntriesPerAccount\\): its other jobs keep "
                                                       "1[0-9]{3},"));
    EXPECT_FALSE(std::filesystem::exists(runOf(third)));
    EXPECT_EQ(stop(), 0);
}

/// The name of a zoom-in's source may hold any character that a name on the disk may, and may be of any length: a
/// source in a folder whose name holds a line end or a tab is copied as it is named and solved, and gives the
/// source's answer; an escape cannot be written in the model's XML, as a character or a reference, and the job fails
/// saying so; a name longer than the system takes for a file (5,000 characters) or for a path is refused saying so,
/// where the job failed with "cannot reach" the file, or at the solve. Nothing of it is solved, and every line of the
/// queue's log stays one line.
TEST_F(JobFiles, AZoomInsSourceWithControlCharactersOrLongerThanTheSystemTakesIsSolvedOrRefusedSayingWhy)
{
    namespace Room = Support::ZoomInRoom;
    writeSettings({}, 255);
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    const std::string solved = work / "solved";
    ASSERT_NO_FATAL_FAILURE(solvedSource(solved));
    const auto temperatures = [](const std::string& file) {
        std::map<std::string, double> each;
        const EntityModel::EntityPtr model =
            EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file).root;
        for (const EntityModel::Entity* entity : model->getSubtree())
            if (const EntityModel::Attribute* temperature = entity->findAttribute("Simulation Results.Temperature");
                Room::sensors.contains(entity->getName()) && temperature && temperature->isDefined())
                each[entity->getName()] = entity->number("Simulation Results.Temperature");
        return each;
    };
    const auto expected = temperatures(solved + "/source.xml");
    std::string deep;
    for (int level = 0; level < 24; ++level)
        deep += std::string(200, 'd') + "/";
    struct Case {
        const char* name;
        std::string source;  ///< as the model's XML holds it
        std::string folder;  ///< of the requester's solved source, beside the zoom-in's; none when empty
        std::string why;     ///< empty for a zoom-in that solves
    };
    const Case cases[] = {
        {"a line end", "s&#10;x/source.xml", "s\nx", ""},
        {"a tab", "s&#9;x/source.xml", "s\tx", ""},
        {"an escape as a reference", "s&#27;x/source.xml", "", "bad XML in <Room_Project>: Invalid character reference"},
        {"an escape", "s\x1bx/source.xml", "", "bad XML in <Room_Project>"},
        {"a name of 5,000 characters", std::string(5000, 's') + ".xml", "",
         "The model names a file by a name that no file can have here (the Source Model of Solution_Control-1, " +
             std::string(256, 's') + "... (4748 characters more)): a name in it is 5004 bytes long, and the system "
             "takes at most 255 for a file or folder"},
        {"a path of 4,800 characters", deep + "source.xml", "",
         "): the path is 4"},
    };
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string folder = work / ("attacker/named" + std::to_string(index++));
        ASSERT_NO_FATAL_FAILURE(
            requestersZoomIn(folder, each.source, each.folder.empty() ? std::string() : solved, each.folder));
        const std::string before = sha256(folder + "/zoom.xml");
        QJsonObject seen;
        ASSERT_NO_FATAL_FAILURE(tryZoomIn(folder, each.why.empty(), seen));
        if (each.why.empty()) {
            const auto got = temperatures(folder + "/zoom.xml");
            EXPECT_EQ(got.size(), Room::sensorsIn(Room::box));
            for (const auto& [name, temperature] : got)
                EXPECT_NEAR(temperature, expected.at(name), 0.01 * Room::knownRise) << name;
        } else {
            EXPECT_THAT(cacheOf(seen), HasSubstr(each.why));
            EXPECT_EQ(sha256(folder + "/zoom.xml"), before);
            EXPECT_FALSE(std::filesystem::exists(folder + "/zoom"));
        }
    }
    EXPECT_EQ(stop(), 0);
    // Each line of the log begins with its time: no text of a job's ends one, or begins one of its own.
    std::istringstream log(service_output());
    int lines = 0;
    for (std::string line; std::getline(log, line); ++lines)
        EXPECT_THAT(line, testing::MatchesRegex("20[0-9][0-9]-[0-9][0-9]-[0-9][0-9]T.*"));
    EXPECT_GT(lines, 50);
}

/// A model file may hold other versions of the model beside the current one, and its settings file chooses the one
/// that is solved: what each of them names comes in, or is refused, as what the current one names.
TEST_F(JobFiles, WhatAnotherVersionInASharedModelFileNamesIsCheckedAsWhatTheCurrentOneNames)
{
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    const std::string secret = work / "victim/secret.stl";
    ASSERT_NO_FATAL_FAILURE(writeVictimsSurface(secret));
    const std::string victimSum = sha256(secret);
    std::string duct = readFile(sourcePath("examples/heated-duct.xml"));
    duct.erase(0, duct.find("<Room_Project"));
    struct Case {
        const char* closing; ///< of the entity that the other version has more in
        std::string more;
        std::string why;
    };
    const Case cases[] = {
        {"</Room>",
         "<Solid_Obstruction Name=\"Block\" X_Location=\"1.2\" Y_Location=\"0.15\" Z_Location=\"0.15\" "
         "STL_File=\"" +
             secret + "\"/>",
         "names a file by a full path"},
        {"</Room_Project>",
         "<Solver_Exchange Name=\"Lib\" Exchange_With=\"Library\" Library_File=\"handler.so\" "
         "Event_Handler=\"onEvent\"/>",
         "takes one only from the jobs of its own account and of its administrators"},
    };
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.more);
        const HPCServices::ExportedModelVersionFile files = sharedVersion("versions" + std::to_string(index++), "", "");
        std::string other = duct;
        other.insert(other.rfind(each.closing), each.more);
        std::string xml = duct;
        xml.insert(xml.rfind("</Room_Project>"), "<Versions><Version label=\"Baseline\"/>"
                                                 "<Version label=\"Other\" parent=\"Baseline\">" +
                                                     other + "</Version></Versions>");
        writeFile(files.modelVersionFile, xml);
        QJsonObject settings =
            QJsonDocument::fromJson(QByteArray::fromStdString(readFile(files.settingsFile))).object();
        settings["versionLabel"] = "Other";
        writeFile(files.settingsFile, QJsonDocument(settings).toJson().toStdString());
        const QJsonObject seen = tryShared({files.modelVersionFile});
        ASSERT_TRUE(seen["added"].toBool()) << service_output();
        EXPECT_EQ(seen["states"].toArray().last().toArray()[0].toString(), "Failed") << cacheOf(seen);
        EXPECT_THAT(cacheOf(seen), HasSubstr(each.why));
        EXPECT_FALSE(std::filesystem::exists(runOf(seen)));
    }
    EXPECT_EQ(sha256(secret), victimSum);
    EXPECT_EQ(stop(), 0);
}

/// An administrator of the queue may have it load a library of its own, and so gains nothing by a name: what its
/// shared model names by a full path is read where it lies, as what the queue's own jobs name is, while another
/// account's is refused (above).
TEST_F(JobFiles, WhatAnAdministratorsSharedModelNamesByAFullPathIsReadWhereItLies)
{
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    const std::string surface = work / "victim/secret.stl";
    ASSERT_NO_FATAL_FAILURE(writeVictimsSurface(surface));
    std::string xml = readFile(sourcePath("examples/heated-duct.xml"));
    xml.insert(xml.find("</Room>"), "<Solid_Obstruction Name=\"Block\" X_Location=\"1.2\" Y_Location=\"0.15\" "
                                    "Z_Location=\"0.15\" STL_File=\"" +
                                        surface + "\"/>");
    const std::string folder = work / "administrator";
    std::filesystem::create_directories(folder);
    const std::string archive = folder + "/full.zip";
    std::filesystem::rename(makeArchive("full", xml), archive);
    ASSERT_EQ(run({"chown", "-R", "root:" + std::to_string(group), folder}).exitCode, 0);
    ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
    ASSERT_EQ(chmod(archive.c_str(), 0660), 0);
    // This process is root's, which administers every queue of its computer.
    const ProcessResult result = run({"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py",
                                      std::to_string(port), "try_shared", archive});
    ASSERT_EQ(result.exitCode, 0) << result.output << service_output();
    const QJsonObject seen = lastLineJson(result);
    EXPECT_EQ(seen["states"].toArray().last().toArray()[0].toString(), "Finished") << cacheOf(seen);
    EXPECT_NEAR(riseIn(archive), knownRise, 0.05 * knownRise);
    EXPECT_EQ(stop(), 0);
}

/// The copy of a shared model of another account needs room in the queue's data folder: without it (a small file
/// system in place of the runs' folder) the job fails at its start saying how much it needs and how much is free, and
/// leaves nothing of a copy there.
TEST_F(JobFiles, ASharedJobWithoutRoomForItsCopyFailsAtOnceAndLeavesNothing)
{
    const std::unique_ptr<SmallRuns> small = smallRuns("8m");
    ASSERT_TRUE(small->owned);
    if (!small->refusal.empty())
        GTEST_SKIP() << "No file system of its own may be mounted here: " << small->refusal;
    refusedForWantOfRoom(small->at, "", "MiB with its margin, and [0-9.]+ MiB are free");
}

/// Files and folders take room that no bytes show: a runs' folder that can make no more than 1,000 (a file system of
/// its own) has not room for the copy and what its run makes beside it, a margin of 1,024, and the job fails at its
/// start saying how many it needs and how many can be made, leaving nothing; it was solved before.
TEST_F(JobFiles, ASharedJobWithoutRoomForItsFilesFailsAtOnceAndLeavesNothing)
{
    const std::unique_ptr<SmallRuns> small = smallRuns("100m", {}, 1000);
    ASSERT_TRUE(small->owned);
    if (!small->refusal.empty())
        GTEST_SKIP() << "No file system of its own may be mounted here: " << small->refusal;
    refusedForWantOfRoom(small->at, "1025 files and folders with its margin, and ", " 9[0-9][0-9] more can be made there");
}

/// A small archive may hold a vast file, which the run unpacks in the queue's data folder: the room is weighed by what
/// the archive unpacks into, not by its own size (the reader holds each entry to the size that the archive gives).
TEST_F(JobFiles, ASharedArchiveThatUnpacksIntoMoreThanTheRoomFailsAtOnceAndLeavesNothing)
{
    const std::unique_ptr<SmallRuns> small = smallRuns("100m");
    ASSERT_TRUE(small->owned);
    if (!small->refusal.empty())
        GTEST_SKIP() << "No file system of its own may be mounted here: " << small->refusal;
    const std::string& runs = small->at;
    // 200 MiB of zeros, packed into a fraction of a mebibyte.
    const ProcessResult padded = run({"/usr/bin/python3", "-c",
                                      "import sys, zipfile\n"
                                      "with zipfile.ZipFile(sys.argv[1], 'a', zipfile.ZIP_DEFLATED) as z:\n"
                                      "    with z.open('padding.bin', 'w', force_zip64=True) as f:\n"
                                      "        for _ in range(200): f.write(bytes(1 << 20))\n",
                                      ownArchive});
    ASSERT_EQ(padded.exitCode, 0) << padded.output;
    ASSERT_LT(std::filesystem::file_size(ownArchive), 4u << 20);
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    const std::string before = sha256(ownArchive);
    const QJsonObject seen = tryShared({ownArchive});
    ASSERT_TRUE(seen["added"].toBool()) << service_output();
    EXPECT_EQ(seen["states"].toArray().last().toArray()[0].toString(), "Failed");
    EXPECT_THAT(cacheOf(seen), HasSubstr("There is no room for what " + ownArchive + " unpacks into"));
    EXPECT_TRUE(std::filesystem::is_empty(runs));
    EXPECT_EQ(sha256(ownArchive), before);
    EXPECT_EQ(stop(), 0);
}

/// The queue's account reads another account's model for the files it names before the run: the model is read by the
/// queue's program started again for it, whose address space is held to what the computer has free, so that however
/// large the model is, the queue's own memory does not grow with it. Here a model version padded to 128 MiB: beyond
/// the padding it names a file by a full path, and is read to its end and refused; without that name it solves. What
/// the reading tells back is held too: 20,000 objects of one surface, by a long name, are told as that name once, and
/// 20,000 surfaces of their own come to more names than the queue takes. The queue's peak resident memory stays well
/// below the model's size.
TEST_F(JobFiles, TheScanOfAVastSharedModelReadsItWholeAndTheQueuesMemoryDoesNotGrowWithIt)
{
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    // Each reading of a model by a process of the queue's own: its limit of address space and its size, as last seen.
    struct Reading {
        std::string limit;
        std::uint64_t size = 0;
    };
    std::map<std::string, Reading> readings;
    std::atomic<bool> watching = true;
    std::thread watch([&, queue = std::to_string(service->id())] {
        while (watching) {
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
                const std::string pid = entry.path().filename().string();
                if (pid.empty() || !std::ranges::all_of(pid, [](char c) { return c >= '0' && c <= '9'; }))
                    continue;
                const std::string at = entry.path().string();
                // Read as lines, which a process that has gone meanwhile leaves empty.
                std::ifstream stat(at + "/stat"), commandLine(at + "/cmdline");
                std::string line, command;
                std::getline(stat, line);
                std::getline(commandLine, command);
                std::istringstream fields(line.substr(std::min(line.size(), line.rfind(')') + 1)));
                std::string state, parent;
                if (!(fields >> state >> parent) || parent != queue ||
                    command.find(SolverManager::JobFiles::scanCommand) == std::string::npos)
                    continue;
                Reading reading;
                std::ifstream limits(at + "/limits"), status(at + "/status");
                for (std::string text; std::getline(limits, text);)
                    if (text.starts_with("Max address space"))
                        std::istringstream(text.substr(17)) >> reading.limit;
                for (std::string text; std::getline(status, text);)
                    if (text.starts_with("VmSize:"))
                        reading.size = std::stoull(text.substr(7)) << 10;
                if (!reading.limit.empty() && reading.size)
                    readings[at] = reading;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const std::uint64_t padding = 128ull << 20;
    const auto objects = [](const std::function<std::string(int)>& surface) {
        std::string xml;
        for (int index = 0; index < 20000; ++index)
            xml += "<Solid_Obstruction Name=\"B" + std::to_string(index) +
                   "\" X_Location=\"1.2\" Y_Location=\"0.15\" Z_Location=\"0.15\" STL_File=\"" + surface(index) +
                   "\"/>";
        return xml;
    };
    std::string far = "/etc/";
    for (int step = 0; step < 450; ++step)
        far += "./";
    far += "hostname";
    struct Case {
        std::uint64_t padding;
        std::string beyond; ///< what the model holds after its padding
        const char* ends;
        std::string why;
    };
    const Case cases[] = {{padding,
                           "<Solid_Obstruction Name=\"Block\" X_Location=\"1.2\" Y_Location=\"0.15\" "
                           "Z_Location=\"0.15\" STL_File=\"/etc/hostname\"/>",
                           "Failed", "names a file by a full path (the STL File of Block, /etc/hostname)"},
                          {padding, "", "Finished", ""},
                          {0, objects([&](int) { return far; }), "Failed",
                           "names a file by a full path (the STL File of B0, " + far + ")"},
                          {0, objects([](int index) { return "s/" + std::string(900, 'n') + std::to_string(index); }),
                           "Failed",
                           "for the files it names: it names more files than the queue takes from one model"}};
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(index);
        const HPCServices::ExportedModelVersionFile files = sharedVersion("vast" + std::to_string(index++), "", "");
        {
            std::string xml = readFile(files.modelVersionFile);
            xml.insert(xml.find("</Room>"),
                       (each.padding ? "<!--" + std::string(each.padding, 'x') + "-->" : std::string()) + each.beyond);
            writeFile(files.modelVersionFile, xml);
        }
        const QJsonObject seen = tryShared({files.modelVersionFile});
        ASSERT_TRUE(seen["added"].toBool()) << service_output();
        EXPECT_EQ(seen["states"].toArray().last().toArray()[0].toString(), each.ends) << cacheOf(seen);
        EXPECT_THAT(cacheOf(seen), HasSubstr(each.why));
        if (std::string_view(each.ends) == "Finished") {
            EXPECT_NEAR(riseInVersion(files.modelVersionFile), knownRise, 0.05 * knownRise);
        }
        EXPECT_FALSE(std::filesystem::exists(runOf(seen)));
    }
    watching = false;
    watch.join();
    std::uint64_t memory = 0;
    {
        std::istringstream info(readFile("/proc/meminfo"));
        for (std::string line; std::getline(info, line);)
            if (line.starts_with("MemTotal:"))
                memory = std::stoull(line.substr(9)) << 10;
    }
    EXPECT_FALSE(readings.empty()) << "no model was read by a process of the queue's own";
    for (const auto& [process, reading] : readings) {
        SCOPED_TRACE(process);
        ASSERT_NE(reading.limit, "unlimited");
        EXPECT_LE(std::stoull(reading.limit), reading.size + memory);
    }
    if (measuresResources) {
        EXPECT_LT(service->peakResidentMiB() * (1 << 20), double(padding / 4)) << "the queue's peak resident memory";
    }
    EXPECT_EQ(stop(), 0);
}

/// A model that cannot be read for the files it names fails its job saying why, and the queue serves on: one that is
/// damaged, and one that needs more memory than the queue's computer allows (here the queue's limit of 1 GiB of
/// address space, which the process that reads the model inherits). The next job solves.
TEST_F(JobFiles, AModelThatCannotBeReadForTheFilesItNamesFailsItsJobSayingWhyAndTheQueueServesOn)
{
    if (!measuresResources)
        GTEST_SKIP() << "The address sanitizer reserves terabytes of address space, which no limit of 1 GiB allows";
    std::vector<std::string> under{"prlimit", "--as=" + std::to_string(1ull << 30)};
    const std::vector<std::string> as = queueAccount.as({});
    under.insert(under.end(), as.begin(), as.end());
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, under);
    struct Case {
        std::function<std::string(std::string)> change;
        std::string why;
    };
    const Case cases[] = {
        {[](std::string xml) { return xml.erase(xml.find("</Room>"), 7); }, "bad XML"},
        {[](std::string xml) { return xml.insert(xml.find("</Room>"), "<!--" + std::string(256 << 20, 'x') + "-->"); },
         "for the files it names: it needs more memory than this computer has free"}};
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.why);
        const HPCServices::ExportedModelVersionFile files = sharedVersion("unread" + std::to_string(index++), "", "");
        writeFile(files.modelVersionFile, each.change(readFile(files.modelVersionFile)));
        const QJsonObject seen = tryShared({files.modelVersionFile});
        ASSERT_TRUE(seen["added"].toBool()) << service_output();
        EXPECT_EQ(seen["states"].toArray().last().toArray()[0].toString(), "Failed") << cacheOf(seen);
        EXPECT_THAT(cacheOf(seen), HasSubstr("Cannot read the model "));
        EXPECT_THAT(cacheOf(seen), HasSubstr(each.why));
        EXPECT_FALSE(std::filesystem::exists(runOf(seen)));
    }
    const QJsonObject own = tryShared({ownArchive});
    ASSERT_TRUE(own["added"].toBool()) << service_output();
    EXPECT_EQ(own["states"].toArray().last().toArray()[0].toString(), "Finished") << cacheOf(own);
    EXPECT_EQ(stop(), 0);
}

/// An archive that another account copies to the queue is unpacked in the queue's folders: for the scan of its model,
/// in the runs' folder, and for its run, beside it in the store. Each is weighed first by the sizes that the archive's
/// entries give: a model version, or another entry, that unpacks into more than the room fails the job at once,
/// saying so, and nothing of it is unpacked.
TEST_F(JobFiles, AnArchiveCopiedToTheQueueThatUnpacksIntoMoreThanTheRoomFailsAtOnceAndLeavesNothing)
{
    const std::unique_ptr<SmallRuns> runs = smallRuns("100m");
    ASSERT_TRUE(runs->owned);
    if (!runs->refusal.empty())
        GTEST_SKIP() << "No file system of its own may be mounted here: " << runs->refusal;
    const std::unique_ptr<SmallRuns> stored = smallRuns("100m", store());
    ASSERT_TRUE(stored->refusal.empty()) << stored->refusal;
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    const std::string out = work / "attacker/out";
    std::filesystem::create_directories(out);
    ASSERT_EQ(run({"chown", attacker.name, out}).exitCode, 0);
    // 200 MiB of padding, in an entry of its own or in the model version, packed into a fraction of a mebibyte.
    const std::string padding = "import sys, zipfile\n"
                                "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                "    names = z.namelist()\n"
                                "    kept = {n: z.read(n) for n in names}\n"
                                "model = [n for n in names if n.endswith('.modelversion')][0]\n"
                                "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                "    for n in names:\n"
                                "        if n == model and sys.argv[2] == 'model':\n"
                                "            text = kept[n].replace(b'</Room>', b'<!--' + b'x' * (200 << 20) + "
                                "b'--></Room>')\n"
                                "            z.writestr(n, text)\n"
                                "        else:\n"
                                "            z.writestr(n, kept[n])\n"
                                "    if sys.argv[2] == 'entry':\n"
                                "        with z.open('padding.bin', 'w', force_zip64=True) as f:\n"
                                "            for _ in range(200): f.write(bytes(1 << 20))\n";
    struct Case {
        const char* where;
        std::string why;
    };
    const Case cases[] = {{"model", "unpacks into for the scan of its model in " + runs->at + "/"},
                          {"entry", ".zip unpacks into in " + store() + "/"}};
    int index = 0;
    for (const auto& [where, why] : cases) {
        SCOPED_TRACE(where);
        const std::string name = "padded" + std::to_string(index++);
        const std::string archive = shareAs(attacker, "attacker/" + name, makeArchive(name));
        const ProcessResult padded = run({"/usr/bin/python3", "-c", padding, archive, where});
        ASSERT_EQ(padded.exitCode, 0) << padded.output;
        ASSERT_LT(std::filesystem::file_size(archive), 4u << 20);
        const QJsonObject seen = scenarioAs(attacker, "copied", {archive, out, name});
        EXPECT_EQ(seen["states"].toArray().last().toArray()[0].toString(), "Failed") << cacheOf(seen);
        EXPECT_THAT(cacheOf(seen), HasSubstr("There is no room for what "));
        EXPECT_THAT(cacheOf(seen), HasSubstr(why));
        EXPECT_TRUE(std::filesystem::is_empty(runs->at));
        // Only the archive that was sent, nothing unpacked beside it.
        std::vector<std::string> beside;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(store()))
            if (entry.is_regular_file())
                beside.push_back(entry.path().filename().string());
        EXPECT_THAT(beside, testing::Contains(name + ".zip"));
        EXPECT_THAT(beside,
                    testing::Each(testing::AnyOf(testing::EndsWith(".zip"), testing::EndsWith(".cfdprogress"),
                                                 testing::EndsWith(".exitCode"), testing::EndsWith(".nestrel.log"))));
    }
    EXPECT_EQ(stop(), 0);
}

/// A model that another account copies to the queue is solved under the queue's account, in the queue's folder among
/// the files of other jobs: it may name a full path, a file beyond what it holds (a zoom-in's source among them) or a
/// library to run no more than a shared one may, and is refused at its start saying why; one that names none of them
/// solves.
TEST_F(JobFiles, AModelCopiedToTheQueueByAnotherAccountReadsNothingBeyondWhatItHolds)
{
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"}, queueAccount.as({}));
    const std::string secret = work / "victim/secret.stl";
    ASSERT_NO_FATAL_FAILURE(writeVictimsSurface(secret));
    const std::string out = work / "attacker/out";
    std::filesystem::create_directories(out);
    ASSERT_EQ(run({"chown", attacker.name, out}).exitCode, 0);
    const auto solid = [](const std::string& file) {
        return "<Solid_Obstruction Name=\"Block\" X_Location=\"1.2\" Y_Location=\"0.15\" Z_Location=\"0.15\" "
               "STL_File=\"" +
               file + "\"/>";
    };
    struct Case {
        const char* name;
        std::string inRoom;
        std::string inProject;
        const char* ends;
        std::string why;
        std::string inControl = {}; ///< of the Solution Control
    };
    const Case cases[] = {
        {"the victim's surface by its full path", solid(secret), "", "Failed", "names a file by a full path"},
        {"a surface beyond the archive", solid("../../ProgressCache/1.cfdprogress"), "", "Failed",
         "names a file outside what was copied"},
        {"a zoom-in's source by its full path", "", "", "Failed",
         "names a file by a full path (the Source Model of Solution_Control-1, " + secret + ")",
         "Source_Model=\"" + secret + "\""},
        {"a zoom-in's source beyond the archive", "", "", "Failed",
         "names a file outside what was copied (the Source Model of Solution_Control-1, "
         "../../ProgressCache/1.cfdprogress)",
         "Source_Model=\"../../ProgressCache/1.cfdprogress\""},
        {"a library to run", "",
         "<Solver_Exchange Name=\"Lib\" Exchange_With=\"Library\" Library_File=\"handler.so\" "
         "Event_Handler=\"onEvent\"/>",
         "Failed", "takes one only from the jobs of its own account and of its administrators"},
        {"nothing beyond it", "", "", "Finished", ""},
    };
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        std::string xml = readFile(sourcePath("examples/heated-duct.xml"));
        xml.insert(xml.find("</Room>"), each.inRoom);
        xml.insert(xml.rfind("</Room_Project>"), each.inProject);
        xml.insert(xml.find("<Solution_Control ") + 18, each.inControl + " ");
        const std::string name = "copied" + std::to_string(index++);
        const std::string archive = shareAs(attacker, "attacker/" + name, makeArchive(name, xml));
        const QJsonObject seen = scenarioAs(attacker, "copied", {archive, out, name});
        const std::string ended = seen["states"].toArray().last().toArray()[0].toString().toStdString();
        EXPECT_EQ(ended, each.ends) << cacheOf(seen);
        if (ended == each.ends && ended == "Failed") {
            EXPECT_THAT(cacheOf(seen), HasSubstr(each.why));
        }
    }
    EXPECT_EQ(stop(), 0);
}

/// The room of a copy is weighed before it is made, and a file may grow meanwhile, as fast as its owner writes, or a
/// folder gain files: no more is copied than was weighed, in bytes and in files and folders, whatever the file or the
/// folder holds by then, so that the copy cannot fill the queue's data folder or take its files. Here the file or
/// folder already holds more than what is left of the weighed bytes or entries (the folder three: itself, a and b).
TEST(JobFilesCopy, NoMoreIsCopiedThanWasWeighedForTheRoomOfTheCopy)
{
    using SolverManager::JobFiles::Weight;
    const TempDir work;
    const std::optional<SolverManager::JobFiles::Account> account = SolverManager::JobFiles::accountOf(::geteuid());
    ASSERT_TRUE(account);
    const std::string file = work / "grown.stl", folder = work / "store";
    writeFile(file, std::string(3 << 20, 'x'));
    std::filesystem::create_directories(folder);
    writeFile(folder + "/a", std::string(1 << 20, 'a'));
    writeFile(folder + "/b", std::string(1 << 20, 'b'));
    const std::string grew = "grew after its size was weighed for the room of the copy";
    const std::string gained = "came after the copy was weighed: no more files and folders are copied than were counted";
    struct Case {
        std::string from;
        Weight budget;
        std::string why; ///< empty when it is copied
    };
    const Case cases[] = {{file, {1 << 20, 1}, grew},   {file, {(3 << 20) - 1, 1}, grew}, {file, {3 << 20, 1}, ""},
                          {folder, {3 << 19, 3}, grew}, {folder, {2 << 20, 3}, ""},       {file, {4 << 20, 9}, ""},
                          {folder, {2 << 20, 2}, gained}, {file, {3 << 20, 0}, gained}};
    int index = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.from + " with " + std::to_string(each.budget.bytes) + " bytes and " +
                     std::to_string(each.budget.entries) + " entries");
        const std::string into = work / ("copy" + std::to_string(index++));
        Weight budget = each.budget;
        const QString why = SolverManager::JobFiles::copyInAs(*account, QString::fromStdString(each.from),
                                                              QString::fromStdString(into), false, &budget);
        const Weight written = SolverManager::JobFiles::weigh(QString::fromStdString(into), UINT64_MAX);
        EXPECT_LE(written.bytes, each.budget.bytes);
        EXPECT_LE(written.entries, each.budget.entries);
        if (each.why.empty()) {
            const Weight whole = SolverManager::JobFiles::weigh(QString::fromStdString(each.from), UINT64_MAX);
            EXPECT_EQ(why.toStdString(), "");
            EXPECT_EQ(written.bytes, whole.bytes);
            EXPECT_EQ(written.entries, whole.entries);
            EXPECT_EQ(budget.bytes, each.budget.bytes - written.bytes);
            EXPECT_EQ(budget.entries, each.budget.entries - written.entries);
        } else {
            EXPECT_THAT(why.toStdString(), HasSubstr(each.why));
        }
    }
    // A weighing counts no further than its bound: one more than it.
    EXPECT_EQ(SolverManager::JobFiles::weigh(QString::fromStdString(folder), 1).entries, 2u);
    EXPECT_EQ(SolverManager::JobFiles::weigh(QString::fromStdString(folder), 3).entries, 3u);
}

} // namespace
