#include "ConnectionStandIn.h"
#include "EntityGUI/BackstageButton.h"
#include "EntityGUI/FileDialogPreferences.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "EntityModel/UpdateManager.h"
#include "Foundation/BuildBanner.h"
#include "Helmstead/HelmsteadWindow.h"
#include "Helmstead/LogProgressDialog.h"
#include "Helmstead/SideBarWidget.h"
#include "Helmstead/SupportPage.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "ServiceGUI/StatusPage.h"
#include "Stowhaven/EditorContext.h"
#include "Support/Environment.h"
#include "Support/HelpPages.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCommonStyle>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "EventWait.h"
#include <QTimer>

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

/// One application for the program, with the user's folders in a folder of its own.
class WindowEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        home_ = std::make_unique<Support::TempDir>();
        for (const char* folder : {"config", "data", "run"})
            std::filesystem::create_directories(*home_ / folder);
        std::filesystem::permissions(*home_ / "run", std::filesystem::perms::owner_all);
        setenv("XDG_CONFIG_HOME", (*home_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (*home_ / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (*home_ / "run").c_str(), 1);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // A test that makes an application of its own runs alone in a process that has none other.
        if (!qEnvironmentVariableIsEmpty("HELMSTEAD_TEST_OWN_APPLICATION"))
            return;
        static int argc = 1;
        static char name[] = "Helmstead";
        static char* argv[] = {name, nullptr};
        application_ = new QApplication(argc, argv);
        QCoreApplication::setApplicationName("Helmstead");
    }
    void TearDown() override
    {
        delete application_;
        home_.reset();
    }

private:
    std::unique_ptr<Support::TempDir> home_;
    QApplication* application_ = nullptr;
};

const auto* const environment = testing::AddGlobalTestEnvironment(new WindowEnvironment);

/// Each test has user folders of its own: the servers' lists and the suite preferences that one test writes are not
/// the next one's, whether they run in one process or each in its own.
class OwnUserFolders : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override
    {
        home_ = std::make_unique<Support::TempDir>();
        for (const char* folder : {"config", "data"})
            std::filesystem::create_directories(*home_ / folder);
        config_.emplace("XDG_CONFIG_HOME", *home_ / "config");
        data_.emplace("XDG_DATA_HOME", *home_ / "data");
        // Qt reads the user's settings folder once a process: tell it of each test's.
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(*home_ / "config"));
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        data_.reset();
        config_.reset();
        home_.reset();
    }

private:
    std::unique_ptr<Support::TempDir> home_;
    std::optional<Support::ScopedVariable> config_;
    std::optional<Support::ScopedVariable> data_;
};

const bool ownUserFolders = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new OwnUserFolders);
    return true;
}();

std::unique_ptr<HelmsteadWindow> makeWindow()
{
    auto window = std::make_unique<HelmsteadWindow>(true);
    setupHelmsteadWindow(*window, false);
    return window;
}

QStringList menuTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isSeparator() ? "-" : action->text());
    return texts;
}

using Connection = ConnectionStandIn;

void attach(Connection& connection, HelmsteadWindow& window)
{
    QObject::connect(&connection, &Connection::updateRunningJobs, &window, &HelmsteadWindow::slot_updateRunningJobs);
    QObject::connect(&connection, &Connection::onConnectionStateChange, &window,
                     &HelmsteadWindow::slot_onConnectionStateChange);
}

bool samePicture(const QPixmap& a, const QPixmap& b)
{
    return a.toImage() == b.toImage();
}

} // namespace

