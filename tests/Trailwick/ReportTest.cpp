#include "Support/Environment.h"
#include "Support/FullDisk.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "TrailwickRun.h"

#include "Trailwick/DiagnosticsReport.h"
#include "Trailwick/TrailwickArgumentParser.h"

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <random>

namespace {

using Support::readFile;
using Support::writeFile;
using testing::HasSubstr;

/// A run of the real program in a home of its own, with one installation of the suite whose folder holds a file
/// with markup in its name.
class ReportRun : public ::testing::Test {
protected:
    ReportRun()
    {
        writeFile(dir / "data/Orvix/installations/Orvix.ini",
                  "[Installation]\nPublisher=Veltrane Ltd\nDisplayName=Orvix <b>2023.1.1</b>\nDisplayVersion=2023.1.1\n"
                  "InstallLocation=" +
                      install + "/\nInno Setup: User=tester\nInstallDate=20230101\n");
        writeFile(install + "/<img src=x onerror=alert(1)>.txt", "planted");
        writeFile(install + "/bin/Tool", "program");
        writeFile(install + "/libthing.so.2023.1.1", "library");
        writeFile(install + "/node_modules/skipped", "");
        writeFile(install + "/.hidden", "");
        // A journal of three entries, newest first, the last line without its end; the last has no message ID.
        writeFile(dir / "bin/journalctl",
                  "#!/bin/sh\n"
                  "echo '{\"MESSAGE\":\"Orvix <script>document.title=1</script> started\",\"PRIORITY\":\"6\","
                  "\"MESSAGE_ID\":\"39f53479d3a045ac8e11786248231fbf\","
                  "\"__REALTIME_TIMESTAMP\":\"1672531200000000\"}'\n"
                  "echo '{\"MESSAGE\":\"kernel: eth0 up\",\"PRIORITY\":\"5\"}'\n"
                  "printf '{\"MESSAGE\":\"QuorvaneSolverQueue stopped\",\"PRIORITY\":\"3\"}'\n");
        std::filesystem::permissions(dir / "bin/journalctl", std::filesystem::perms::owner_all);
        // ".room" is known to the type database and has a default application; the other extensions are not.
        writeFile(dir / "data/mime/packages/orvix.xml",
                  "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
                  "<mime-type type=\"application/x-orvix-room\"><glob pattern=\"*.room\"/></mime-type></mime-info>\n");
        writeFile(dir / "data/applications/orvix-editor.desktop",
                  "[Desktop Entry]\nName=Editor\nExec=/opt/orvix/Editor <b>%f</b>\n[Desktop Action "
                  "new]\nExec=/opt/orvix/Editor -new\n");
        writeFile(dir / "bin/xdg-mime",
                  "#!/bin/sh\n[ \"$3\" = application/x-orvix-room ] && echo orvix-editor.desktop\n");
        std::filesystem::permissions(dir / "bin/xdg-mime", std::filesystem::perms::owner_all);
        // Services: one that runs, one that does not, and one whose program lies outside the installation.
        std::filesystem::copy_file("/bin/sleep", install + "/bin/Sleeper");
        writeFile(dir / "config/systemd/user/OrvixSleeper.service",
                  "[Unit]\nDescription=Orvix <i>Sleeper</i>\n[Service]\nExecStart=\"" + install +
                      "/bin/Sleeper\" 60\n");
        writeFile(dir / "config/systemd/user/OrvixTool.service",
                  "[Service]\nExecStart=-\"" + install + "/bin/Tool\"\nUser=orvix\n");
        writeFile(dir / "config/systemd/user/Other.service", "[Service]\nExecStart=/usr/bin/true\n");
        TrailwickTesting::placeServersAtPortsOfTheirOwn(dir / "config");
    }

    Support::ProcessResult runTrailwick(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command = environment();
        command.push_back(Support::programPath("Trailwick"));
        command.insert(command.end(), arguments.begin(), arguments.end());
        return Support::run(command);
    }

