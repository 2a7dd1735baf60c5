#include "EntityModel/ApplicationData.h"
#include "EntityModel/Preferences.h"
#include "HPCClient/StoredQueues.h"
#include "Helmstead/Release.h"
#include "Helmstead/SingleApplication.h"
#include "Helmstead/StartupOptions.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <gmock/gmock.h>

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <filesystem>

#include <signal.h>
#include <sys/stat.h>

using namespace Helmstead;
using testing::HasSubstr;

TEST(StartupOptions, MatchWithoutRegardToCaseAndTheLastModeWins)
{
    const struct {
        std::vector<std::string> arguments;
        Mode mode;
        bool testMode;
        bool siblingProduct;
    } cases[] = {
        {{"/opt/bin/Helmstead"}, Mode::None, false, false},
        {{"Helmstead", "-SHOW"}, Mode::Show, false, false},
        {{"Helmstead", "-stop", "-show"}, Mode::Show, false, false},
        {{"Helmstead", "-show", "-Stop"}, Mode::Stop, false, false},
        {{"Helmstead", "-test", "-isrunning"}, Mode::IsRunning, true, false},
        {{"Helmstead", "-kq"}, Mode::None, false, true},
        {{"Helmstead", "-terminate", "-show ", "show", "\xC0\x80-show"}, Mode::Terminate, false, false},
    };
    for (const auto& [arguments, mode, testMode, siblingProduct] : cases) {
        const StartupOptions options = parseStartupOptions(arguments);
        EXPECT_EQ(options.mode, mode) << testing::PrintToString(arguments);
        EXPECT_EQ(options.testMode, testMode);
        EXPECT_EQ(options.siblingProduct, siblingProduct);
    }
}

namespace {

/// The folders of one user session, of its own.
class Session {
public:
    Session()
    {
        ::chmod(home_.path().c_str(), 0755);
        ::mkdir((home_ / "run").c_str(), 0700);
    }

    /// With the variables ("NAME=value") given.
    std::vector<std::string> command(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& variables = {}) const
    {
        // On the virtual display when the test runs there, as a user's session would.
        std::vector<std::string> words = {"env", "XDG_CONFIG_HOME=" + config(), "XDG_DATA_HOME=" + home_ / "data",
                                          "XDG_RUNTIME_DIR=" + home_ / "run",
                                          Support::underXvfb() ? "QT_QPA_PLATFORM=xcb" : "QT_QPA_PLATFORM=offscreen"};
        words.insert(words.end(), variables.begin(), variables.end());
        words.push_back(Support::programPath("Helmstead"));
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }
    int run(const std::vector<std::string>& arguments) const { return Support::run(command(arguments)).exitCode; }
    std::unique_ptr<Support::Process> start(const std::vector<std::string>& arguments = {},
                                            const std::vector<std::string>& variables = {}) const
    {
        auto process = std::make_unique<Support::Process>(command(arguments, variables));
        struct stat socketFile {};
        EXPECT_TRUE(Support::waitUntil(
            [&] { return process->hasEnded() || (::stat(socket().c_str(), &socketFile) == 0 && isRunning()); }));
        return process;
    }
    bool isRunning() const { return run({"-isRunning"}) == 0; }
    std::string settings() const { return Support::readFile(home_ / "config/Veltrane/Helmstead.conf"); }
    std::string socket() const { return home_ / "run/Helmstead20230101.socket"; }
    std::string config() const { return home_ / "config"; }
    std::string runtime() const { return home_ / "run"; }

private:
    Support::TempDir home_;
};

/// True in the first run of a test, which has just run it again on a virtual X display and judged that run.
bool ranUnderXvfb()
{
    if (Support::underXvfb())
        return false;
    const Support::ProcessResult run = Support::runUnderXvfb();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return true;
}

} // namespace