TEST(Window, WithoutServicesHasStatusSettingsAndSupport)
{
    const std::size_t updaters = EntityModel::UpdateManager::updaterCount();
    const auto window = makeWindow();
    EXPECT_EQ(EntityModel::UpdateManager::updaterCount(), updaters + 2);       // the preferences' and the rooms'
    EXPECT_TRUE(EntityModel::UpdateManager::updatersFor("Room", 1.0).empty()); // this release's files need none
    SideBarWidget& bar = *window->sideBar();
    EXPECT_THAT(bar.labels(), ElementsAre("Status", "Settings", "Support"));
    const int largeIcon = QCommonStyle().pixelMetric(QStyle::PM_LargeIconSize); // 32 at 96 dots per inch
    EXPECT_EQ(bar.buttonOf("Status")->width(), largeIcon * 4);
    EXPECT_TRUE(window->statusPage()->isVisibleTo(window.get()));
    EXPECT_FALSE(window->supportPage()->isVisibleTo(window.get()));
    EXPECT_THAT(menuTexts(*window->trayMenu()),
                ElementsAre("Show Window", "Hide Window", "-", "Settings", "About", "-", "Close"));
    EXPECT_EQ(window->minimumSize(), QSize(200, 200));
    EXPECT_THAT(EntityModel::EntityLoader::validProductHeaders(),
                testing::IsSupersetOf({"VeltraneKQ", "RoomEditor", "RoomChangeManager", "CabinetEditor",
                                       "ReducedRoomEditor", "QuorvaneSolver"}));
    EXPECT_THAT(window->windowTitle().toStdString(), testing::StartsWith("Helmstead - "));
    EXPECT_EQ(EditorContext::mainWindow(), window.get()) << "the parent of the model store's dialogs";
    // A model saved through the program's definitions names it as the product that last modified the model.
    {
        const Support::TempDir folder;
        EntityModel::DataFactory& factory = *EntityModel::EntityEditor::getDataFactory();
        const EntityModel::EntityPtr room =
            EntityModel::EntityLoader(factory).parseModel(R"(<Room_Project Last_Modified_in="RoomEditor"/>)").root;
        EntityModel::EntitySaver(factory).saveEntity(*room, folder / "saved.xml");
        const Support::ProcessResult product =
            Support::run({"xmllint", "--xpath", "string(//Last_Modified_in)", folder / "saved.xml"});
        EXPECT_THAT(product.output, testing::MatchesRegex("Helmstead\n?"));
    }

    window->slot_about();
    EXPECT_TRUE(window->supportPage()->isVisibleTo(window.get()));
    EXPECT_FALSE(window->statusPage()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->isVisible());

    // Neither a page without a button, nor a type without a page, nor a click on the checked button changes it.
    QWidget stray;
    bar.selectPage(&stray);
    bar.selectPage(nullptr);
    bar.selectServiceSection("Queue");
    bar.selectServiceSection("Nonsense");
    QTest::mouseClick(bar.buttonOf("Support"), Qt::LeftButton);
    EXPECT_TRUE(bar.buttonOf("Support")->isChecked());
    EXPECT_TRUE(window->supportPage()->isVisibleTo(window.get()));

    QTest::mouseClick(bar.buttonOf("Settings"), Qt::LeftButton);
    EXPECT_TRUE(window->settingsPage()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->settingsPage()->findChild<QWidget*>("noServices"));
    EXPECT_TRUE(window->settingsPage()->findAllServiceTypeWidgets("Queue").empty());
    EXPECT_EQ(window->settingsPage()->findServiceTypeWidget("ModelStore"), nullptr);
}

