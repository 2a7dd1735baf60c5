// Every editable cell and box of Helmstead's wizards and dialogs, tried as a user tries them: Enter, Escape, Tab, an
// empty value, a refused value and the wheel, with and without a message showing. None may end the program, close
// its dialog, lose what was typed or change a value that the user did not choose. Helmstead's window runs under Xvfb
// beside the suite's real servers, each on a port of its own; each page touched is kept as a picture, and what each
// try did is written to sweep.tsv beside them.

#include "EntityGUI/PropertySheet.h"
#include "EntityGUI/OptionsDialog.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/Entity.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntitySaver.h"
#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/IButton/IButtonWriter.h"
#include "Gateway/IButton/SimulatedBus.h"
#include "Gateway/Views/ChangeManagementDialog.h"
#include "Gateway/Views/DataSourceWidget.h"
#include "Gateway/Views/DataSourcesView.h"
#include "Gateway/Views/DevicesView.h"
#include "Gateway/Views/GatewayActions.h"
#include "Gateway/Views/IButtonDialogs.h"
#include "Gateway/Views/TemplateEditorDialog.h"
#include "Gateway/Views/WebServicePushTestDialog.h"
#include "EntityGUI/EntityTree.h"
#include "EntityGUI/ListView.h"
#include "SchedulerModelGUI/TasksView.h"
#include "Gateway/Views/RealTimeDataWizard.h"
#include "Helmstead/GatewayServicePage.h"
#include "Helmstead/HelmsteadWindow.h"
#include "Helmstead/SideBarWidget.h"
#include "SchedulerModelGUI/SchedulerServicePage.h"
#include "ServiceGUI/ServiceInstance.h"
#include "ServiceGUI/ServiceInstanceOrvixCPP.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "ServiceGUI/ServiceTypeWidget.h"
#include "ServiceGUI/StatusPage.h"
#include "Support/Environment.h"
#include "Support/HelpPages.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/VirtualDisplay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QWizard>

#include "DialogSweep.h"
#include "EventWait.h"
#include "SuiteServers.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace DialogSweeping;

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


/// The text that a box of a dialog built of widgets shows: a line's, a spin box's, a list's choice.
QString textOfBox(QWidget* box)
{
    if (auto* line = qobject_cast<QLineEdit*>(box))
        return line->text();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(box))
        return spin->text();
    if (auto* list = qobject_cast<QComboBox*>(box))
        return list->currentText();
    return {};
}

/// A box as the user knows it: by the label beside it in its form, or else by its object's name.
std::string boxName(QWidget* dialog, QWidget* box)
{
    for (QFormLayout* form : dialog->findChildren<QFormLayout*>())
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(box)))
            return label->text().replace("&&", QChar(0)).remove('&').replace(QChar(0), '&').toStdString();
    return box->objectName().toStdString();
}

bool scrolledPast(QWidget* box)
{
    for (QWidget* up = box->parentWidget(); up; up = up->parentWidget())
        if (qobject_cast<QScrollArea*>(up))
            return true;
    return false;
}

/// Tries one action on one box of a dialog built of widgets: the wheel changes no value of a box that a page scrolls
/// past; Tab keeps what the box shows and the dialog; Enter keeps both, or ends the dialog where `enterEnds` (its
/// default button's work). Escape is the dialog's Cancel and is not tried here. What happened, in words.
std::string tryBox(QWidget* dialog, QWidget* box, Try action, const QString& typed, bool enterEnds)
{
    SCOPED_TRACE(box->objectName().toStdString() + ": " + nameOf(action));
    const QString before = textOfBox(box);
    if (action == Try::Wheel) {
        box->clearFocus();
        turnWheel(box, box->rect().center());
        const QString after = textOfBox(box);
        if (scrolledPast(box)) {
            EXPECT_EQ(after, before) << "a value that the user did not give";
        }
        return after == before ? "kept \"" + before.toStdString() + "\""
                               : "changed to \"" + after.toStdString() + "\"";
    }
    box->setFocus();
    QTest::qWait(20);
    auto* line = qobject_cast<QLineEdit*>(box) ? qobject_cast<QLineEdit*>(box) : box->findChild<QLineEdit*>();
    if (line && !line->isReadOnly() && line->isVisible()) {
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        if (action != Try::EmptyThenEnter)
            QTest::keyClicks(line, typed);
    }
    const QString shown = textOfBox(box);
    pressKey(action == Try::Tab ? "Tab" : "Return");
    QTest::qWait(60);
    if (!dialog->isVisible()) {
        EXPECT_TRUE(enterEnds && action != Try::Tab) << "the dialog was closed";
        return "ended the dialog, as its default button does";
    }
    EXPECT_EQ(textOfBox(box), shown) << "what was typed was lost";
    if (action == Try::Tab) {
        EXPECT_NE(QApplication::focusWidget(), line ? static_cast<QWidget*>(line) : box) << "Tab left the focus";
    }
    const QString after = textOfBox(box);
    return after == before ? "kept \"" + after.toStdString() + "\"" : "shows \"" + after.toStdString() + "\"";
}

/// Every box of a dialog built of widgets that the user can type into or choose in: the wheel, a value then Tab, a
/// refused value then Tab; then Enter in each of `enterIn` (none by default: Enter would end the dialog).
void sweepBoxes(QWidget* dialog, const std::string& where, const QString& typed = "12")
{
    std::vector<QWidget*> boxes;
    for (QWidget* each : dialog->findChildren<QWidget*>()) {
        const bool box = qobject_cast<QLineEdit*>(each) || qobject_cast<QAbstractSpinBox*>(each) ||
                         qobject_cast<QComboBox*>(each);
        // The line inside a spin box or a list is tried as the box; a sheet's cells are swept as cells.
        if (!box || !each->isVisible() || !each->isEnabled() || qobject_cast<QAbstractSpinBox*>(each->parentWidget()) ||
            qobject_cast<QComboBox*>(each->parentWidget()) || qobject_cast<DavoroDED::PropertySheet*>(each->parentWidget()))
            continue;
        if (auto* line = qobject_cast<QLineEdit*>(each); line && line->isReadOnly())
            continue;
        boxes.push_back(each);
    }
    ASSERT_FALSE(boxes.empty()) << where;
    for (QWidget* box : boxes)
        for (const Try action : {Try::Wheel, Try::Tab, Try::RefusedThenEnter}) {
            const Try pressed = action == Try::RefusedThenEnter ? Try::Tab : action;
            const std::string happened =
                tryBox(dialog, box, pressed, action == Try::RefusedThenEnter ? "no such value" : typed, false);
            record(where, boxName(dialog, box) + ": " +
                              (action == Try::RefusedThenEnter ? "a refused value typed, Tab" : nameOf(action)),
                   happened);
            if (!dialog->isVisible() || testing::Test::HasFailure())
                return;
        }
}