TEST(SingleInstance, ExitCodesWithoutAnInstance)
{
    if (ranUnderXvfb())
        return;
    const Session session;
    const struct {
        const char* option;
        int exitCode;
    } cases[] = {{"-isRunning", 1}, {"-stop", 0}, {"-terminate", 0}, {"-ISRUNNING", 1}};
    for (const auto& [option, exitCode] : cases)
        EXPECT_EQ(session.run({option}), exitCode) << option;
    EXPECT_THAT(Support::run(session.command({"-isRunning"})).output,
                HasSubstr("Helmstead does not run for this user.\n"));
    for (const char* option : {"-stop", "-terminate"})
        EXPECT_THAT(Support::run(session.command({option})).output,
                    HasSubstr("Helmstead does not run for this user: there is nothing to stop.\n"))
            << option;
    EXPECT_FALSE(session.isRunning()); // none of them stayed

    // "-show" finds nobody to show and becomes the instance itself.
    const auto shown = session.start({"-show"});
    EXPECT_TRUE(session.isRunning());
    EXPECT_EQ(session.run({"-stop"}), 0);
    EXPECT_EQ(shown->wait().exitCode, 0);
}

TEST(SingleInstance, TheRunningInstanceAnswersTheOthers)
{
    if (ranUnderXvfb())
        return;
    const Session session;
    const auto instance = session.start();
    ASSERT_TRUE(session.isRunning());

    EXPECT_EQ(session.run({}), 0); // a second start ends at once and sends nothing
    EXPECT_THAT(Support::run(session.command({"-isRunning"})).output, HasSubstr("Helmstead runs for this user.\n"));
    EXPECT_EQ(session.run({"-Show"}), 0);
    ASSERT_TRUE(instance->waitForOutput("Another start of Helmstead asked to show the window.\n"));
    EXPECT_THAT(instance->output(), testing::Not(HasSubstr("Show Me")));
    EXPECT_THAT(session.settings(), HasSubstr("hidden=false"));

    // A test instance neither asks nor answers: it runs beside the other.
    const auto beside = session.start({"-test", "-isRunning"});
    EXPECT_FALSE(beside->hasEnded());
    beside->signal(SIGTERM);

    EXPECT_EQ(session.run({"-stop"}), 0);
    const Support::ProcessResult stopped = instance->wait();
    EXPECT_EQ(stopped.exitCode, 0);
    EXPECT_THAT(stopped.output, HasSubstr("Another start of Helmstead asked this one to end.\n"));
    EXPECT_THAT(stopped.output, testing::Not(HasSubstr("ended this one at once")));
    EXPECT_THAT(stopped.output, testing::Not(HasSubstr("Stop Me")));
    EXPECT_THAT(session.settings(), HasSubstr("hidden=true"));
    EXPECT_FALSE(session.isRunning());
}

TEST(SingleInstance, TerminateEndsTheInstanceAtOnce)
{
    const Session session;
    const auto instance = session.start();
    EXPECT_EQ(session.run({"-terminate"}), 0);
    const Support::ProcessResult ended = instance->wait();
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_THAT(ended.output, HasSubstr("Another start of Helmstead ended this one at once.\n"));
    EXPECT_EQ(session.run({"-isRunning"}), 1);
}

TEST(SingleInstance, AKilledInstanceLeavesItsPlaceToTheNext)
{
    if (ranUnderXvfb())
        return;
    const Session session;
    const auto killed = session.start();
    killed->signal(SIGKILL);
    EXPECT_EQ(killed->wait().exitCode, 128 + SIGKILL);
    EXPECT_EQ(session.run({"-isRunning"}), 1);

    const auto next = session.start();
    EXPECT_TRUE(session.isRunning());
    EXPECT_FALSE(next->hasEnded());
    EXPECT_EQ(session.run({"-terminate"}), 0);
    EXPECT_EQ(next->wait().exitCode, 0);
}

