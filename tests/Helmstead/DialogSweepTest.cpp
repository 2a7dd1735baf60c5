// Every editable cell and box of Helmstead's wizards and dialogs, tried as a user tries them: Enter, Escape, Tab, an
// empty value, a refused value and the wheel, with and without a message showing. None may end the program, close
// its dialog, lose what was typed or change a value that the user did not choose. Helmstead's window runs under Xvfb
// beside the suite's real servers, each on a port of its own; each page touched is kept as a picture, and what each
// try did is written to sweep.tsv beside them.

#include "EntityGUI/PropertySheet.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/Entity.h"
#include "Gateway/Views/DataSourcesView.h"
#include "Gateway/Views/RealTimeDataWizard.h"
#include "Helmstead/HelmsteadWindow.h"
#include "Helmstead/SideBarWidget.h"
#include "SchedulerModelGUI/SchedulerServicePage.h"
#include "ServiceGUI/ServiceInstance.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "ServiceGUI/ServiceTypeWidget.h"
#include "ServiceGUI/StatusPage.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QWizard>

#include "EventWait.h"
#include "SuiteServers.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace {

std::filesystem::path sweepFolder()
{
    return std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() /
           "test-output/Helmstead/sweep";
}

void picture(QWidget& window, const std::string& name)
{
    QTest::qWait(150);
    std::filesystem::create_directories(sweepFolder());
    EXPECT_TRUE(window.grab().save(QString::fromStdString((sweepFolder() / name).string()))) << name;
}

/// One line of the sweep's table: program, dialog and page, what was tried, what happened.
void record(const std::string& dialog, const std::string& tried, const std::string& happened)
{
    std::ofstream(sweepFolder() / "sweep.tsv", std::ios::app)
        << "Helmstead\t" << dialog << '\t' << tried << '\t' << happened << '\n';
}

/// The user's folders of the run under Xvfb are those of the run's home.
struct UsersFolders {
    explicit UsersFolders(const std::string& home)
        : config("XDG_CONFIG_HOME", home + "/config"), data("XDG_DATA_HOME", home + "/data"),
          runtime("XDG_RUNTIME_DIR", home + "/run")
    {
    }
    Support::ScopedVariable config;
    Support::ScopedVariable data;
    Support::ScopedVariable runtime;
};