/// A cell of a table that takes typing (Settings' hosts): the wheel, a value then Escape, emptied then Enter, a
/// value then Tab, a value then Enter, each as the user gives it through the cell's own editor. `held` is what the
/// program holds of the cell, to compare with what it shows.
std::string tryTableCell(QTableWidget* table, int row, int column, Try action, const QString& typed,
                         const std::function<QString()>& held)
{
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column) + ": " + nameOf(action));
    QTableWidgetItem* item = table->item(row, column);
    if (!item)
        return "no cell";
    const QString before = item->text();
    if (action == Try::Wheel) {
        turnWheel(table->viewport(), table->visualItemRect(item).center());
    } else {
        table->setCurrentCell(row, column);
        table->editItem(item);
        QTest::qWait(30);
        auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!line)
            return "its editor takes no keys";
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        if (action != Try::EmptyThenEnter)
            QTest::keyClicks(line, typed);
        pressKey(action == Try::Escape ? "Escape" : action == Try::Tab ? "Tab" : "Return");
        QTest::qWait(60);
        if (action == Try::Tab) {
            // Tab opened the next cell's editor, which this try leaves as it is.
            if (auto* next = qobject_cast<QLineEdit*>(QApplication::focusWidget()); next && table->isAncestorOf(next))
                pressKey("Escape");
        }
    }
    item = table->item(row, column);
    const QString after = item ? item->text() : QString();
    EXPECT_EQ(after.trimmed(), held()) << "the cell shows what the program does not hold";
    if (action == Try::Escape || action == Try::Wheel) {
        EXPECT_EQ(after, before) << "a value that the user did not give";
        return "kept \"" + after.toStdString() + "\"";
    }
    if (after == (action == Try::EmptyThenEnter ? QString() : typed))
        return "took \"" + after.toStdString() + "\"";
    return "refused, kept \"" + after.toStdString() + "\"";
}

/// Runs `act` on the modal window that the action opens, once it shows.
/// One that opens when a server answers is waited for.
void onModal(const std::function<void(QWidget*)>& act, const std::function<void()>& open)
{
    bool done = false;
    QTimer watch;
    watch.setInterval(300);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || done)
            return;
        watch.stop();
        done = true;
        act(modal);
        if (auto* still = qobject_cast<QDialog*>(QApplication::activeModalWidget()); still && still == modal)
            still->reject();
    });
    watch.start();
    open();
    EXPECT_TRUE(waitForEvents([&] { return done && !QApplication::activeModalWidget(); }, 20000))
        << "no dialog showed";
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
    // An ODBC data source of the user's, a SQLite database through unixODBC, for the ODBC wizard's later pages.
    const std::string home = std::getenv("SWEEP_HOME");
    const Support::ProcessResult made = Support::run(
        {"sqlite3", home + "/inventory.db",
         "CREATE TABLE rooms (name TEXT, id TEXT); INSERT INTO rooms VALUES ('Data hall', 'R1'), ('Lab', 'R2');"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Support::writeFile(home + "/odbc.ini", "[Inventory]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
                                           "Database=" + home + "/inventory.db\n");
    const Support::ScopedVariable odbcIni{"ODBCINI", home + "/odbc.ini"};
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
        {"ODBC", {{{}, {{"ODBC Connection Name", "Inventory"}}}, {{}, {}, false}}},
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
            // An address that is none is refused at the Enter that ends it, as the help says, not only at Finish.
            const std::string typed = tryCell(wizard, sheet, EntityModel::TypeRef("Start IP Address"), Try::Enter,
                                              "10.0.0.x", "New SNMP Data Source, Hosts");
            EXPECT_EQ(typed, "refused, kept \"\", says: The range's address \"10.0.0.x\" is not an IPv4 address.");
            picture(*wizard, "wizard-SNMP-address-refused.png");
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("End IP Address"), "10.0.0.1"));
            forward();
            ASSERT_TRUE(wizard->isVisible()) << "finished with no start address";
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
                          "Give the Start IP Address and the End IP Address of the hosts to ask (such as 10.0.0.1 "
                          "and 10.0.0.20), or DNS Names as the IP Definition Type and the hosts' names.",
                          ""));
    ASSERT_TRUE(waitForEvents([&] { return sources->findChild<QWidget*>() && !sources->emptyNote()->isVisible(); }));
    QTest::qWait(500);
    picture(helmstead.window, "integrate-SNMP-added.png");
}

/// In a wizard's sheet, Tab takes the value and opens the edit of the next row, where the keys typed next go. Once the
/// pages hold what was typed, Escape asks before it closes the wizard, and Enter answers No.
TEST(DialogSweep, TabGoesOnToTheNextCellAndEscapeAsksBeforeAWizardDropsWhatWasTyped)
{
    if (!Support::underXvfb())
        return runUnderXvfb();
    Helmstead helmstead;
    helmstead.open("Integrate");
    auto* sources = helmstead.window.findChild<Gateway::DataSourcesView*>();
    ASSERT_TRUE(waitForEvents([&] { return sources && sources->emptyNote()->isVisible(); }, 10000));
    onModal(
        [&](QWidget* modal) {
            auto* wizard = qobject_cast<QWizard*>(modal);
            ASSERT_NE(wizard, nullptr);
            auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            ASSERT_NE(sheet, nullptr);
            const auto valueOf = [&](const char* name) {
                return sheet->entity()->findAttribute(EntityModel::TypeRef(name))->toString();
            };
            QTreeWidgetItem* name = sheet->itemOf(EntityModel::TypeRef("Name"));
            ASSERT_NE(name, nullptr);
            sheet->setCurrentItem(name, 1);
            sheet->editItem(name, 1);
            QTest::qWait(50);
            ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
            qobject_cast<QLineEdit*>(QApplication::focusWidget())->selectAll();
            for (const char* key : {"p", "d", "u", "Tab", "h", "a", "l", "l", "Return"})
                pressKey(key);
            QTest::qWait(100);
            EXPECT_EQ(valueOf("Name"), "pdu");
            EXPECT_EQ(valueOf("Room Name"), "hall") << "what was typed after Tab went elsewhere";
            EXPECT_FALSE(sheet->viewport()->isAncestorOf(QApplication::focusWidget())) << "the editor stayed open";
            picture(*wizard, "wizard-SNMP-typed-through-tab.png");

            // Escape with no value in edit: the wizard asks, and Enter keeps it with what was typed.
            QString asked;
            bool noIsTheDefault = false;
            QTimer::singleShot(300, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                asked = box->text();
                noIsTheDefault = box->defaultButton() == box->button(QMessageBox::No);
                picture(*box, "wizard-SNMP-escape-asks.png");
                QTest::keyClick(box, Qt::Key_Return);
            });
            pressKey("Escape");
            QTest::qWait(600);
            EXPECT_THAT(asked.toStdString(), testing::HasSubstr("What was typed in its pages is not kept"));
            EXPECT_TRUE(noIsTheDefault);
            ASSERT_TRUE(wizard->isVisible()) << "one Escape closed the wizard";
            EXPECT_EQ(valueOf("Name"), "pdu");
            EXPECT_EQ(valueOf("Room Name"), "hall");
            // Yes closes it.
            QTimer::singleShot(300, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                    box->button(QMessageBox::Yes)->click();
            });
            pressKey("Escape");
            QTest::qWait(600);
            EXPECT_FALSE(wizard->isVisible());
        },
        [&] { actionNamed(sources->addButton()->menu(), "SNMP")->trigger(); });
    QTest::qWait(300);
    EXPECT_TRUE(sources->emptyNote()->isVisible()) << "a wizard closed makes no source";
}