// The window's clients may wait for their servers in an event loop of their own before the window takes the messages:
// what another start sends meanwhile is answered then, and must still be handed on.
TEST(SingleInstance, AMessageThatComesBeforeTheWindowTakesThemIsHandedOnOnceItDoes)
{
    // The instance is an application of its own: the test runs again in a process that makes no other.
    if (qEnvironmentVariableIsEmpty("HELMSTEAD_TEST_OWN_APPLICATION")) {
        const Support::ProcessResult alone = Support::run(
            {"env", "HELMSTEAD_TEST_OWN_APPLICATION=1", std::filesystem::read_symlink("/proc/self/exe"),
             "--gtest_filter=SingleInstance.AMessageThatComesBeforeTheWindowTakesThemIsHandedOnOnceItDoes"});
        EXPECT_EQ(alone.exitCode, 0) << alone.output;
        EXPECT_THAT(alone.output, HasSubstr("[  PASSED  ] 1 test")) << alone.output;
        return;
    }
    const Session session;
    setenv("XDG_RUNTIME_DIR", session.runtime().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "Helmstead";
    static char* argv[] = {name, nullptr};
    SharedTools::QtSingleApplication instance(QString::fromStdString(Release::singleInstanceId()), argc, argv);
    ASSERT_TRUE(instance.becomeInstance());
    ASSERT_EQ(instance.serverName().toStdString(), session.socket());

    // Answered from an event loop that runs before anything takes the messages, as a client's wait would be.
    Support::Process terminate(session.command({"-terminate"}));
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (terminate.hasEnded())
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(terminate.hasEnded());
    EXPECT_EQ(terminate.wait().exitCode, 0);

    QStringList received;
    QObject::connect(&instance, &SharedTools::QtSingleApplication::messageReceived,
                     [&](const QString& message) { received.append(message); });
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(received, QStringList{"Terminate Me"});
}

TEST(SingleInstance, AnotherUserCannotReachTheSocket)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run a program as another user";
    const Session session;
    const auto instance = session.start();
    struct stat socket {};
    ASSERT_EQ(::stat(session.socket().c_str(), &socket), 0);
    EXPECT_EQ(socket.st_mode & 077, 0u);

    // Python connects as "nobody", with the folders opened to all, so that only the socket's own rights stand.
    const std::string folder = session.socket().substr(0, session.socket().rfind('/'));
    ::chmod(folder.c_str(), 0755);
    const Support::ProcessResult other = Support::run({"runuser", "-u", "nobody", "--", "/usr/bin/python3", "-c",
                                                       "import socket, sys\n"
                                                       "s = socket.socket(socket.AF_UNIX)\n"
                                                       "try:\n"
                                                       "    s.connect(sys.argv[1]); print('connected')\n"
                                                       "except PermissionError: print('refused')\n",
                                                       session.socket()});
    ::chmod(folder.c_str(), 0700);
    EXPECT_THAT(other.output, HasSubstr("refused"));
    EXPECT_TRUE(session.isRunning());
    EXPECT_EQ(session.run({"-terminate"}), 0);
}

/// Without XDG_RUNTIME_DIR the place of a user's instance would be one in the shared temporary folder, which any other
/// account may make first: the user's Helmstead still starts, becomes the one instance, and is found by the next.
TEST(SingleInstance, AnotherAccountsFolderInTheSharedTemporaryFolderKeepsNoUserFromStarting)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run a program as another user";
    const Support::TestAccount user("hmuser");
    const Support::TestAccount other("hmother");
    if (!user.why.empty() || !other.why.empty())
        GTEST_SKIP() << user.why << other.why;
    const Support::TempDir scratch;
    ::chmod(scratch.path().c_str(), 0755);
    const std::string shared = scratch / "tmp";
    const std::string home = scratch / "home";
    ::mkdir(shared.c_str(), 01777);
    ::chmod(shared.c_str(), 01777);
    ::mkdir(home.c_str(), 0700);
    ASSERT_EQ(::chown(home.c_str(), user.uid, user.gid), 0);
    // The other account's folder where Qt would put the user's: its name, made first.
    const std::string taken = shared + "/runtime-" + user.name;
    ::mkdir(taken.c_str(), 0700);
    ASSERT_EQ(::chown(taken.c_str(), other.uid, other.gid), 0);

    const auto command = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> words{"env",
                                       "-u",
                                       "XDG_RUNTIME_DIR",
                                       "-u",
                                       "XDG_CACHE_HOME",
                                       "HOME=" + home,
                                       "TMPDIR=" + shared,
                                       "XDG_CONFIG_HOME=" + home + "/config",
                                       "XDG_DATA_HOME=" + home + "/data",
                                       "QT_QPA_PLATFORM=offscreen",
                                       Support::programPath("Helmstead")};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return user.as(words);
    };
    const auto isRunning = [&] { return Support::run(command({"-isRunning"})).exitCode == 0; };
    Support::Process instance(command({}));
    EXPECT_TRUE(Support::waitUntil([&] { return instance.hasEnded() || isRunning(); }));
    EXPECT_FALSE(instance.hasEnded()) << "the first start ended: " << instance.output();
    EXPECT_TRUE(isRunning());
    // The other account's folder holds nothing of the user's.
    EXPECT_TRUE(std::filesystem::is_empty(taken));
    EXPECT_EQ(Support::run(command({"-terminate"})).exitCode, 0);
    EXPECT_TRUE(Support::waitUntil([&] { return instance.hasEnded(); }));
}