TEST(Window, TrayTurnsWhileAnyConnectionHasRunningJobs)
{
    const auto window = makeWindow();
    QMovie* animation = window->runningJobsAnimation();
    ASSERT_NE(animation, nullptr);
    Connection first;
    Connection second;
    attach(first, *window);
    attach(second, *window);

    first.report(3);
    second.report(0);
    EXPECT_EQ(animation->state(), QMovie::Running);
    ASSERT_TRUE(waitForEvents([&] { return !samePicture(window->trayPicture(), window->normalIcon()); }));
    window->slot_updateOverallStatus(false); // the animation keeps the tray
    EXPECT_FALSE(samePicture(window->trayPicture(), window->warningIcon()));

    first.report(0);
    EXPECT_EQ(animation->state(), QMovie::NotRunning);
    EXPECT_TRUE(samePicture(window->trayPicture(), window->normalIcon()));

    second.report(-4);
    EXPECT_EQ(window->runningJobs().value(&second), 0);
    first.report(2);
    second.report(1);
    first.changeState(4); // any state but a lost connection leaves the count
    EXPECT_EQ(window->runningJobs().value(&first), 2);
    first.changeState(HelmsteadWindow::connectionLost);
    EXPECT_EQ(window->runningJobs().value(&first), 0);
    EXPECT_EQ(animation->state(), QMovie::Running);
    second.changeState(HelmsteadWindow::connectionLost);
    EXPECT_EQ(animation->state(), QMovie::NotRunning);

    window->slot_updateOverallStatus(false);
    EXPECT_TRUE(samePicture(window->trayPicture(), window->warningIcon()));
    window->slot_updateOverallStatus(true);
    EXPECT_TRUE(samePicture(window->trayPicture(), window->normalIcon()));
}

TEST(Window, WarningCoversTheLowerRightFiveEighths)
{
    const auto window = makeWindow();
    ASSERT_EQ(HelmsteadWindow::trayPictureEdge(), QCommonStyle().pixelMetric(QStyle::PM_LargeIconSize) / 2);
    const QImage normal = window->normalIcon().toImage();
    const QImage warning = window->warningIcon().toImage();
    const int edge = HelmsteadWindow::trayPictureEdge();
    ASSERT_EQ(normal.size(), QSize(edge, edge));
    // 16 pixels: the sign is 10 by 10 at (6, 6).
    const int start = edge - (static_cast<int>(std::lround(edge / 8.0)) + static_cast<int>(std::lround(edge / 2.0)));
    int changedOutside = 0;
    int changedInside = 0;
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x)
            if (normal.pixel(x, y) != warning.pixel(x, y))
                ++(x >= start && y >= start ? changedInside : changedOutside);
    EXPECT_EQ(changedOutside, 0);
    EXPECT_GT(changedInside, 20);
}

TEST(Window, ClicksAndClosingShowAndHide)
{
    const auto window = makeWindow();
    const auto hidden = [] { return QSettings("Veltrane", "Helmstead").value("/Helmstead/hidden"); };
    window->slot_hide();
    EXPECT_TRUE(hidden().toBool());
    window->slot_activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window->isVisible());
    window->slot_activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(hidden().toBool());

    // Closing never closes: with no tray the window goes down to the task bar, where it can be found again.
    QSignalSpy quits(window.get(), &HelmsteadWindow::quitApplication);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isMinimized() || window->isHidden());
    {
        const Support::ScopedVariable closeToo("KV_ORVIX_CLOSE_HELMSTEAD", "");
        window->slot_show();
        EXPECT_FALSE(window->close());
    }
    EXPECT_TRUE(quits.wait(2000));
    EXPECT_TRUE(window->isHidden());
    EXPECT_TRUE(hidden().toBool());
}

namespace {

/// A diagnostics program that writes its arguments and its parent, one a line, and then stays a while.
class DiagnosticsStandIn {
public:
    DiagnosticsStandIn() : path_("PATH", folder_.path() + ":" + std::getenv("PATH"))
    {
        Support::writeFile(folder_ / "Trailwick", "#!/bin/sh\n"
                                                  "out=" +
                                                      folder_.path() +
                                                      "/run.$$\n"
                                                      "{ echo \"parent $PPID\"; printf '%s\\n' \"$@\"; } > $out.part\n"
                                                      "mv $out.part $out\n"
                                                      "sleep 2\n"
                                                      "[ \"$1\" = -archive ] && echo report > \"$2\"\n"
                                                      "exit 0\n");
        std::filesystem::permissions(folder_ / "Trailwick", std::filesystem::perms::owner_all);
    }