/// In New Task, the Enter that follows the one which took the Name, with no model chosen yet, sends no task: the
/// dialog stays with what was typed, and the scheduler holds no task.
TEST(DialogSweep, NewTaskSendsNoTaskWithoutAModelAtASecondEnter)
{
    if (!Support::underXvfb())
        return runUnderXvfb({{"alice", "alice's secret", "3,6,8"}});
    Helmstead helmstead;
    Scheduler::SchedulerServicePage* scheduler = loggedIn(helmstead);
    ASSERT_NE(scheduler, nullptr);
    QAction* solve = actionNamed(scheduler->newTaskButton()->menu(), "Solve Model");
    ASSERT_NE(solve, nullptr);
    onModal(
        [&](QWidget* dialog) {
            auto* sheet = dialog->findChild<DavoroDED::PropertySheet*>();
            ASSERT_NE(sheet, nullptr);
            QTreeWidgetItem* name = sheet->itemOf(EntityModel::TypeRef("Name"));
            ASSERT_NE(name, nullptr);
            sheet->setCurrentItem(name, 1);
            sheet->editItem(name, 1);
            QTest::qWait(50);
            ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
            qobject_cast<QLineEdit*>(QApplication::focusWidget())->selectAll();
            for (const char* key : {"h", "a", "l", "l", "Return", "Return"})
                pressKey(key);
            QTest::qWait(300);
            ASSERT_TRUE(dialog->isVisible()) << "the second Enter sent a task that chooses no model";
            EXPECT_EQ(sheet->entity()->findAttribute(EntityModel::TypeRef("Name"))->toString(), "hall");
            picture(*dialog, "new-task-second-enter.png");
        },
        [&] { solve->trigger(); });
    QTest::qWait(500);
    EXPECT_THAT(scheduler->pageNote()->text().toStdString(), testing::HasSubstr("holds no tasks yet"));
}

/// Escape in New Task, once a value is taken, asks before it drops it, and Enter answers No; a dialog in which nothing
/// was typed closes at one Escape, as before.
TEST(DialogSweep, EscapeAsksBeforeNewTaskDropsAValueTaken)
{
    if (!Support::underXvfb())
        return runUnderXvfb({{"alice", "alice's secret", "3,6,8"}});
    Helmstead helmstead;
    Scheduler::SchedulerServicePage* scheduler = loggedIn(helmstead);
    ASSERT_NE(scheduler, nullptr);
    QAction* solve = actionNamed(scheduler->newTaskButton()->menu(), "Solve Model");
    ASSERT_NE(solve, nullptr);
    const auto answering = [](QMessageBox::StandardButton answer, QString& asked, bool& noIsTheDefault) {
        QTimer::singleShot(300, [&asked, &noIsTheDefault, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            asked = box->text();
            noIsTheDefault = box->defaultButton() == box->button(QMessageBox::No);
            if (answer == QMessageBox::No) {
                picture(*box, "new-task-escape-asks.png");
                QTest::keyClick(box, Qt::Key_Return);
            } else {
                box->button(answer)->click();
            }
        });
    };
    onModal(
        [&](QWidget* dialog) {
            // Nothing typed: no question.
            QString asked;
            bool noIsTheDefault = false;
            answering(QMessageBox::No, asked, noIsTheDefault);
            pressKey("Escape");
            QTest::qWait(600);
            EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
            EXPECT_FALSE(dialog->isVisible()) << "an untouched dialog stayed at Escape";
        },
        [&] { solve->trigger(); });
    onModal(
        [&](QWidget* dialog) {
            auto* sheet = dialog->findChild<DavoroDED::PropertySheet*>();
            ASSERT_NE(sheet, nullptr);
            QTreeWidgetItem* name = sheet->itemOf(EntityModel::TypeRef("Name"));
            ASSERT_NE(name, nullptr);
            sheet->setCurrentItem(name, 1);
            sheet->editItem(name, 1);
            QTest::qWait(50);
            ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
            qobject_cast<QLineEdit*>(QApplication::focusWidget())->selectAll();
            for (const char* key : {"h", "a", "l", "l", "Return"})
                pressKey(key);
            QTest::qWait(200);
            QString asked;
            bool noIsTheDefault = false;
            answering(QMessageBox::No, asked, noIsTheDefault);
            pressKey("Escape");
            QTest::qWait(600);
            EXPECT_THAT(asked.toStdString(), testing::HasSubstr("The values typed in it are not kept"));
            EXPECT_TRUE(noIsTheDefault);
            ASSERT_TRUE(dialog->isVisible()) << "one Escape dropped what was typed";
            EXPECT_EQ(sheet->entity()->findAttribute(EntityModel::TypeRef("Name"))->toString(), "hall");
            // Yes closes it.
            answering(QMessageBox::Yes, asked, noIsTheDefault);
            pressKey("Escape");
            QTest::qWait(600);
            EXPECT_FALSE(dialog->isVisible());
        },
        [&] { solve->trigger(); });
    QTest::qWait(500);
    EXPECT_THAT(scheduler->pageNote()->text().toStdString(), testing::HasSubstr("holds no tasks yet"));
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
    // A number past the last port is refused with a word at Enter, and the port stays: not its first four digits.
    line->selectAll();
    QTest::keyClicks(line, "99999");
    EXPECT_EQ(line->text(), "99999") << "the box dropped a digit as it was typed";
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(schedulers->instances()[0]->port(), nothing);
    EXPECT_EQ(box->value(), nothing);
    const QLabel* refused = messageOf(schedulers);
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->isVisible());
    EXPECT_THAT(refused->text().toStdString(), testing::HasSubstr("99999 is no port"));
    record("Settings, Scheduler port", "99999 typed, Enter",
           "kept " + std::to_string(schedulers->instances()[0]->port()) + ", says: " + refused->text().toStdString());
    scroll->ensureWidgetVisible(const_cast<QLabel*>(refused));
    picture(helmstead.window, "settings-port-refused.png");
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