/// Helmstead's window as it first shows, with the servers of the run's home.
struct Helmstead {
    Helmstead() : folders(std::getenv("SWEEP_HOME"))
    {
        setupHelmsteadWindow(window, false);
        window.resize(1100, 700);
        window.slot_show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void open(const char* page) { QTest::mouseClick(window.sideBar()->buttonOf(page), Qt::LeftButton); }
    UsersFolders folders;
    // The window is framed and given the keyboard as a desktop does: the keys pressed on the display reach it.
    const Support::WindowManager manager;
    HelmsteadWindow window{true};
};

/// A wheel turned one notch over the widget that lies under the point, as the window system delivers it.
void turnWheel(QWidget* over, QPoint at, int notches = -1)
{
    QWidget* target = over->childAt(at) ? over->childAt(at) : over;
    const QPoint local = target->mapFrom(over, at);
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    QTest::qWait(50);
}

/// Presses the key on the display's keyboard: the program gets it from the window system in the loop that runs its
/// dialog, as it gets a user's, and not from within the test's own call.
void pressKey(const char* name)
{
    QProcess press;
    press.start(QString::fromStdString(Support::pythonPath()),
                {QString::fromStdString(Support::sourcePath("tests/Helmstead/x_input.py")), name});
    EXPECT_TRUE(waitForEvents([&] { return press.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(press.exitCode(), 0) << press.readAllStandardError().toStdString();
    QTest::qWait(30);
}

/// What is tried on a cell of a property sheet.
enum class Try { Enter, Escape, Tab, EmptyThenEnter, RefusedThenEnter, Wheel };

const char* nameOf(Try action)
{
    switch (action) {
    case Try::Enter: return "a value typed, Enter";
    case Try::Escape: return "a value typed, Escape";
    case Try::Tab: return "a value typed, Tab";
    case Try::EmptyThenEnter: return "emptied, Enter";
    case Try::RefusedThenEnter: return "a refused value typed, Enter";
    case Try::Wheel: return "the wheel over the cell";
    }
    return "";
}

/// The dialog's message: the wizard page's, or the options dialog's.
const QLabel* messageOf(QWidget* dialog)
{
    if (auto* wizard = qobject_cast<QWizard*>(dialog))
        return wizard->currentPage()->findChild<QLabel*>("PageError");
    return dialog->findChild<QLabel*>("error");
}

/// The value as the user gave it: a password's clear text (the row shows it masked).
std::string valueOf(const EntityModel::Attribute& attribute)
{
    return attribute.getKind() == EntityModel::Kind::Password ? attribute.passwordVal() : attribute.toString();
}

/// Tries one action on one row of the sheet of the dialog shown, and checks what it may do: the dialog stays, on its
/// page; Escape and the wheel change nothing; a value ended by Enter or Tab is the one typed, or the one before with a
/// message that says why. What happened, in words.
std::string tryCell(QWidget* dialog, DavoroDED::PropertySheet* sheet, const EntityModel::AttributePath& path,
                    Try action, const std::string& typed, const std::string& where)
{
    SCOPED_TRACE(where + ", " + path.toString() + ": " + nameOf(action));
    // No editor of the try before stays open (Tab opens the next row's), and the rows are as the last edit left them.
    sheet->setCurrentItem(nullptr);
    QTest::qWait(20);
    QTreeWidgetItem* row = sheet->itemOf(path);
    if (!row)
        return "not shown";
    const EntityModel::Attribute* attribute = sheet->entity()->findAttribute(path);
    const std::string before = valueOf(*attribute);
    const QString page =
        qobject_cast<QWizard*>(dialog) ? qobject_cast<QWizard*>(dialog)->currentPage()->objectName() : QString();
    sheet->scrollToItem(row);
    // A row whose editor opens a dialog of its own (the store's models to choose from) sees it closed as it came.
    std::string ownDialog;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* own = qobject_cast<QDialog*>(QApplication::activeModalWidget()); own && own != dialog) {
            ownDialog = own->windowTitle().toStdString();
            own->reject();
        }
    });
    closer.start(100);
    bool typedInto = false;
    if (action == Try::Wheel) {
        turnWheel(sheet->viewport(), sheet->visualItemRect(row).center() + QPoint(sheet->columnWidth(0), 0));
    } else {
        sheet->setCurrentItem(row, 1);
        sheet->editItem(row, 1);
        QTest::qWait(30);
        if (!ownDialog.empty())
            return "opened its own dialog, \"" + ownDialog + "\", closed with Cancel";
        // An editor that takes no keys (a button that opens a dialog): nothing to type into.
        QWidget* focus = QApplication::focusWidget();
        if (!sheet->viewport()->isAncestorOf(focus)) {
            sheet->setCurrentItem(nullptr);
            return "its editor takes no keys";
        }
        if (auto* line = qobject_cast<QLineEdit*>(focus)) {
            typedInto = true;
            line->selectAll();
            QTest::keyClick(line, Qt::Key_Backspace);
            if (action != Try::EmptyThenEnter)
                QTest::keyClicks(line, QString::fromStdString(typed));
        }
        pressKey(action == Try::Escape ? "Escape" : action == Try::Tab ? "Tab" : "Return");
        // The events that the key left behind run now: the deletion of the editor among them.
        QTest::qWait(60);
        if (!ownDialog.empty()) {
            // Enter pressed the editor's button, which opens its dialog.
            EXPECT_TRUE(dialog->isVisible()) << "the dialog was closed";
            sheet->setCurrentItem(nullptr);
            return "the key opened the row's own dialog, \"" + ownDialog + "\", closed with Cancel";
        }
        if (action != Try::Tab) {
            EXPECT_FALSE(sheet->viewport()->isAncestorOf(QApplication::focusWidget())) << "the editor stayed open";
        }
    }
    EXPECT_TRUE(dialog->isVisible()) << "the dialog was closed";
    if (!dialog->isVisible())
        return "closed the dialog";
    if (!ownDialog.empty())
        return "opened its own dialog, \"" + ownDialog + "\", closed with Cancel";
    if (auto* wizard = qobject_cast<QWizard*>(dialog)) {
        EXPECT_EQ(wizard->currentPage()->objectName(), page) << "the page was left";
    }
    attribute = sheet->entity() ? sheet->entity()->findAttribute(path) : nullptr;
    if (!attribute)
        return "the value is gone";
    const std::string after = valueOf(*attribute);
    const QLabel* message = messageOf(dialog);
    const std::string said = message && message->isVisible() ? message->text().toStdString() : std::string();
    if (action == Try::Escape || action == Try::Wheel) {
        EXPECT_EQ(after, before) << "a value that the user did not give";
        return after == before ? "kept \"" + before + "\"" : "changed to \"" + after + "\"";
    }
    // A list's value is changed only by a choice in it, which no key here makes.
    if (!typedInto) {
        EXPECT_EQ(after, before) << "a choice that the user did not make";
        return "kept \"" + after + "\"";
    }
    const std::string wanted = action == Try::EmptyThenEnter ? std::string() : typed;
    if (QString::fromStdString(after).startsWith(QString::fromStdString(wanted)) && (!wanted.empty() || after.empty()))
        return "took \"" + after + "\"" + (said.empty() ? "" : ", says: " + said);
    EXPECT_EQ(after, before) << "neither the value typed nor the one before";
    EXPECT_FALSE(said.empty()) << "a value refused without a word";
    return "refused, kept \"" + after + "\", says: " + said;
}

/// Every editable row of the sheet shown, each action on it, with the text to type.
void sweepSheet(QWidget* dialog, const std::string& where)
{
    auto* sheet = qobject_cast<QWizard*>(dialog)
                      ? qobject_cast<QWizard*>(dialog)->currentPage()->findChild<DavoroDED::PropertySheet*>()
                      : dialog->findChild<DavoroDED::PropertySheet*>();
    ASSERT_NE(sheet, nullptr) << where;
    sheet->expandAll();
    std::vector<EntityModel::AttributePath> rows;
    for (QTreeWidgetItemIterator each(sheet); *each; ++each)
        if ((*each)->flags() & Qt::ItemIsEditable)
            rows.push_back(sheet->pathOf(*each));
    ASSERT_FALSE(rows.empty()) << where;
    const QLabel* message = messageOf(dialog);
    for (const EntityModel::AttributePath& path : rows)
        for (const Try action :
             {Try::Wheel, Try::Escape, Try::RefusedThenEnter, Try::EmptyThenEnter, Try::Tab, Try::Enter}) {
            if (!sheet->itemOf(path))
                continue;
            const std::string typed = action == Try::RefusedThenEnter ? "no such value" : "12";
            const bool shown = message && message->isVisible();
            const std::string happened = tryCell(dialog, sheet, path, action, typed, where);
            record(where, path.toString() + ": " + nameOf(action) + (shown ? ", a message showing" : ""), happened);
            if (testing::Test::HasFatalFailure())
                return;
        }
}

/// Runs `act` on the modal window that the action opens, once it shows.
void onModal(const std::function<void(QWidget*)>& act, const std::function<void()>& open)
{
    bool done = false;
    QTimer::singleShot(300, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal) {
            act(modal);
            done = true;
        }
        if (auto* still = qobject_cast<QDialog*>(QApplication::activeModalWidget()); still && still == modal)
            still->reject();
    });
    open();
    EXPECT_TRUE(done) << "no dialog showed";
}

QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

/// The scheduler's page, once alice has logged in there to the store; null when she could not.
Scheduler::SchedulerServicePage* loggedIn(Helmstead& helmstead)
{
    auto* scheduler = helmstead.window.findChild<Scheduler::SchedulerServicePage*>();
    helmstead.open("Scheduler");
    if (!scheduler || !waitForEvents([&] { return scheduler->loginButton()->isEnabled(); }, 10000))
        return nullptr;
    onModal(
        [](QWidget* modal) {
            modal->findChild<QLineEdit*>("userName")->setText("alice");
            modal->findChild<QLineEdit*>("password")->setText("alice's secret");
            QTest::mouseClick(modal->findChild<QPushButton*>("logIn"), Qt::LeftButton);
        },
        [&] { QTest::mouseClick(scheduler->loginButton(), Qt::LeftButton); });
    return waitForEvents([&] { return scheduler->isLoggedIn() && scheduler->newTaskButton()->isEnabled(); }) ? scheduler
                                                                                                             : nullptr;
}

void runUnderXvfb(const std::vector<SuiteTesting::StoreUser>& users = {})
{
    const Support::TempDir home;
    SuiteTesting::SuiteServers servers(home, users);
    std::filesystem::create_directories(sweepFolder());
    const Support::ProcessResult run =
        Support::runUnderXvfb({"SWEEP_HOME=" + home.path(), "SSL_CERT_FILE=" + (home / "cert.pem")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

} // namespace

/// The wizards of the Integrate page: each page that the wizard reaches with its required values given, each cell of
/// it, before and after Next or Finish has shown the page's message.
TEST(DialogSweep, TheDataSourceWizardsKeepWhatWasTypedAtEveryKey)
{
    if (!Support::underXvfb())
        return runUnderXvfb();
    const std::string csv = std::string(std::getenv("SWEEP_HOME")) + "/racks.csv";
    Support::writeFile(csv, "Name,Device Type,Value: Power (kW)\nA01,Cabinet,4.5\nA02,Cabinet,4.8\n");
    Helmstead helmstead;
    helmstead.open("Integrate");
    auto* sources = helmstead.window.findChild<Gateway::DataSourcesView*>();
    ASSERT_TRUE(waitForEvents([&] { return sources && sources->emptyNote()->isVisible(); }, 10000));
    /// A page of a wizard: the values that make its Next or Finish refuse it (none: it refuses as it first shows),
    /// and those that let it pass; the last page is not left.
    struct Page {
        std::vector<std::pair<const char*, std::string>> refused, passing;
        bool forward = true;
    };
    const struct Wizard {
        const char* kind;
        std::vector<Page> pages;
    } wizards[] = {
        {"File", {{{}, {{"Filename", csv}, {"Name", "Racks"}}}, {{}, {}, false}, {{{"Length Units", "Hall"}}, {}}}},
        {"URL", {{}}},
        {"ODBC", {{}}},
        {"SNMP", {{{{"Name", ""}}, {{"Name", "PDUs"}}}, {{{"Start IP Address", ""}}, {}}}},
        {"IPMI", {{}}},
    };
    for (const Wizard& wizard : wizards) {
        SCOPED_TRACE(wizard.kind);
        QAction* add = actionNamed(sources->addButton()->menu(), wizard.kind);
        ASSERT_NE(add, nullptr);
        onModal(
            [&](QWidget* modal) {
                auto* shown = qobject_cast<QWizard*>(modal);
                ASSERT_NE(shown, nullptr);
                for (std::size_t index = 0; index < wizard.pages.size(); ++index) {
                    const Page& page = wizard.pages[index];
                    const QString name = shown->currentPage()->objectName();
                    const std::string where = "New " + std::string(wizard.kind) + " Data Source, " +
                                              shown->currentPage()->title().toStdString();
                    sweepSheet(shown, where);
                    if (testing::Test::HasFatalFailure())
                        return;
                    auto* sheet = shown->currentPage()->findChild<DavoroDED::PropertySheet*>();
                    if (page.forward) {
                        // The same cells once Next (or Finish) has refused the page, with its message showing.
                        for (const auto& [row, value] : page.refused)
                            ASSERT_TRUE(sheet->editValue(EntityModel::AttributePath(row), value)) << row;
                        const bool last = shown->currentId() == shown->pageIds().back();
                        QTest::mouseClick(shown->button(last ? QWizard::FinishButton : QWizard::NextButton),
                                          Qt::LeftButton);
                        QTest::qWait(100);
                        ASSERT_TRUE(shown->isVisible()) << "the wizard finished with the page refused";
                        ASSERT_EQ(shown->currentPage()->objectName(), name) << "the page was taken";
                        const QLabel* message = messageOf(shown);
                        ASSERT_TRUE(message->isVisible());
                        record(where, "Next or Finish", "refused, says: " + message->text().toStdString());
                        picture(*shown,
                                std::string("wizard-") + wizard.kind + "-" + name.toStdString() + "-refused.png");
                        sweepSheet(shown, where);
                        if (testing::Test::HasFatalFailure())
                            return;
                    }
                    if (index + 1 == wizard.pages.size())
                        break;
                    sheet = shown->currentPage()->findChild<DavoroDED::PropertySheet*>();
                    for (const auto& [row, value] : page.passing)
                        ASSERT_TRUE(sheet->editValue(EntityModel::AttributePath(row), value)) << row;
                    QTest::mouseClick(shown->button(QWizard::NextButton), Qt::LeftButton);
                    QTest::qWait(100);
                    ASSERT_NE(shown->currentPage()->objectName(), name) << messageOf(shown)->text().toStdString();
                }
                picture(*shown, std::string("wizard-") + wizard.kind + "-swept.png");
            },
            [&] { add->trigger(); });
        if (testing::Test::HasFatalFailure())
            return;
    }
    // Every wizard was cancelled: the gateway holds no source.
    QTest::qWait(300);
    EXPECT_TRUE(sources->emptyNote()->isVisible());
}

/// The SNMP wizard does not finish with its fields empty, and says what it needs; with a name and a range of one
/// address it finishes, and the source is listed by its name.
TEST(DialogSweep, TheSNMPWizardAsksForANameAndHostsBeforeItFinishes)
{
    if (!Support::underXvfb())
        return runUnderXvfb();
    Helmstead helmstead;
    helmstead.open("Integrate");
    auto* sources = helmstead.window.findChild<Gateway::DataSourcesView*>();
    ASSERT_TRUE(waitForEvents([&] { return sources && sources->emptyNote()->isVisible(); }, 10000));
    std::vector<std::string> said;
    onModal(
        [&](QWidget* modal) {
            auto* wizard = qobject_cast<QWizard*>(modal);
            ASSERT_NE(wizard, nullptr);
            const auto forward = [&] {
                QAbstractButton* button = wizard->button(
                    wizard->currentId() == wizard->pageIds().back() ? QWizard::FinishButton : QWizard::NextButton);
                QTest::mouseClick(button, Qt::LeftButton);
                QTest::qWait(100);
                const QLabel* message = messageOf(wizard);
                said.push_back(wizard->isVisible() && message && message->isVisible() ? message->text().toStdString()
                                                                                      : std::string());
            };
            forward();
            ASSERT_TRUE(wizard->isVisible());
            EXPECT_EQ(wizard->currentPage()->objectName(), "Login");
            picture(*wizard, "wizard-SNMP-no-name.png");
            auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Name"), "PDUs"));
            forward();
            ASSERT_EQ(wizard->currentPage()->objectName(), "Options");
            forward();
            ASSERT_TRUE(wizard->isVisible()) << "finished with no hosts";
            picture(*wizard, "wizard-SNMP-no-hosts.png");
            sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Start IP Address"), "10.0.0.x"));
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("End IP Address"), "10.0.0.1"));
            forward();
            ASSERT_TRUE(wizard->isVisible()) << "finished with an address that is none";
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Start IP Address"), "127.0.0.1"));
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("End IP Address"), "127.0.0.1"));
            forward();
            EXPECT_FALSE(wizard->isVisible()) << said.back();
        },
        [&] { actionNamed(sources->addButton()->menu(), "SNMP")->trigger(); });
    EXPECT_THAT(said, testing::ElementsAre(
                          "Give the source a Name: the list of data sources shows it by its name.", "",
                          "Give the Start IP Address and the End IP Address of the hosts to ask (such as 10.0.0.1 "
                          "and 10.0.0.20), or DNS Names as the IP Definition Type and the hosts' names.",
                          "The range's address \"10.0.0.x\" is not an IPv4 address.", ""));
    ASSERT_TRUE(waitForEvents([&] { return sources->findChild<QWidget*>() && !sources->emptyNote()->isVisible(); }));
    QTest::qWait(500);
    picture(helmstead.window, "integrate-SNMP-added.png");
}