    /// The lines of each run so far.
    std::vector<std::vector<std::string>> runs() const
    {
        std::vector<std::vector<std::string>> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            if (entry.path().filename().string().starts_with("run.") && entry.path().extension() != ".part") {
                std::ifstream file(entry.path());
                std::vector<std::string> lines;
                for (std::string line; std::getline(file, line);)
                    lines.push_back(line);
                found.push_back(lines);
            }
        return found;
    }
    std::string folder() const { return folder_.path(); }

private:
    Support::TempDir folder_;
    Support::ScopedVariable path_;
};

/// Answers the next file dialog with a file, or cancels it.
void answerFileDialog(const QString& file, QString* proposed = nullptr)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, file, proposed] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (proposed)
            *proposed = dialog->selectedFiles().value(0);
        if (file.isEmpty()) {
            dialog->reject();
        } else {
            // As the user types it: the folder, then the name.
            dialog->setDirectory(QFileInfo(file).path());
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QFileInfo(file).fileName());
            QMetaObject::invokeMethod(dialog, "accept");
        }
        timer->deleteLater();
    });
    timer->start(20);
}

/// A click as the window system delivers it, so that the program reads the modifiers held.
void clickWith(QWidget& button, Qt::KeyboardModifiers modifiers)
{
    QWidget* top = button.window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, modifiers, button.mapTo(top, button.rect().center()));
}

} // namespace

TEST(SupportPage, ModifiersGiveTrailwickItsThreeArgumentLists)
{
    const DiagnosticsStandIn trailwick;
    SupportPage page;
    page.resize(600, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QWidget* diagnostics = nullptr;
    for (auto* button : page.findChildren<DavoroDED::BackstageButton*>())
        if (button->title() == "Run Diagnostics")
            diagnostics = button;
    ASSERT_NE(diagnostics, nullptr);
    QSignalSpy started(&page, &SupportPage::diagnosticsStarted);

    const std::string topology = trailwick.folder() + "/room.xml";
    Support::writeFile(topology, "<Room/>");
    const std::string archive = trailwick.folder() + "/report.ZIP";
    DavoroDED::FileDialogPreferences::setDefaultPath("Diagnostics", {});

    // The dialogs run inside the clicks: each answer is set up before its click.
    clickWith(*diagnostics, Qt::ControlModifier | Qt::AltModifier);
    answerFileDialog({}); // Alt with a cancelled dialog starts nothing
    clickWith(*diagnostics, Qt::AltModifier);
    answerFileDialog(QString::fromStdString(topology));
    clickWith(*diagnostics, Qt::AltModifier);
    QString proposed;
    answerFileDialog(QString::fromStdString(archive), &proposed);
    clickWith(*diagnostics, Qt::NoModifier);
    ASSERT_EQ(started.size(), 3);
    EXPECT_EQ(proposed, QDir::homePath() + "/Diagnostics.zip") << "a first report is proposed at home, not at the root";
    EXPECT_EQ(DavoroDED::FileDialogPreferences::getDefaultPath("Diagnostics").toStdString(), archive + ".zip");

    ASSERT_TRUE(Support::waitUntil([&] { return trailwick.runs().size() == 3; }));
    std::vector<std::vector<std::string>> arguments;
    for (std::vector<std::string> run : trailwick.runs()) {
        // Started detached: no child of this process, so it outlives the program.
        EXPECT_NE(run.front(), "parent " + std::to_string(::getpid()));
        arguments.emplace_back(run.begin() + 1, run.end());
    }
    EXPECT_THAT(arguments,
                testing::UnorderedElementsAre(ElementsAre("-gui"), ElementsAre("-gui", "-topology", topology),
                                              ElementsAre("-archive", archive + ".zip")));
    // The page says where the report went once the run has written it.
    const QLabel* note = page.diagnosticsNote();
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->text().startsWith("The diagnostics report is saved"); }, 10000))
        << note->text().toStdString();
    EXPECT_EQ(note->text().toStdString(), "The diagnostics report is saved in " + archive + ".zip.");
}