/// The scheduler's dialogs, each box and cell at every key: the store's login, Edit Task, the task's own sheet on the
/// page, and the inventory templates' New and Edit. A wrong password keeps the dialog and the name typed.
TEST(DialogSweep, TheSchedulersDialogsKeepWhatWasTypedAtEveryKey)
{
    if (!Support::underXvfb())
        return runUnderXvfb({{"alice", "alice's secret", "3,6,8"}});
    Helmstead helmstead;
    auto* scheduler = helmstead.window.findChild<Scheduler::SchedulerServicePage*>();
    helmstead.open("Scheduler");
    ASSERT_TRUE(scheduler && waitForEvents([&] { return scheduler->loginButton()->isEnabled(); }, 10000));
    const std::string login = "Log in to the Model Store";
    onModal(
        [&](QWidget* modal) {
            sweepBoxes(modal, login);
            if (testing::Test::HasFailure())
                return;
            auto* user = modal->findChild<QLineEdit*>("userName");
            auto* password = modal->findChild<QLineEdit*>("password");
            user->setText("alice");
            record(login, "password: emptied, Enter", tryBox(modal, password, Try::EmptyThenEnter, {}, false));
            record(login, "password: a wrong one typed, Enter", tryBox(modal, password, Try::Enter, "wrong", false));
            const auto* message = modal->findChild<QLabel*>("message");
            EXPECT_TRUE(message->isVisible());
            EXPECT_EQ(user->text(), "alice");
            picture(*modal, "store-login-refused.png");
            record(login, "password: the right one typed, Enter",
                   tryBox(modal, password, Try::Enter, "alice's secret", true));
            EXPECT_FALSE(modal->isVisible());
        },
        [&] { QTest::mouseClick(scheduler->loginButton(), Qt::LeftButton); });
    ASSERT_TRUE(waitForEvents([&] { return scheduler->isLoggedIn() && scheduler->newTaskButton()->isEnabled(); }));

    // A task to edit, made with a name only.
    auto* view = helmstead.window.findChild<Scheduler::TasksView*>();
    ASSERT_NE(view, nullptr);
    QAction* synchronise = actionNamed(scheduler->newTaskButton()->menu(), "Gateway Synchronise");
    ASSERT_NE(synchronise, nullptr);
    onModal(
        [](QWidget* dialog) {
            ASSERT_TRUE(dialog->findChild<DavoroDED::PropertySheet*>()->editValue(EntityModel::TypeRef("Name"), "Sync"));
            qobject_cast<QDialog*>(dialog)->accept();
        },
        [&] { synchronise->trigger(); });
    ASSERT_TRUE(waitForEvents([&] { return view->shownTasks().size() == 1; }, 15000));
    const auto taskName = [&] {
        return view->shownTasks().size() == 1 ? EntityModel::getStringValue(view->shownTasks()[0], "Name")
                                              : std::string("(no one task)");
    };

    // Edit Task, cancelled: the task is as it was.
    view->tree()->selectEntities({view->shownTasks()[0]});
    ASSERT_TRUE(waitForEvents([&] { return scheduler->editTaskButton()->isEnabled(); }));
    onModal(
        [&](QWidget* dialog) {
            sweepSheet(dialog, "Edit Task, Gateway Synchronise");
            picture(*dialog, "edit-task-swept.png");
        },
        [&] { QTest::mouseClick(scheduler->editTaskButton(), Qt::LeftButton); });
    if (testing::Test::HasFatalFailure())
        return;
    QTest::qWait(500);
    EXPECT_EQ(taskName(), "Sync") << "a cancelled edit changed the task";

    // The page's own sheet of the task selected: each edit there is the task's.
    view->tree()->selectEntities({view->shownTasks()[0]});
    ASSERT_TRUE(waitForEvents([&] { return view->propertySheet()->entity() != nullptr; }));
    sweepSheet(&helmstead.window, "Scheduler page, the task's sheet", view->propertySheet(), [&] {
        EXPECT_TRUE(waitForEvents([&] { return !view->isWaiting(); }, 15000)) << "no answer to the edit";
    });
    picture(helmstead.window, "scheduler-task-sheet-swept.png");
    if (testing::Test::HasFatalFailure())
        return;

    // The inventory templates: New, kept with a name; then Edit, cancelled.
    QMenu* templates = scheduler->templatesButton()->menu();
    ASSERT_NE(templates, nullptr);
    onModal(
        [&](QWidget* dialog) {
            sweepSheet(dialog, "New Inventory Export Template");
            if (testing::Test::HasFatalFailure())
                return;
            picture(*dialog, "new-template-swept.png");
            ASSERT_TRUE(dialog->findChild<DavoroDED::PropertySheet*>()->editValue(EntityModel::TypeRef("Name"), "Racks"));
            qobject_cast<QDialog*>(dialog)->accept();
        },
        [&] { templates->actions().back()->trigger(); });
    ASSERT_TRUE(waitForEvents([&] { return templates->actions().size() == 2; }, 15000));
    EXPECT_EQ(templates->actions().front()->text().toStdString(), "Racks");
    onModal(
        [&](QWidget* dialog) {
            sweepSheet(dialog, "Edit Inventory Export Template");
            picture(*dialog, "edit-template-swept.png");
        },
        [&] { templates->actions().front()->trigger(); });
    QTest::qWait(500);
    EXPECT_EQ(templates->actions().front()->text().toStdString(), "Racks") << "a cancelled edit changed the template";
}

/// Escape in a source's Change Management, once an option is added, asks before it takes it back, and Enter answers
/// No; Yes closes it with the source as it was. An untouched dialog closes at one Escape.
TEST(DialogSweep, EscapeAsksBeforeChangeManagementDropsAnOptionAdded)
{
    if (!Support::underXvfb())
        return runUnderXvfb();
    Helmstead helmstead;
    helmstead.open("Integrate");
    auto* sources = helmstead.window.findChild<Gateway::DataSourcesView*>();
    ASSERT_TRUE(waitForEvents([&] { return sources && sources->emptyNote()->isVisible(); }, 10000));
    onModal(
        [&](QWidget* modal) {
            auto* wizard = qobject_cast<QWizard*>(modal);
            ASSERT_NE(wizard, nullptr);
            auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Name"), "PDUs"));
            wizard->next();
            sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Start IP Address"), "127.0.0.1"));
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("End IP Address"), "127.0.0.1"));
            wizard->button(QWizard::FinishButton)->click();
        },
        [&] { actionNamed(sources->addButton()->menu(), "SNMP")->trigger(); });
    Gateway::DataSourceWidget* source = nullptr;
    ASSERT_TRUE(waitForEvents([&] { return (source = sources->findChild<Gateway::DataSourceWidget*>()) != nullptr; }));
    QTest::qWait(500);
    auto* change = source->findChild<QPushButton*>("Change Management...");
    ASSERT_NE(change, nullptr);
    struct Asked {
        QString text;
        bool noIsTheDefault = false;
    };
    const auto answering = [](QMessageBox::StandardButton answer, Asked& asked) {
        QTimer::singleShot(300, [&asked, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            asked.text = box->text();
            asked.noIsTheDefault = box->defaultButton() == box->button(QMessageBox::No);
            if (answer == QMessageBox::No) {
                picture(*box, "change-management-escape-asks.png");
                QTest::keyClick(box, Qt::Key_Return);
            } else {
                box->button(answer)->click();
            }
        });
    };
    onModal(
        [&](QWidget* dialog) {
            Asked asked;
            answering(QMessageBox::No, asked);
            pressKey("Escape");
            QTest::qWait(600);
            EXPECT_TRUE(asked.text.isEmpty()) << asked.text.toStdString();
            EXPECT_FALSE(dialog->isVisible()) << "an untouched dialog stayed at Escape";
        },
        [&] { QTest::mouseClick(change, Qt::LeftButton); });
    onModal(
        [&](QWidget* dialog) {
            auto* list = dialog->findChild<DavoroDED::ListView*>();
            ASSERT_NE(list, nullptr);
            QTest::mouseClick(list->findChild<QPushButton*>("Add"), Qt::LeftButton);
            QTest::qWait(100);
            ASSERT_NE(list->currentEntity(), nullptr) << "Add made no option";
            dialog->activateWindow();
            dialog->setFocus();
            QTest::qWait(100);
            Asked asked;
            answering(QMessageBox::No, asked);
            pressKey("Escape");
            QTest::qWait(600);
            EXPECT_THAT(asked.text.toStdString(), testing::HasSubstr("The changes made in it are not kept"));
            EXPECT_TRUE(asked.noIsTheDefault);
            ASSERT_TRUE(dialog->isVisible()) << "one Escape dropped the option added";
            EXPECT_NE(list->currentEntity(), nullptr);
            picture(*dialog, "change-management-kept-at-escape.png");
            answering(QMessageBox::Yes, asked);
            pressKey("Escape");
            QTest::qWait(600);
            EXPECT_FALSE(dialog->isVisible());
        },
        [&] { QTest::mouseClick(change, Qt::LeftButton); });
}