    /// The same variables for the program and for the judge that compares its report with them.
    std::vector<std::string> environment() const
    {
        return {"/usr/bin/env",
                "HOME=" + dir.path(),
                "XDG_CONFIG_HOME=" + dir / "config",
                "XDG_DATA_HOME=" + dir / "data",
                "XDG_DATA_DIRS=" + dir / "none",
                "QT_QPA_PLATFORM=offscreen",
                "TZ=UTC",
                "PATH=" + dir / "bin" + ":" + std::getenv("PATH"),
                "X_TOKEN=token-value-42",
                "db_password=hunter2",
                "STORE_URL=https://alice:s3cret@store.example:8443/api",
                "PLANTED=<script>document.title='owned'</script>&amp;"};
    }

    Support::TempDir dir;
    const std::string install = dir / "Orvix 2023";
};

TEST_F(ReportRun, WritesEverySectionInOrderWithDataAsTextAndSecretsMasked)
{
    const std::string report = dir / "d.html";
    Support::Process sleeper({install + "/bin/Sleeper", "60"});
    ASSERT_TRUE(Support::waitUntil([&] {
        return std::filesystem::read_symlink("/proc/" + std::to_string(sleeper.id()) + "/exe") ==
               install + "/bin/Sleeper";
    }));
    const Support::ProcessResult result = runTrailwick({"-report", report});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string titles =
        "Machine Details|Screen Details|Security Settings|Environment Variables|Disk Space|"
        "Installed Orvix (and related) Software|MPI Information|Runtime Versions|Installed Orvix Services|"
        "File Associations|Application Events from Orvix Software|Network Configuration|"
        "User Preferences for current user from folder|ModelStoreServer Summary|Integrated Queue Summary|Third-Party "
        "Queue Summary|Folder: " +
        install + "/bin|Folder: " + install;
    std::vector<std::string> judge = environment();
    judge.insert(judge.end(),
                 {"/usr/bin/python3", Support::sourcePath("tests/Trailwick/check_report.py"), report, titles});
    const Support::ProcessResult check = Support::run(judge);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // One release, as the servers and the installation give it.
    EXPECT_THAT(readFile(report), HasSubstr("Diagnostics Tool Build ID: Orvix 2023.1.1, build "));
    // No line of the machine's ends at its label: a computer without a display device is said to have none.
    EXPECT_THAT(readFile(report), testing::ContainsRegex("Graphics Card: [^<\n]+<br>"));
    // The screen's figures as its settings give them, not padded to six decimals.
    EXPECT_THAT(readFile(report), testing::ContainsRegex("Scaling: [0-9]+(\\.[0-9]{1,5})?<br>"));
    EXPECT_THAT(readFile(report), testing::ContainsRegex("Refresh Rate: [0-9]+(\\.[0-9]{1,5})? Hz<br>"));

    // The browser's own reading, after the page's script ran: no planted script ran, and each title has its button
    // and panel, in order.
    const Support::ProcessResult dom =
        Support::run({"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                      "--user-data-dir=" + dir / "browser", "--dump-dom", "file://" + report});
    ASSERT_EQ(dom.exitCode, 0) << dom.output;
    writeFile(dir / "dom.html", dom.output.substr(dom.output.find("<html")));
    const Support::ProcessResult browsed =
        Support::run({"/usr/bin/python3", "-c",
                      "import sys, html.parser\n"
                      "class P(html.parser.HTMLParser):\n"
                      "    def __init__(s):\n"
                      "        super().__init__(); s.order = []; s.title = ''; s.inTitle = False; s.depth = 0\n"
                      "    def handle_starttag(s, tag, attrs):\n"
                      "        a = dict(attrs)\n"
                      "        if tag == 'title': s.inTitle = True\n"
                      "        if tag == 'button' and a.get('class') == 'accordion': s.order.append('button')\n"
                      "        if tag == 'div' and a.get('class') == 'panel': s.order.append('panel')\n"
                      "    def handle_endtag(s, tag):\n"
                      "        if tag == 'title': s.inTitle = False\n"
                      "    def handle_data(s, d):\n"
                      "        if s.inTitle: s.title += d\n"
                      "p = P(); p.feed(open(sys.argv[1]).read())\n"
                      "n = int(sys.argv[2])\n"
                      "print('title', p.title)\n"
                      "print('pairs', p.order == ['button', 'panel'] * n)\n",
                      dir / "dom.html", std::to_string(std::count(titles.begin(), titles.end(), '|') + 1)});
    EXPECT_NE(browsed.output.find("title Orvix Diagnostics Report\n"), std::string::npos) << browsed.output;
    EXPECT_NE(browsed.output.find("pairs True"), std::string::npos) << browsed.output;

    const std::string html = readFile(report);
    for (const char* secret : {"token-value-42", "hunter2", "s3cret"})
        EXPECT_EQ(html.find(secret), std::string::npos) << secret;
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;.txt"), std::string::npos);
    EXPECT_NE(html.find("Orvix &lt;b&gt;2023.1.1&lt;/b&gt; Installed to " + install + "/ by tester on 20230101"),
              std::string::npos);
    EXPECT_NE(html.find("<td>libthing.so.2023.1.1</td><td>7</td>"), std::string::npos);
    EXPECT_NE(html.find("<td>2023.1.1.0</td></tr>"), std::string::npos);
    EXPECT_EQ(html.find("node_modules"), std::string::npos);
    EXPECT_NE(html.find("Event ID: 39f53479d3a045ac8e11786248231fbf Date: 01/01/2023 "), std::string::npos);
    EXPECT_NE(html.find(" Data: Orvix &lt;script&gt;document.title=1&lt;/script&gt; started<br>\n"
                        "Event ID:  Date: "),
              std::string::npos);
    EXPECT_NE(html.find(" Data: QuorvaneSolverQueue stopped<br>\n"), std::string::npos);
    EXPECT_EQ(html.find("eth0 up"), std::string::npos);
    EXPECT_NE(
        html.find("Orvix &lt;i&gt;Sleeper&lt;/i&gt; Full Path: " + install + "/bin/Sleeper Status: Running Run As: "),
        std::string::npos);
    EXPECT_NE(html.find("OrvixTool Full Path: " + install + "/bin/Tool Status: Stopped Run As: orvix<br>"),
              std::string::npos);
    EXPECT_EQ(html.find("/usr/bin/true"), std::string::npos);
    EXPECT_NE(html.find("<h2 class=\"hidden\">File Associations</h2>\nExtension .room for Application "
                        "orvix-editor.desktop command /opt/orvix/Editor &lt;b&gt;%f&lt;/b&gt;<br>\n</div>"),
              std::string::npos);
    EXPECT_EQ(html.find(".hidden<"), std::string::npos);
    // No server is listed: the queue sections say so, and no server summary is written but the store's, which says
    // that this computer's own was asked.
    EXPECT_NE(html.find("<h2 class=\"hidden\">Integrated Queues Summary</h2>\nNone: no queue of this kind is listed "
                        "in this user's queue connections.<br>\n</div>"),
              std::string::npos);
    EXPECT_EQ(html.find(" Summary</button>"), html.find("ModelStoreServer Summary</button>") + 16);
    EXPECT_NE(html.find("ModelStoreServerWebAPIList.csv lists no store: this computer's own is asked."),
              std::string::npos);
    EXPECT_NE(html.find("</html>\n"), std::string::npos);
}

TEST_F(ReportRun, NoFolderListingLeavesTheListingsOut)
{
    const std::string report = dir / "d.html";
    const Support::ProcessResult result = runTrailwick({"-report", report, "-no-folderListing"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("Add Folder Listings."), std::string::npos);
    EXPECT_EQ(readFile(report).find("Folder: "), std::string::npos);
}

TEST_F(ReportRun, AnUnwrittenReportOrAMissingValueEndsWithOne)
{
    const Support::ProcessResult unwritable = runTrailwick({"-report", dir / "missing/d.html"});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.output.find("Failed to open output file " + dir / "missing/d.html"), std::string::npos)
        << unwritable.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    const Support::ProcessResult topology = runTrailwick({"-topology", dir / "missing/t.xml"});
    EXPECT_EQ(topology.exitCode, 1);
    EXPECT_NE(topology.output.find("The topology " + dir / "missing/t.xml" + " was not written: "), std::string::npos)
        << topology.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    const Support::ProcessResult missingValue = runTrailwick({"-report"});
    EXPECT_EQ(missingValue.exitCode, 1);
    EXPECT_NE(missingValue.output.find("Failure to process -report : Failed to extract Value"), std::string::npos)
        << missingValue.output;
}

TEST_F(ReportRun, TheArchiveHoldsReportLogsAndJournalButNeverTheKeyFile)
{
    writeFile(dir / "data/Orvix/Logs/Helmstead.log", "started\n");
    writeFile(dir / "data/Orvix/Logs/Helmstead/old.log", "older\n");
    writeFile(dir / "data/Orvix/OrvixModelStore/log/mongod.log", "database\n");
    writeFile(dir / "data/Orvix/.lock", "");
    writeFile(dir / "config/Orvix/keys", "the user's cipher keys");
    writeFile(dir / "config/Orvix/Trailwick.conf", "[General]\n");
    writeFile(install + "/access_console.log", "access\n");
    const std::string archive = dir / "out/d.zip";
    writeFile(archive, "an old archive");

    const Support::ProcessResult result = runTrailwick({"-archive", archive});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Finished generating archive."), std::string::npos) << result.output;
    EXPECT_EQ(Support::run({"/usr/bin/unzip", "-tq", archive}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "out/d.html"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/d.xml"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 1);

    const Support::ProcessResult names =
        Support::run({"/usr/bin/python3", "-c",
                      "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                      "for n in sorted(z.namelist()): print(n, len(z.read(n)), z.read(n)[:12])",
                      archive});
    const std::string& listing = names.output;
    for (const char* entry :
         {"d.html ", "d.xml ", "data/Orvix/Logs/Helmstead.log 8 b'started\\n'",
          "data/Orvix/Logs/Helmstead/old.log 6 b'older\\n'", "data/Orvix/OrvixModelStore/log/mongod.log 9 ",
          "config/Orvix/Trailwick.conf ",
          "Orvix 2023/access_console.log 7 b'access\\n'", "System.journal ", "Application.journal "})
        EXPECT_NE(listing.find(entry), std::string::npos) << entry << "\n" << listing;
    EXPECT_EQ(listing.find("keys"), std::string::npos) << listing;
    // The topology carries this computer's sections, masked as the report's are.
    const Support::ProcessResult secrets =
        Support::run({"/usr/bin/python3", "-c",
                      "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nt = z.read('d.xml').decode()\n"
                      "print('sections', 'Environment Variables' in t, 'X_TOKEN' in t)\n"
                      "print('secrets', [s for s in ('token-value-42', 'hunter2', 's3cret') if s in t])\n",
                      archive});
    EXPECT_NE(secrets.output.find("sections True True\nsecrets []"), std::string::npos) << secrets.output;
    EXPECT_EQ(listing.find(".lock"), std::string::npos) << listing;
}

TEST_F(ReportRun, AnArchiveSaysWhenAJournalGaveNothingToPack)
{
    writeFile(dir / "bin/journalctl", "#!/bin/sh\nexit 0\n");
    const std::string archive = dir / "d.zip";
    const Support::ProcessResult result = runTrailwick({"-archive", archive});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const char* said : {"Export the system's journal\n    None packed: journalctl gave no entry of the system's "
                             "journal that this user may read\n",
                             "Export the user's journal\n    None packed: journalctl gave no entry of the user's "
                             "journal that this user may read\n"})
        EXPECT_THAT(result.output, HasSubstr(said));
    const Support::ProcessResult listing = Support::run({"/usr/bin/unzip", "-Z1", archive});
    EXPECT_THAT(listing.output, Not(HasSubstr(".journal"))) << listing.output;
}

TEST_F(ReportRun, AnArchiveThatCannotBeWrittenKeepsTheOldOneAndTheReport)
{
    // Bytes that do not compress, so that the archive outgrows what the disk takes.
    std::mt19937 random(7);
    std::string log(4 << 20, '\0');
    for (char& byte : log)
        byte = static_cast<char>(random());
    writeFile(dir / "data/Orvix/Logs/big.log", log);
    const std::string archive = dir / "d.zip";
    writeFile(archive, "an old archive");
    Support::ProcessResult result;
    {
        const Support::FullDisk full(1 << 20);
        result = runTrailwick({"-archive", archive});
    }
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Failed to write the archive " + archive), std::string::npos) << result.output;
    EXPECT_TRUE(readFile(archive) == "an old archive");
    EXPECT_TRUE(std::filesystem::exists(dir / "d.html"));
    EXPECT_EQ(Support::run({"/usr/bin/xmllint", "--noout", dir / "d.xml"}).exitCode, 0);
}

// An archive alone names its report and topology after itself: a file of the user's of either name stops the run
// before anything is written, and stays as it was; a name given for them is the user's choice.
TEST_F(ReportRun, AnArchiveLeavesAFileOfTheNameOfItsReportOrTopologyAsItWas)
{
    const std::string archive = dir / "d.zip";
    writeFile(dir / "d.xml", "<topology of my own/>");
    const Support::ProcessResult refused = runTrailwick({"-archive", archive, "-no-eventlogs"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.output, HasSubstr("There is already a file " + (dir / "d.xml") + ". The archive " + archive +
                                          " is made of a report and a topology written beside it as d.html and "
                                          "d.xml, which are removed once packed"));
    EXPECT_EQ(readFile(dir / "d.xml"), "<topology of my own/>");
    EXPECT_FALSE(std::filesystem::exists(archive));
    EXPECT_FALSE(std::filesystem::exists(dir / "d.html"));

    const Support::ProcessResult named =
        runTrailwick({"-archive", archive, "-topology", dir / "t.xml", "-no-eventlogs"});
    EXPECT_EQ(named.exitCode, 0) << named.output;
    EXPECT_EQ(Support::run({"/usr/bin/unzip", "-tq", archive}).exitCode, 0);
    EXPECT_EQ(readFile(dir / "d.xml"), "<topology of my own/>");
}

// A window run loads the topology that the command line names, also the one that an archive name implies, and
// builds one as soon as it shows when none is named; the report flags do not make it write anything.
TEST_F(ReportRun, AWindowRunLoadsTheNamedTopologyOrBuildsOneAtStart)
{
    const std::string topology = dir / "t.xml";
    ASSERT_EQ(runTrailwick({"-topology", topology}).exitCode, 0);
    const auto windowRun = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command = environment();
        command.push_back(Support::programPath("Trailwick"));
        command.push_back("-gui");
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<Support::Process>(command);
    };
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-topology", topology}, {"-archive", dir / "t.zip", "-scannetwork"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto window = windowRun(arguments);
        EXPECT_TRUE(window->waitForOutput("Load topology.\n")) << window->output();
        EXPECT_THAT(window->output(), Not(HasSubstr("Start generating topology.")));
        EXPECT_FALSE(window->hasEnded()) << window->output();
        window->signal(SIGTERM);
        window->wait();
    }
    const auto generating = windowRun({});
    EXPECT_TRUE(generating->waitForOutput("Start generating topology.\n")) << generating->output();
    EXPECT_THAT(generating->output(), Not(HasSubstr("Load topology.")));
    generating->signal(SIGTERM);
    generating->wait();
    EXPECT_FALSE(std::filesystem::exists(dir / "t.zip"));
    EXPECT_FALSE(std::filesystem::exists(dir / "t.html"));
}

TEST(TrailwickOptions, TheLastOccurrenceDecidesAndTheArchiveNamesTheRest)
{
    using Trailwick::ReportOptions;
    struct Case {
        std::vector<std::string> arguments;
        ReportOptions report;
        std::string archive, html, topology;
        bool gui = false;
    };
    const std::vector<Case> cases = {
        {{}, {false, false, true, true, false}, "", "", ""},
        {{"-serverreports"}, {true, false, true, true, false}, "", "", ""},
        {{"-scannetwork", "-no-scannetwork"}, {false, false, true, true, false}, "", "", ""},
        {{"-no-scannetwork", "-scannetwork", "-no-eventlogs", "-no-folderListing", "-onlyCurrentVersion"},
         {false, true, false, false, true},
         "",
         "",
         ""},
        {{"-report", "a.html", "-report", "b.html"}, {false, false, true, true, false}, "", "b.html", ""},
        {{"-archive", "out/diag.zip"},
         {false, false, true, true, false},
         "out/diag.zip",
         "out/diag.html",
         "out/diag.xml"},
        {{"-archive", "d.zip", "-report", "r.html", "-gui"},
         {false, false, true, true, false},
         "d.zip",
         "r.html",
         "d.xml",
         true},
    };
    for (const Case& c : cases) {
        Trailwick::TrailwickArgumentParser parser;
        parser.process(c.arguments);
        Trailwick::TrailwickOptions& options = parser.options();
        options.deriveFromArchive();
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_TRUE(options.reportOptions == c.report);
        EXPECT_EQ(options.archiveFile, c.archive);
        EXPECT_EQ(options.reportFile, c.html);
        EXPECT_EQ(options.topologyFile, c.topology);
        EXPECT_EQ(options.gui, c.gui);
    }
}

TEST_F(ReportRun, SaysNoneWhereNothingIsFoundAndListsNoFolderWithoutAnInstallation)
{
    std::filesystem::remove_all(dir / "data/Orvix/installations");
    std::filesystem::remove(dir / "data/mime/packages/orvix.xml");
    std::filesystem::remove(dir / "bin/journalctl");
    writeFile(dir / "bin/journalctl", "#!/bin/sh\necho '{\"MESSAGE\":\"kernel: eth0 up\"}'\n");
    std::filesystem::permissions(dir / "bin/journalctl", std::filesystem::perms::owner_all);
    const std::string report = dir / "d.html";
    const Support::ProcessResult result = runTrailwick({"-report", report, "-folderListing"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string titles =
        "Machine Details|Screen Details|Security Settings|Environment Variables|Disk Space|"
        "Installed Orvix (and related) Software|MPI Information|Runtime Versions|Installed Orvix Services|"
        "File Associations|Application Events from Orvix Software|Network Configuration|"
        "User Preferences for current user from folder|ModelStoreServer Summary|Integrated Queue Summary|Third-Party "
        "Queue Summary|Folder Listings";
    std::vector<std::string> judge = environment();
    judge.insert(judge.end(),
                 {"/usr/bin/python3", Support::sourcePath("tests/Trailwick/check_report.py"), report, titles});
    const Support::ProcessResult check = Support::run(judge);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const std::string text = readFile(report);
    for (const char* none : {"None: no installation of Orvix is recorded on this computer",
                             "None: with no installation recorded, no systemd unit",
                             "None: no application is set to open the suite's files", "None: no entry of the journal",
                             "None: no queue of this kind is listed", "so there is no installation folder to list",
                             "None: the folder holds no preferences file"})
        EXPECT_THAT(text, HasSubstr(none));
}

TEST(TrailwickOptions, HelpListsEveryOptionOfTheProgram)
{
    const Support::ProcessResult help =
        Support::run({"env", "QT_QPA_PLATFORM=offscreen", Support::programPath("Trailwick"), "-help"});
    EXPECT_EQ(help.exitCode, 0) << help.output;
    for (const char* option : {"-archive", "-report", "-topology", "-gui", "-scannetwork", "-no-scannetwork",
                               "-serverreports", "-no-serverreports", "-eventlogs", "-no-eventlogs", "-folderListing",
                               "-no-folderListing", "-onlyCurrentVersion"})
        EXPECT_THAT(help.output, HasSubstr(std::string("\n  ") + option + "\n")) << option;
    EXPECT_THAT(help.output, HasSubstr("Generate topoology File"));
    EXPECT_THAT(help.output, HasSubstr("Include Folder Listing\n"));
    const Support::ProcessResult all =
        Support::run({"env", "QT_QPA_PLATFORM=offscreen", Support::programPath("Trailwick"), "-helpAll"});
    EXPECT_THAT(all.output, HasSubstr("Generate topoology File"));
}

// A word after a switch is taken for its value by a user: the refusal says that the switch takes none.
TEST(TrailwickOptions, AFolderGivenToASwitchIsRefusedSayingThatTheSwitchTakesNone)
{
    const Support::TempDir dir;
    const Support::ProcessResult refused =
        Support::run({"env", "QT_QPA_PLATFORM=offscreen", Support::programPath("Trailwick"), "-report", dir / "r.html",
                      "-folderListing", dir.path()});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.output, HasSubstr("Unknown argument " + dir.path() + ": -folderListing takes no value"));
    EXPECT_FALSE(std::filesystem::exists(dir / "r.html"));
    const Support::ProcessResult unknown = Support::run(
        {"env", "QT_QPA_PLATFORM=offscreen", Support::programPath("Trailwick"), "-report", dir / "r.html", "-listing"});
    EXPECT_THAT(unknown.output, HasSubstr("Unknown argument -listing\n"));
}

TEST(TrailwickOptions, MasksSecretsByNameAndUrlPasswords)
{
    struct Case {
        const char* name;
        const char* value;
        const char* shown;
    };
    for (const Case& c : std::vector<Case>{
             {"X_TOKEN", "abc", "********"},
             {"api_key", "abc", "********"},
             {"MY_PASSWD", "abc", "********"},
             {"Client_Secret", "abc", "********"},
             {"EMPTY_PASSWORD", "", ""},
             {"PROXY", "http://bob:pa:ss@proxy:3128/", "http://bob:********@proxy:3128/"},
             {"PROXY", "http://bob@proxy:3128/ and ftp://u:p@h", "http://bob@proxy:3128/ and ftp://u:********@h"},
             {"PATH", "/usr/bin:/bin", "/usr/bin:/bin"},
             {"HOME", "a@b:c", "a@b:c"},
         })
        EXPECT_EQ(Trailwick::maskedEnvironmentValue(c.name, c.value), c.shown) << c.name << "=" << c.value;
}

// A step that fails is said in its place, in the progress and, for the machine details, in the report, and the report
// goes on: what the step added before it failed stays, and the next step runs.
TEST(ReportSteps, AStepThatFailsIsSaidAndTheNextStillRuns)
{
    struct Messages : Trailwick::MessageInterface {
        std::vector<std::string> lines;
        void addMessage(const QString& line) override { lines.push_back(line.toStdString()); }
    } messages;
    Trailwick::DiagnosticsReport report;
    report.setMessageInterface(&messages);
    const Support::TempDir folder;
    writeFile(folder / "a.txt", "a");
    std::ostringstream html;
    bool nextRan = false;
    report.runGuardedStep("Add Folder Listings.", [&] {
        report.addFolderListing(folder.path(), 0);
        throw std::runtime_error("the disk <d1> went away");
    });
    report.runGuardedStep("Add Machine Details.", [] { throw 42; }, &html);
    report.runGuardedStep("Get Environment Variables", [] { throw std::invalid_argument("x & y"); }, &html);
    report.runGuardedStep("Get Screen Details", [&] { nextRan = true; });

    EXPECT_THAT(messages.lines,
                testing::ElementsAre("Add Folder Listings.", "Caught Exception: the disk <d1> went away",
                                     "Add Machine Details.", "Unknown Exception\n", "Get Environment Variables",
                                     "Caught Exception: x & y", "Get Screen Details"));
    EXPECT_EQ(html.str(), "Unknown Exception<br>\nCaught Exception: x &amp; y<br>\n");
    EXPECT_TRUE(nextRan);
    ASSERT_EQ(report.sections().size(), 1u) << "the listing made before the failure stays";
    EXPECT_THAT(report.sections().begin()->second.body, HasSubstr("a.txt"));
}

} // namespace