/// New Task's dialog, each kind of task, each cell: Enter ends the edit of a value and leaves the dialog open; the
/// scheduler is sent no task for a dialog that was then cancelled.
TEST(DialogSweep, NewTaskKeepsItsDialogOpenAtEveryKey)
{
    if (!Support::underXvfb())
        return runUnderXvfb({{"alice", "alice's secret", "3,6,8"}});
    Helmstead helmstead;
    Scheduler::SchedulerServicePage* scheduler = loggedIn(helmstead);
    ASSERT_NE(scheduler, nullptr);
    QMenu* kinds = scheduler->newTaskButton()->menu();
    ASSERT_NE(kinds, nullptr);
    ASSERT_FALSE(kinds->actions().isEmpty());
    // Every cell of the first kind's dialog; the Name of every other kind's, with Enter.
    for (QAction* kind : kinds->actions()) {
        const std::string where = "New Task, " + kind->text().toStdString();
        onModal(
            [&](QWidget* dialog) {
                if (kind == kinds->actions().front()) {
                    sweepSheet(dialog, where);
                } else {
                    auto* sheet = dialog->findChild<DavoroDED::PropertySheet*>();
                    ASSERT_NE(sheet, nullptr);
                    record(where, "Name: a value typed, Enter",
                           tryCell(dialog, sheet, EntityModel::TypeRef("Name"), Try::Enter, "Hall solve", where));
                }
                picture(*dialog, "new-task-" + kind->text().toStdString() + ".png");
            },
            [&] { kind->trigger(); });
        if (testing::Test::HasFatalFailure())
            return;
    }
    const std::string noTasks = "holds no tasks yet";
    QTest::qWait(500);
    EXPECT_THAT(scheduler->pageNote()->text().toStdString(), testing::HasSubstr(noTasks));
}