/// The gateway's dialogs, each box and cell at every key: Change Management of a source, the SNMP templates'
/// editor, the web-service push test, and the iButton mission's settings.
TEST(DialogSweep, TheGatewaysDialogsKeepWhatWasTypedAtEveryKey)
{
    if (!Support::underXvfb())
        return runUnderXvfb();
    Helmstead helmstead;
    helmstead.open("Integrate");
    auto* sources = helmstead.window.findChild<Gateway::DataSourcesView*>();
    ASSERT_TRUE(waitForEvents([&] { return sources && sources->emptyNote()->isVisible(); }, 10000));
    // A source of one address, whose change management is edited.
    onModal(
        [&](QWidget* modal) {
            auto* wizard = qobject_cast<QWizard*>(modal);
            ASSERT_NE(wizard, nullptr);
            auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Name"), "PDUs"));
            wizard->next();
            sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Start IP Address"), "127.0.0.1"));
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("End IP Address"), "127.0.0.1"));
            wizard->button(QWizard::FinishButton)->click();
        },
        [&] { actionNamed(sources->addButton()->menu(), "SNMP")->trigger(); });
    Gateway::DataSourceWidget* source = nullptr;
    ASSERT_TRUE(waitForEvents([&] { return (source = sources->findChild<Gateway::DataSourceWidget*>()) != nullptr; }));
    QTest::qWait(500);
    auto* change = source->findChild<QPushButton*>("Change Management...");
    ASSERT_NE(change, nullptr);
    onModal(
        [&](QWidget* dialog) {
            auto* list = dialog->findChild<DavoroDED::ListView*>();
            ASSERT_NE(list, nullptr);
            QTest::mouseClick(list->findChild<QPushButton*>("Add"), Qt::LeftButton);
            QTest::qWait(100);
            ASSERT_NE(list->currentEntity(), nullptr) << "Add made no option";
            sweepSheet(dialog, "Change Management", list->propertySheet());
            picture(*dialog, "change-management-swept.png");
        },
        [&] { QTest::mouseClick(change, Qt::LeftButton); });
    if (testing::Test::HasFatalFailure())
        return;

    // A template of the gateway's, with a mapping, to edit.
    auto* gateway = qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(
        helmstead.window.settingsPage()->findServiceTypeWidget("Gateway")->instances().front());
    auto* client = gateway ? qobject_cast<Gateway::GatewayClient*>(gateway->getClientConnection()) : nullptr;
    ASSERT_NE(client, nullptr);
    EntityModel::DataFactory* factory = EntityModel::EntityEditor::getDataFactory();
    EntityModel::EntityPtr pdu = factory->createNewEntity(EntityModel::TypeRef("SNMP Template"), "PDU");
    pdu->setValue(EntityModel::TypeRef("Template Mapping ObjectId"), "1.3.6.1.2.1.1.5.0");
    EntityModel::Entity& inlet = EntityModel::EntityEditor::createEntity(
        EntityModel::TypeRef("ObjectID Map"), *pdu, EntityModel::TypeRef("ObjectID Mappings"), "Inlet");
    inlet.setValue(EntityModel::TypeRef("ObjectId"), "1.3.6.1.4.1.99999.1.1.1");
    ASSERT_TRUE(client->sendRequest(Gateway::Message::updatedSNMPTemplates,
                                    {EntityModel::EntitySaver(*factory).toXml(EntityModel::Entities{pdu.get()})}));
    QTest::qWait(500);
    auto* actions = helmstead.window.findChild<Gateway::GatewayActions*>();
    ASSERT_NE(actions, nullptr);
    onModal(
        [&](QWidget* dialog) {
            auto* editor = qobject_cast<IntegrationKit::TemplateEditorDialog*>(dialog);
            ASSERT_NE(editor, nullptr);
            ASSERT_FALSE(editor->templateList()->entities().empty()) << "the gateway sent no template";
            editor->templateList()->setCurrentEntity(editor->templateList()->entities().front());
            sweepSheet(dialog, "SNMP Templates, a template", editor->templateList()->propertySheet());
            if (testing::Test::HasFatalFailure())
                return;
            if (!editor->mapList()->entities().empty()) {
                editor->mapList()->setCurrentEntity(editor->mapList()->entities().front());
                sweepSheet(dialog, "SNMP Templates, a value mapping", editor->mapList()->propertySheet());
            }
            picture(*dialog, "snmp-templates-swept.png");
        },
        [&] { actions->getAction("SNMP Templates")->trigger(); });
    if (testing::Test::HasFatalFailure())
        return;

    // The push test: not modal, a page of boxes at a time.
    sources->slot_testWebServices();
    Gateway::WebServicePushTestDialog* push = nullptr;
    ASSERT_TRUE(waitForEvents([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<Gateway::WebServicePushTestDialog*>(top); shown && shown->isVisible())
                push = shown;
        return push != nullptr;
    }));
    QTest::qWait(300);
    sweepBoxes(push, "Web Service Push Test, " + push->currentPage()->title().toStdString());
    picture(*push, "push-test-swept.png");
    push->close();
    if (testing::Test::HasFatalFailure())
        return;

    // The mission's settings of the loggers on the bus.
    IButton::SimulatedBus bus;
    IButton::IButtonWriter writer(bus);
    IButton::IButtonMissionDialog mission(&helmstead.window, &writer);
    mission.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mission));
    // Its labels read as they are shown: an "&" of a label's text marks a shortcut, and is shown as itself only
    // doubled.
    auto* start = mission.findChild<QDateTimeEdit*>("Start Date & Time");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(boxName(&mission, start), "Start Date & Time");
    sweepBoxes(&mission, "Reset iButton Dialog");
    picture(mission, "ibutton-mission-swept.png");
}