/// KV_ORVIX_HPC_NO_AUTO_CONNECT is read once a process: Helmstead runs as a program of its own, with the queue that
/// the user keeps listening, and the queue's log tells which clients connected.
TEST(QueueConnections, NoneConnectsWithoutAutoConnect)
{
    const Session session;
    const int port = Support::reservedPort();
    const Support::TempDir queueHome;
    Support::writeFile(queueHome / "config/Orvix/Services/QuorvaneSolverQueue.ini",
                       "Port=" + std::to_string(port) + "\nLogLevel=37\n");
    std::filesystem::create_directories(queueHome / "run");
    std::filesystem::permissions(queueHome / "run", std::filesystem::perms::owner_all);
    Support::Process queue({"env", "XDG_CONFIG_HOME=" + queueHome / "config", "XDG_DATA_HOME=" + queueHome / "data",
                            "XDG_RUNTIME_DIR=" + queueHome / "run", Support::programPath("QuorvaneSolverQueue")});
    ASSERT_TRUE(queue.waitForOutput("Listening on 127.0.0.1")) << queue.output();
    {
        // The user's list of queues, in the session's suite preferences.
        const Support::ScopedVariable config("XDG_CONFIG_HOME", session.config());
        EntityModel::SuitePreference::instance().initialize(
            {Support::sourcePath("config/SuitePreferences.xml"),
             Support::sourcePath("config/HPCServicesDataDefinition.xml")},
            EntityModel::ApplicationData::getSuitePreferenceFile());
        HPCServices::StoredQueues::add({"127.0.0.1", port, HPCServices::ConnectionType::QuorvaneSolverQueue});
        EntityModel::SuitePreference::instance().terminate();
    }
    const auto connected = [&] { return queue.output().find("Connected: ") != std::string::npos; };

    // Held back: the instance runs for longer than two rounds of its reconnection, and no client came.
    const auto held = session.start({"-show"}, {"KV_ORVIX_HPC_NO_AUTO_CONNECT=0"});
    ASSERT_TRUE(session.isRunning());
    const auto watchedUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Support::waitUntil([&] { return connected() || std::chrono::steady_clock::now() > watchedUntil; });
    EXPECT_FALSE(connected()) << queue.output();
    EXPECT_EQ(session.run({"-stop"}), 0);
    EXPECT_EQ(held->wait().exitCode, 0);

    // The same user's next start, without the variable, connects to that queue.
    const auto free = session.start({"-show"});
    ASSERT_TRUE(session.isRunning());
    EXPECT_TRUE(Support::waitUntil([&] { return connected(); })) << queue.output();
    EXPECT_EQ(session.run({"-stop"}), 0);
    EXPECT_EQ(free->wait().exitCode, 0);
    queue.signal(SIGTERM);
    EXPECT_EQ(queue.wait().exitCode, 0);
}