/// The settings page: the wheel over any port box scrolls the page and changes no port, with the box in sight or
/// not; a port that the user types is saved, and the scheduler's page then says that none answers there, where
/// before it was logged in.
TEST(DialogSweep, TheWheelChangesNoPortAndAPortTypedIsTheOneConnected)
{
    if (!Support::underXvfb())
        return runUnderXvfb({{"alice", "alice's secret", "3,6,8"}});
    Helmstead helmstead;
    Scheduler::SchedulerServicePage* scheduler = loggedIn(helmstead);
    ASSERT_NE(scheduler, nullptr);

    helmstead.open("Settings");
    QTest::qWait(300);
    const std::string configHome = std::getenv("XDG_CONFIG_HOME");
    const int schedulerPort = SuiteTesting::SuiteServers::portOf(configHome, "SchedulerServer");
    std::vector<std::pair<QSpinBox*, ServiceGUI::ServiceTypeWidget*>> boxes;
    for (ServiceGUI::ServiceTypeWidget* type :
         helmstead.window.settingsPage()->findChildren<ServiceGUI::ServiceTypeWidget*>())
        if (auto* table = type->findChild<QTableWidget*>("instances"))
            for (int row = 0; row < table->rowCount(); ++row)
                if (auto* box = qobject_cast<QSpinBox*>(table->cellWidget(row, 1)))
                    boxes.emplace_back(box, type);
    ASSERT_GE(boxes.size(), 5u);
    auto* scroll = helmstead.window.settingsPage()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    for (const auto& [box, type] : boxes) {
        const int before = box->value();
        scroll->ensureWidgetVisible(box);
        QTest::qWait(50);
        for (const int notches : {-1, -1, 1, -1})
            turnWheel(box, box->rect().center(), notches);
        EXPECT_EQ(box->value(), before) << type->objectName().toStdString();
        record("Settings, " + type->objectName().toStdString() + " port", "the wheel over the box, four notches",
               box->value() == before ? "kept " + std::to_string(before) : "moved to " + std::to_string(box->value()));
    }
    picture(helmstead.window, "settings-after-the-wheel.png");
    EXPECT_TRUE(scheduler->isLoggedIn()) << "the wheel changed the scheduler's connection";

    // The scheduler's port chosen and typed: the box takes it at Enter, and the page says what is true of it.
    ServiceGUI::ServiceTypeWidget* schedulers = helmstead.window.settingsPage()->findServiceTypeWidget("Scheduler");
    auto* box = qobject_cast<QSpinBox*>(schedulers->findChild<QTableWidget*>("instances")->cellWidget(0, 1));
    ASSERT_EQ(box->value(), schedulerPort);
    const int nothing = Support::reservedPort();
    scroll->ensureWidgetVisible(box);
    QTest::mouseClick(box, Qt::LeftButton);
    auto* line = box->findChild<QLineEdit*>();
    line->selectAll();
    QTest::keyClicks(line, QString::number(nothing));
    EXPECT_EQ(schedulers->instances()[0]->port(), schedulerPort) << "taken before it was ended";
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(schedulers->instances()[0]->port(), nothing);
    record("Settings, Scheduler port", "chosen, " + std::to_string(nothing) + " typed, Enter",
           "saved " + std::to_string(schedulers->instances()[0]->port()));
    helmstead.open("Scheduler");
    const std::string says = "Not connected to the scheduler at localhost:" + std::to_string(nothing);
    EXPECT_TRUE(waitForEvents([&] {
        return scheduler->pageNote()->text().toStdString().find(says) != std::string::npos;
    })) << scheduler->pageNote()->text().toStdString();
    picture(helmstead.window, "scheduler-after-the-port-changed.png");
    helmstead.open("Status");
    const std::string row = "Scheduler/localhost:" + std::to_string(nothing);
    EXPECT_TRUE(waitForEvents([&] {
        const auto rows = SuiteTesting::statusRows(*helmstead.window.statusPage());
        return rows.contains(row) && rows.at(row) == "Not connected";
    })) << testing::PrintToString(SuiteTesting::statusRows(*helmstead.window.statusPage()));
    picture(helmstead.window, "status-after-the-port-changed.png");
}