/// The push test as a newcomer walks it from the Integrate page: the gateway's Sending System Key given in its Web
/// Services Options, then every page of the wizard, which talks to the gateway's own web-service port (a setting of
/// the gateway's, here not the default one) and says no failure; what it sent is then among the gateway's devices.
TEST(DialogSweep, ThePushTestTalksToTheGatewaysOwnPortOnEveryPage)
{
    if (!Support::underXvfb())
        return runUnderXvfb();
    Helmstead helmstead;
    helmstead.open("Integrate");
    auto* sources = helmstead.window.findChild<Gateway::DataSourcesView*>();
    ASSERT_TRUE(waitForEvents([&] { return sources && sources->emptyNote()->isVisible(); }, 10000));
    auto* actions = helmstead.window.findChild<Gateway::GatewayActions*>();
    ASSERT_NE(actions, nullptr);
    onModal(
        [&](QWidget* dialog) {
            auto* options = qobject_cast<DavoroDED::OptionsDialog*>(dialog);
            ASSERT_NE(options, nullptr);
            ASSERT_TRUE(options->propertySheet()->editValue(EntityModel::TypeRef("Sending System Key"), "walk-key-7"));
            QTest::mouseClick(options->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        },
        [&] { actions->getAction("Web Services Options")->trigger(); });
    QTest::qWait(500);

    // Every message that a page shows is kept and answered.
    QStringList warnings;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warnings << box->windowTitle() + ": " + box->text();
            box->accept();
        }
    });
    watcher.start(50);
    sources->slot_testWebServices();
    Gateway::WebServicePushTestDialog* push = nullptr;
    ASSERT_TRUE(waitForEvents([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<Gateway::WebServicePushTestDialog*>(top); shown && shown->isVisible())
                push = shown;
        return push != nullptr;
    }));
    const auto choose = [](QComboBox* box, const QString& text) {
        ASSERT_GE(box->findText(text), 0) << text.toStdString();
        box->setCurrentIndex(box->findText(text));
        emit box->activated(box->currentIndex());
    };
    const auto next = [&](QWizardPage* expected, const char* picture) {
        DialogSweeping::picture(*push, picture);
        push->next();
        QTest::qWait(300);
        return push->currentPage() == expected;
    };
    push->connectPage->systemId->setText("BMS-7");
    push->connectPage->systemVersion->setText("2.1");
    push->connectPage->sourceName->setText("Building system");
    push->connectPage->systemKey->setText("walk-key-7");
    ASSERT_TRUE(next(push->roomPage, "push-test-1-connect.png")) << warnings.join("; ").toStdString();

    push->roomPage->roomId->setText("hall-1");
    push->roomPage->roomName->setText("Walked hall");
    push->roomPage->roomLocation->setText("Floor 2");
    QTest::mouseClick(push->roomPage->addButton, Qt::LeftButton);
    ASSERT_TRUE(next(push->groupPage, "push-test-2-room.png")) << warnings.join("; ").toStdString();

    ASSERT_TRUE(waitForEvents([&] { return push->groupPage->room->findText("Walked hall") >= 0; }));
    choose(push->groupPage->room, "Walked hall");
    choose(push->groupPage->ownerType, "Room");
    push->groupPage->ownerId->setText("hall-1");
    push->groupPage->textFields["Group Name"]->setText("Row B");
    push->groupPage->textFields["Unique ID"]->setText("row-b");
    choose(push->groupPage->choiceFields["Group Type"], "Row");
    QTest::mouseClick(push->groupPage->addButton, Qt::LeftButton);
    ASSERT_TRUE(next(push->devicePage, "push-test-3-group.png")) << warnings.join("; ").toStdString();

    ASSERT_TRUE(waitForEvents([&] { return push->devicePage->room->findText("Walked hall") >= 0; }));
    choose(push->devicePage->room, "Walked hall");
    choose(push->devicePage->ownerType, "Room");
    push->devicePage->ownerId->setText("row-b");
    push->devicePage->textFields["Device Name"]->setText("PDU 4");
    push->devicePage->textFields["Unique ID"]->setText("pdu-4");
    choose(push->devicePage->choiceFields["Device Type"], "PDU");
    QTest::mouseClick(push->devicePage->addButton, Qt::LeftButton);
    ASSERT_TRUE(next(push->monitorPage, "push-test-4-device.png")) << warnings.join("; ").toStdString();

    Gateway::MonitorPage* monitor = push->monitorPage;
    ASSERT_TRUE(waitForEvents([&] { return monitor->room->findText("Walked hall") >= 0; }));
    choose(monitor->room, "Walked hall");
    choose(monitor->deviceType, "PDU");
    ASSERT_TRUE(waitForEvents([&] { return monitor->deviceId->findText("pdu-4") >= 0; }));
    choose(monitor->deviceId, "pdu-4");
    monitor->valueName->setText("Load");
    choose(monitor->unitType, "Power");
    choose(monitor->unitValue, "kW");
    monitor->value->setText("3.5");
    QTest::mouseClick(monitor->addButton, Qt::LeftButton);
    QTest::qWait(300);
    DialogSweeping::picture(*push, "push-test-5-value.png");
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    push->close();

    // The gateway of the page holds what the wizard sent, on its Devices tab.
    helmstead.open("Integrate");
    auto* gatewayPage = helmstead.window.findChild<GatewayServicePage*>();
    ASSERT_NE(gatewayPage, nullptr);
    gatewayPage->tabs()->setCurrentIndex(1);
    auto* devices = helmstead.window.findChild<Gateway::DevicesView*>();
    ASSERT_NE(devices, nullptr);
    EXPECT_TRUE(waitForEvents([&] {
        for (const EntityModel::Entity* top : devices->loadedEntities())
            for (const EntityModel::Entity* each : top->getSubtree())
                if (each->getName() == "PDU 4")
                    return true;
        return false;
    }, 15000)) << "the gateway of the page has no PDU 4";
}

/// The gateway's own options, Storage Options and Web Services Options, as a newcomer edits them: every cell at every
/// key, then Cancel, then one value changed and OK. Nothing goes to the gateway before OK (each edit was sent as a
/// modification, which the gateway refused), an emptied number and one out of range are refused with their reasons,
/// F1 opens each dialog's own page, and what OK sent is what the gateway's project file holds.
TEST(DialogSweep, TheGatewaysOptionsGoToItOnlyAtOKAndF1OpensTheirPages)
{
    if (!Support::underXvfb()) {
        const Support::TempDir home;
        SuiteTesting::SuiteServers servers(home);
        std::filesystem::create_directories(sweepFolder());
        const Support::ProcessResult run =
            Support::runUnderXvfb({"SWEEP_HOME=" + home.path(), "SSL_CERT_FILE=" + (home / "cert.pem")});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_THAT(servers.output("GatewayServer"), testing::Not(testing::HasSubstr("ModifiedEntities")));
        // The project as the gateway keeps it, read by Python's own XML reader: a value is an attribute or a child.
        const Support::ProcessResult kept = Support::run(
            {Support::pythonPath(), "-c",
             "import sys, xml.etree.ElementTree as T\n"
             "root = T.parse(sys.argv[1]).getroot()\n"
             "def value(kind, name):\n"
             "    for e in root.iter(kind):\n"
             "        return e.get(name) if e.get(name) is not None else (e.findtext(name) or '')\n"
             "    return None\n"
             "print(value('Storage_Options', 'Storage_Folder'), value('Storage_Options', 'User'),\n"
             "      value('Web_Services_Options', 'Most_Pushed_Devices'))\n",
             home / "data/Orvix/GatewayServer/GatewayProject.xml"});
        // The folder and the count given before OK; the sweep's "12", cancelled, reached neither.
        EXPECT_EQ(kept.output, "/srv/gateway-history  500\n");
        return;
    }
    Helmstead helmstead;
    helmstead.open("Integrate");
    auto* sources = helmstead.window.findChild<Gateway::DataSourcesView*>();
    ASSERT_TRUE(waitForEvents([&] { return sources && sources->emptyNote()->isVisible(); }, 10000));
    auto* actions = helmstead.window.findChild<Gateway::GatewayActions*>();
    ASSERT_NE(actions, nullptr);
    Support::OpenedHelpPage opened;
    const auto f1Opens = [&](QWidget* dialog, const std::string& page, const QString& words) {
        dialog->activateWindow();
        QTest::qWait(100);
        pressKey("F1");
        EXPECT_TRUE(waitForEvents([&] { return Support::isShippedHelpPage(opened.file(), page); }, 5000))
            << opened.file();
        Support::expectSoundHelpPage(opened.file());
        EXPECT_TRUE(opened.browser.toPlainText().contains(words)) << opened.browser.toPlainText().toStdString();
    };
    const auto accept = [](QWidget* dialog) {
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    };
    onModal(
        [&](QWidget* dialog) {
            sweepSheet(dialog, "Storage Options");
            if (testing::Test::HasFatalFailure())
                return;
            picture(*dialog, "storage-options-swept.png");
            f1Opens(dialog, "Helmstead/Edit Storage Options.html", "No program reads them");
        },
        [&] { actions->getAction("Storage Options")->trigger(); });
    onModal(
        [&](QWidget* dialog) {
            auto* options = qobject_cast<DavoroDED::OptionsDialog*>(dialog);
            ASSERT_NE(options, nullptr);
            EXPECT_EQ(options->propertySheet()->entity()->text("User"), "") << "Cancel kept the sweep's values";
            ASSERT_TRUE(options->propertySheet()->editValue(EntityModel::TypeRef("Storage Folder"),
                                                            "/srv/gateway-history"));
            accept(dialog);
        },
        [&] { actions->getAction("Storage Options")->trigger(); });

    onModal(
        [&](QWidget* dialog) {
            auto* options = qobject_cast<DavoroDED::OptionsDialog*>(dialog);
            ASSERT_NE(options, nullptr);
            DavoroDED::PropertySheet* sheet = options->propertySheet();
            const EntityModel::AttributePath port("Web Services Port Number");
            const std::string held = sheet->entity()->findAttribute(port)->toString();
            const std::string emptied = tryCell(dialog, sheet, port, Try::EmptyThenEnter, "", "Web Services Options");
            EXPECT_THAT(emptied, testing::StartsWith("refused, kept \"" + held + "\", says: Web Services Port Number"));
            EXPECT_THAT(emptied, testing::EndsWith(": it needs a value"));
            EXPECT_THAT(tryCell(dialog, sheet, port, Try::RefusedThenEnter, "99999", "Web Services Options"),
                        testing::EndsWith(": 99999 is above the greatest value, 65535"));
            sweepSheet(dialog, "Web Services Options");
            if (testing::Test::HasFatalFailure())
                return;
            picture(*dialog, "web-services-options-swept.png");
            f1Opens(dialog, "Helmstead/Edit Web Service Options.html", "Sending System Key");
        },
        [&] { actions->getAction("Web Services Options")->trigger(); });
    onModal(
        [&](QWidget* dialog) {
            auto* options = qobject_cast<DavoroDED::OptionsDialog*>(dialog);
            ASSERT_NE(options, nullptr);
            ASSERT_TRUE(options->propertySheet()->editValue(EntityModel::TypeRef("Most Pushed Devices"), "500"));
            accept(dialog);
        },
        [&] { actions->getAction("Web Services Options")->trigger(); });

    // Change Management's page, from a source's dialog.
    onModal(
        [&](QWidget* modal) {
            auto* wizard = qobject_cast<QWizard*>(modal);
            ASSERT_NE(wizard, nullptr);
            ASSERT_TRUE(wizard->currentPage()->findChild<DavoroDED::PropertySheet*>()->editValue(
                EntityModel::TypeRef("Name"), "PDUs"));
            wizard->next();
            auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("Start IP Address"), "127.0.0.1"));
            ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef("End IP Address"), "127.0.0.1"));
            wizard->button(QWizard::FinishButton)->click();
        },
        [&] { actionNamed(sources->addButton()->menu(), "SNMP")->trigger(); });
    Gateway::DataSourceWidget* source = nullptr;
    ASSERT_TRUE(waitForEvents([&] { return (source = sources->findChild<Gateway::DataSourceWidget*>()) != nullptr; }));
    QTest::qWait(500);
    auto* change = source->findChild<QPushButton*>("Change Management...");
    ASSERT_NE(change, nullptr);
    onModal([&](QWidget* dialog) { f1Opens(dialog, "Helmstead/Change Management.html", "Name: what the option"); },
            [&] { QTest::mouseClick(change, Qt::LeftButton); });
    QTest::qWait(300);
}