TEST(SupportPage, SaysWhenThereIsNoDiagnosticsProgram)
{
    const Support::ScopedVariable path("PATH", "/nonexistent");
    SupportPage page;
    QSignalSpy failed(&page, &SupportPage::diagnosticsFailed);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    for (auto* button : page.findChildren<DavoroDED::BackstageButton*>())
        if (button->title() == "Run Diagnostics")
            clickWith(*button, Qt::ControlModifier);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_THAT(failed.front().front().toString().toStdString(), HasSubstr("Trailwick"));
    EXPECT_THAT(SupportPage::aboutText().toStdString(),
                HasSubstr("<p>About Helmstead</p><p>Version: 2023.1.1, build " + buildNumber() + " of "));
}

// The Support page's Help opens the page that the build ships beside the program: no box says that none was found,
// and the page is sound; it is kept as drawn.
TEST(SupportPage, HelpOpensTheShippedPageOfHelmstead)
{
    const std::filesystem::path shot =
        std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() /
        "test-output/Helmstead/help.png";
    if (!Support::underXvfb()) {
        std::filesystem::remove(shot);
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(shot));
        return;
    }
    Support::OpenedHelpPage opened;
    const auto window = makeWindow();
    window->resize(900, 650);
    window->slot_show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(window->sideBar()->buttonOf("Support"), Qt::LeftButton);
    DavoroDED::BackstageButton* help = nullptr;
    for (auto* button : window->supportPage()->findChildren<DavoroDED::BackstageButton*>())
        if (button->title() == "Help")
            help = button;
    ASSERT_NE(help, nullptr);
    clickWith(*help, Qt::NoModifier);
    EXPECT_TRUE(Support::isShippedHelpPage(opened.file(), "Helmstead/Helmstead.html")) << opened.file();
    for (const QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->objectName() == "HelpSystemMessage" && top->isVisible());
    Support::expectSoundHelpPage(opened.file());
    EXPECT_TRUE(opened.browser.toPlainText().contains("Model Store")) << opened.browser.toPlainText().toStdString();
    opened.browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&opened.browser));
    std::filesystem::create_directories(shot.parent_path());
    EXPECT_TRUE(opened.browser.grab().save(QString::fromStdString(shot.string())));
}

/// The log dialog shows itself for output and for a failing end, not for a run that ends well in silence.
TEST(LogProgressDialog, ShowsOutputAndAFailureButNotASilentSuccess)
{
    const struct {
        const char* script;
        bool shown;
        const char* text;
    } runs[] = {
        {"exit 0", false, ""},
        {"printf 'one\\r\\ntwo' >&2; exit 0", true, "one\ntwo"},
        {"printf 'out'; exit 3", true, "out\nProcess returned error code: 3 "},
        // What the program prints is text, kept as it came: a store's page of markup quoted in an error, say.
        {"printf 'Error: <html><b>502</b> Bad Gateway</html>\\n'; exit 0", true,
         "Error: <html><b>502</b> Bad Gateway</html>"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.script);
        QProcess process;
        LogProgressDialog dialog(nullptr, &process);
        QObject::connect(&process, &QProcess::readyReadStandardError, &dialog,
                         &LogProgressDialog::slot_readStandardError);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &dialog,
                         &LogProgressDialog::slot_readStandardOutput);
        QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &dialog,
                         &LogProgressDialog::slot_finished);
        EXPECT_FALSE(dialog.buttonBox()->isEnabled());
        process.start("sh", {"-c", run.script});
        ASSERT_TRUE(waitForEvents([&] { return dialog.buttonBox()->isEnabled(); }));
        EXPECT_EQ(dialog.isVisible(), run.shown);
        EXPECT_THAT(dialog.logText().toStdString(), testing::StartsWith(run.text));
    }
}