/// The settings page's host cells: Escape and the wheel keep the host, a host typed is the one held, and an empty or
/// impossible host is refused with a word, keeping the one before.
TEST(DialogSweep, AHostCellHoldsTheHostTypedAndRefusesOneThatIsNone)
{
    if (!Support::underXvfb())
        return runUnderXvfb();
    Helmstead helmstead;
    helmstead.open("Settings");
    QTest::qWait(300);
    auto* scroll = helmstead.window.settingsPage()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    int swept = 0;
    for (ServiceGUI::ServiceTypeWidget* type :
         helmstead.window.settingsPage()->findChildren<ServiceGUI::ServiceTypeWidget*>()) {
        auto* table = type->findChild<QTableWidget*>("instances");
        if (!table || table->rowCount() == 0 || type->instances().empty())
            continue;
        ++swept;
        scroll->ensureWidgetVisible(table);
        QTest::qWait(50);
        const auto held = [&] { return type->instances()[0]->address().host; };
        const auto* error = type->findChild<QLabel*>("error");
        const std::string where = "Settings, " + type->objectName().toStdString() + " host";
        for (const auto& [action, typed] : std::vector<std::pair<Try, QString>>{{Try::Wheel, {}},
                                                                               {Try::Escape, "elsewhere"},
                                                                               {Try::EmptyThenEnter, {}},
                                                                               {Try::RefusedThenEnter, "local host"},
                                                                               {Try::Tab, "127.0.0.1"},
                                                                               {Try::Enter, "localhost"}}) {
            const QString before = table->item(0, 0)->text();
            const std::string happened = tryTableCell(table, 0, 0, action, typed, held);
            record(where, nameOf(action), happened + (error->isVisible() ? ", says: " + error->text().toStdString() : ""));
            if (action == Try::EmptyThenEnter || action == Try::RefusedThenEnter) {
                EXPECT_EQ(table->item(0, 0)->text(), before) << where << ": " << nameOf(action);
                EXPECT_TRUE(error->isVisible()) << where << ": refused without a word";
                if (action == Try::RefusedThenEnter) {
                    scroll->ensureWidgetVisible(const_cast<QLabel*>(error));
                    picture(helmstead.window, "settings-host-refused.png");
                    scroll->ensureWidgetVisible(table);
                }
            } else if (action == Try::Tab || action == Try::Enter) {
                EXPECT_EQ(held(), typed) << where;
            }
        }
    }
    EXPECT_GE(swept, 5);
}

/// The IPMI source as a newcomer makes it against a board on the network (OpenIPMI's simulated board on a loopback
/// address of its own): the wizard's Hosts page with the board's address and login, Finish, then Discover Now on the
/// source's page, which the real gateway runs with the real ipmiutil: the page says what it found.
TEST(DialogSweep, AnIPMISourceMadeInTheWizardDiscoversTheBoardOnTheNetwork)
{
    if (!Support::underXvfb())
        return runUnderXvfb();
    const Support::TempDir board;
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> part(2, 250);
    const std::string address = "127.91." + std::to_string(part(random)) + "." + std::to_string(part(random));
    const std::string password = "board-" + std::to_string(random() % 100000);
    Support::writeFile(board / "lan.conf", "name \"board\"\nset_working_mc 0x20\n  startlan 1\n    addr " + address +
                                               " 623\n    priv_limit admin\n"
                                               "    allowed_auths_admin none md2 md5 straight\n"
                                               "    guid a123456789abcdefa123456789abcdef\n  endlan\n"
                                               "  user 2 true \"admin\" \"" + password +
                                               "\" admin 10 none md2 md5 straight\n");
    Support::writeFile(board / "board.emu", "mc_setbmc 0x20\nmc_add 0x20 0 no-device-sdrs 0x23 9 8 0x9f 0x1291 0xf02 "
                                            "persist_sdr\nmc_enable 0x20\n");
    Support::Process simulator({"/usr/bin/ipmi_sim", "-c", board / "lan.conf", "-f", board / "board.emu", "-s",
                                board / "state", "-n"});
    ASSERT_TRUE(Support::waitUntil([&] {
        return Support::run({"ipmitool", "-I", "lan", "-H", address, "-U", "admin", "-P", password, "-R", "1", "-N",
                             "1", "mc", "info"})
                       .exitCode == 0 ||
               simulator.hasEnded();
    }));
    ASSERT_FALSE(simulator.hasEnded()) << simulator.output();

    Helmstead helmstead;
    helmstead.open("Integrate");
    auto* sources = helmstead.window.findChild<Gateway::DataSourcesView*>();
    ASSERT_TRUE(waitForEvents([&] { return sources && sources->emptyNote()->isVisible(); }, 10000));
    onModal(
        [&](QWidget* modal) {
            auto* wizard = qobject_cast<QWizard*>(modal);
            ASSERT_NE(wizard, nullptr);
            auto* sheet = wizard->currentPage()->findChild<DavoroDED::PropertySheet*>();
            for (const auto& [row, value] : std::vector<std::pair<const char*, std::string>>{
                     {"Name", "Servers"}, {"Start IP Address", address}, {"End IP Address", address},
                     {"Username", "admin"}, {"Password", password}, {"Room Name", "Lab"}})
                ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef(row), value)) << row;
            picture(*wizard, "ipmi-hosts-filled.png");
            QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
            QTest::qWait(100);
            EXPECT_FALSE(wizard->isVisible()) << messageOf(wizard)->text().toStdString();
        },
        [&] { actionNamed(sources->addButton()->menu(), "IPMI")->trigger(); });
    Gateway::DataSourceWidget* source = nullptr;
    ASSERT_TRUE(waitForEvents([&] { return (source = sources->findChild<Gateway::DataSourceWidget*>()) != nullptr; }));
    QTest::qWait(500);
    auto* discover = source->findChild<QPushButton*>("Discover Now");
    ASSERT_NE(discover, nullptr);
    QTest::mouseClick(discover, Qt::LeftButton);
    const auto summary = [&] {
        source = sources->findChild<Gateway::DataSourceWidget*>();
        return source ? source->summary()->toPlainText().toStdString() : std::string();
    };
    EXPECT_TRUE(waitForEvents([&] { return summary().find("Discovery ") != std::string::npos; }, 60000)) << summary();
    EXPECT_THAT(summary(), testing::HasSubstr("Discovery succeeded: 1 group, 1 device"));
    picture(helmstead.window, "ipmi-discovered.png");
    // The Devices tab lists the board, in its room, by its address: the tool names no server.
    auto* page = helmstead.window.findChild<GatewayServicePage*>();
    auto* devices = helmstead.window.findChild<Gateway::DevicesView*>();
    ASSERT_TRUE(page && devices);
    page->tabs()->setCurrentWidget(devices);
    EXPECT_TRUE(waitForEvents([&] {
        devices->tree()->expandAll();
        return !devices->tree()->findItems(QString::fromStdString(address), Qt::MatchExactly | Qt::MatchRecursive)
                    .isEmpty();
    }, 20000));
    picture(helmstead.window, "ipmi-devices.png");
}

/// The ODBC source as a newcomer makes it over a database of theirs (SQLite through unixODBC, named in their
/// odbc.ini): its four pages in the wizard, Finish, then Discover Now, which the real gateway runs on the database;
/// the page says what it found and the Devices tab lists the rows of the discovery query in the room given.
TEST(DialogSweep, AnODBCSourceMadeInTheWizardDiscoversTheRowsOfItsDatabase)
{
    if (!Support::underXvfb()) {
        const Support::TempDir home;
        const Support::ProcessResult made = Support::run(
            {"sqlite3", home / "inventory.db",
             "CREATE TABLE devices (name TEXT, id TEXT); INSERT INTO devices VALUES ('Rack A', 'a1'), ('Rack B', 'b2');"});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        Support::writeFile(home / "odbc.ini", "[Inventory]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
                                              "Database=" + home / "inventory.db\n");
        // The gateway reads the user's data sources as Helmstead does.
        const Support::ScopedVariable odbcIni{"ODBCINI", home / "odbc.ini"};
        SuiteTesting::SuiteServers servers(home);
        const Support::ProcessResult run = Support::runUnderXvfb(
            {"SWEEP_HOME=" + home.path(), "SSL_CERT_FILE=" + (home / "cert.pem"), "ODBCINI=" + (home / "odbc.ini")});
        EXPECT_EQ(run.exitCode, 0) << run.output << servers.output("GatewayServer");
        return;
    }
    Helmstead helmstead;
    helmstead.open("Integrate");
    auto* sources = helmstead.window.findChild<Gateway::DataSourcesView*>();
    ASSERT_TRUE(waitForEvents([&] { return sources && sources->emptyNote()->isVisible(); }, 10000));
    onModal(
        [&](QWidget* modal) {
            auto* wizard = qobject_cast<QWizard*>(modal);
            ASSERT_NE(wizard, nullptr);
            const auto fill = [&](DavoroDED::PropertySheet* sheet,
                                  const std::vector<std::pair<const char*, std::string>>& values) {
                for (const auto& [row, value] : values)
                    ASSERT_TRUE(sheet->editValue(EntityModel::TypeRef(row), value)) << row;
            };
            const auto next = [&](const char* page) {
                QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
                QTest::qWait(100);
                ASSERT_EQ(wizard->currentPage()->objectName().toStdString(), page)
                    << messageOf(wizard)->text().toStdString();
            };
            fill(wizard->currentPage()->findChild<DavoroDED::PropertySheet*>(),
                 {{"Name", "Inventory"}, {"ODBC Connection Name", "Inventory"}});
            next("Options");
            fill(wizard->currentPage()->findChild<DavoroDED::PropertySheet*>(), {{"Room Name", "Hall"}});
            next("Discovery Options");
            auto* queries = wizard->currentPage()->findChild<DavoroDED::ListView*>();
            ASSERT_NE(queries, nullptr);
            QTest::mouseClick(queries->findChild<QPushButton*>("Add"), Qt::LeftButton);
            fill(queries->propertySheet(), {{"SQL Query", "SELECT name, id FROM devices"},
                                            {"Type", "Device"},
                                            {"Name Field", "name"},
                                            {"ID Field", "id"}});
            picture(*wizard, "odbc-discovery-query.png");
            next("Monitoring Options");
            QTest::mouseClick(wizard->button(QWizard::FinishButton), Qt::LeftButton);
            QTest::qWait(100);
            EXPECT_FALSE(wizard->isVisible()) << messageOf(wizard)->text().toStdString();
        },
        [&] { actionNamed(sources->addButton()->menu(), "ODBC")->trigger(); });
    if (testing::Test::HasFatalFailure())
        return;
    Gateway::DataSourceWidget* source = nullptr;
    ASSERT_TRUE(waitForEvents([&] { return (source = sources->findChild<Gateway::DataSourceWidget*>()) != nullptr; }));
    QTest::qWait(500);
    QTest::mouseClick(sources->findChild<Gateway::DataSourceWidget*>()->findChild<QPushButton*>("Discover Now"),
                      Qt::LeftButton);
    const auto summary = [&] {
        source = sources->findChild<Gateway::DataSourceWidget*>();
        return source ? source->summary()->toPlainText().toStdString() : std::string();
    };
    EXPECT_TRUE(waitForEvents([&] { return summary().find("Discovery ") != std::string::npos; }, 60000)) << summary();
    EXPECT_THAT(summary(), testing::HasSubstr("Discovery succeeded: 1 group, 2 devices"));
    picture(helmstead.window, "odbc-discovered.png");
    auto* page = helmstead.window.findChild<GatewayServicePage*>();
    auto* devices = helmstead.window.findChild<Gateway::DevicesView*>();
    ASSERT_TRUE(page && devices);
    page->tabs()->setCurrentWidget(devices);
    for (const char* name : {"Hall", "Rack A", "Rack B"})
        EXPECT_TRUE(waitForEvents([&] {
            devices->tree()->expandAll();
            return !devices->tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).isEmpty();
        }, 20000)) << name;
    picture(helmstead.window, "odbc-devices.png");
}
