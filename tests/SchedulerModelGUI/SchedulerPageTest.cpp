#include "EntityGUI/EntityTree.h"
#include "EntityGUI/ObserverManager.h"
#include "EntityGUI/OptionsDialog.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/Preferences.h"
#include "HPCClient/StoredQueues.h"
#include "Helmstead/EventWait.h"
#include "ModelStore/StoreSessions.h"
#include "SchedulerModelGUI/SchedulerActions.h"
#include "SchedulerModelGUI/SchedulerEditors.h"
#include "SchedulerModelGUI/SchedulerServiceClientConstructor.h"
#include "SchedulerModelGUI/SchedulerServicePage.h"
#include "SchedulerModelGUI/SchedulerSettingsWidget.h"
#include "SchedulerModelGUI/SchedulerTypes.h"
#include "SchedulerModelGUI/TasksView.h"
#include "ServiceGUI/ServiceInstanceOrvixCPP.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "ServiceLayer/ServiceSettings.h"
#include "Stowhaven/ModelServerClient.h"
#include "Stowhaven/ModelStoreLoginDialog.h"
#include "Stowhaven/StoreClientFixture.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Support/GatewayProject.h"
#include "Support/JsonScenario.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/VirtualDisplay.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <csignal>
#include <fstream>
#include <iterator>

using namespace StowhavenTesting;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using EntityModel::Entity;

namespace {

// As Helmstead files it before `main`.
const ServiceGUI::ServiceClientFactory::RegistarBase registrar(
    std::make_unique<Scheduler::SchedulerServiceClientConstructor>());

/// Runs an action once, from the event loop, after the watched widget is next enabled.
class AfterEnabled : public QObject {
public:
    explicit AfterEnabled(std::function<void()> action) : action_(std::move(action)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::EnabledChange && widget && widget->isEnabled() && action_)
            QTimer::singleShot(0, this, std::exchange(action_, {}));
        return false;
    }

private:
    std::function<void()> action_;
};

/// The page, and a way to give it its current server again.
class ReselectablePage : public Scheduler::SchedulerServicePage {
public:
    using SchedulerServicePage::SchedulerServicePage;
    void reselect() { setCurrentInstance(getCurrentInstanceWidget()); }
};

std::string pictureFolder()
{
    const std::string folder = Support::programPath("") + "../test-output/SchedulerModelGUI";
    std::filesystem::create_directories(folder);
    return folder;
}

/// The scheduler page on the real scheduler server, the real store (its certificate trusted) and, for solves, the
/// real queue with Nestrel under it; a Python client of the scheduler looks on.
class SchedulerPage : public StoreClientTest {
protected:
    void SetUp() override
    {
        StoreClientTest::SetUp();
        // Helmstead's factory: the programs' and the servers' definitions.
        factory = std::make_unique<EntityModel::DataFactory>(
            EntityModel::dataDefinitionFilesFor(EntityModel::Tools | EntityModel::Servers, false));
        EntityModel::EntityEditor::initialise(factory.get());
        DavoroDED::ObserverManager::install();
        alice = rest("alice", alicePassword);
    }
    void TearDown() override
    {
        page.reset();
        settings.reset();
        if (scheduler) {
            scheduler->signal(SIGTERM);
            scheduler->wait();
        }
        if (queue) {
            queue->signal(SIGTERM);
            queue->wait();
        }
        EntityModel::EntityEditor::initialise(nullptr);
        StoreClientTest::TearDown();
    }

    /// The room of the heated duct as the store's first version of `name`; its id.
    /// The heated duct as a room of the store; `control` adds attributes to its solution control.
    std::string addRoom(const std::string& name, const std::string& control = {}, const std::string& heater = {})
    {
        const std::string file = scratch / (name + ".xml");
        std::string duct = Support::readFile(Support::sourcePath("examples/heated-duct.xml"));
        if (!control.empty())
            duct.replace(duct.find("<Solution_Control "), 18, "<Solution_Control " + control + " ");
        if (!heater.empty()) {
            const std::size_t at = duct.find("<Heat_Source ");
            duct.replace(at, duct.find('\n', at) - at, heater);
        }
        Support::writeFile(file, duct);
        ModelServer::ModelDatabaseImporter importer(alice.get());
        EXPECT_TRUE(importer.prepareNewModel(QString::fromStdString(file))) << importer.loadError().toStdString();
        importer.setModelName(QString::fromStdString(name));
        QString error;
        EXPECT_TRUE(importer.addNewModel({.comment = "First"}, error, true)) << error.toStdString();
        return EntityModel::getStringValue(importer.getLoadedModel(), "Model Store Record.Model Id");
    }

    void startQueue()
    {
        queuePort = Support::reservedPort();
        Support::writeFile(queueHome / "config/Orvix/Services/QuorvaneSolverQueue.ini",
                           "Port=" + std::to_string(queuePort) + "\n");
        std::filesystem::create_directories(queueHome / "run");
        std::filesystem::permissions(queueHome / "run", std::filesystem::perms::owner_all);
        queue = std::make_unique<Support::Process>(std::vector<std::string>{
            "env", "XDG_CONFIG_HOME=" + queueHome / "config", "XDG_DATA_HOME=" + queueHome / "data",
            "XDG_RUNTIME_DIR=" + queueHome / "run", "OMPI_MCA_mpi_yield_when_idle=1",
            Support::programPath("QuorvaneSolverQueue")});
        ASSERT_TRUE(queue->waitForOutput("Listening on 127.0.0.1")) << queue->output();
        // The user's one queue, as Helmstead's settings keep it.
        EntityModel::SuitePreference::instance().initialize(
            {Support::sourcePath("config/SuitePreferences.xml"),
             Support::sourcePath("config/HPCServicesDataDefinition.xml")},
            EntityModel::ApplicationData::getSuitePreferenceFile());
        for (const HPCServices::ConnectionId& stored : HPCServices::StoredQueues::all())
            HPCServices::StoredQueues::remove(stored);
        HPCServices::StoredQueues::add({"127.0.0.1", queuePort, HPCServices::ConnectionType::QuorvaneSolverQueue});
    }

    /// The scheduler server of this machine's user, listed for Helmstead. Helmstead trusts the store's certificate;
    /// the server's runs, another process, reach the store as its list row says: there, ignoring certificate errors.
    void startScheduler()
    {
        schedulerPort = Support::reservedPort();
        const std::filesystem::path runtime = std::getenv("XDG_RUNTIME_DIR");
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        Support::writeFile(ServiceSettings::filePath("SchedulerServer").toStdString(),
                           "Port=" + std::to_string(schedulerPort) + "\n");
        scheduler = std::make_unique<Support::Process>(
            std::vector<std::string>{"env", "OMPI_MCA_mpi_yield_when_idle=1", Support::programPath("SchedulerServer")});
        ASSERT_TRUE(scheduler->waitForOutput("Listening on port")) << scheduler->output();
        Support::writeFile(EntityModel::ApplicationData::getServerListFile("SchedulerServer", ""),
                           "127.0.0.1," + std::to_string(schedulerPort) + ",0\n");
    }

    void openPage()
    {
        manager.initialiseStandardServices({});
        settings = std::make_unique<ServiceGUI::ServiceSettingsWidget>(nullptr, &manager);
        type = settings->findServiceTypeWidget("Scheduler");
        ASSERT_NE(type, nullptr);
        page = std::make_unique<ReselectablePage>(nullptr, std::vector{type});
        page->resize(1000, 640);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_TRUE(waitForEvents([&] { return page->loginButton()->isEnabled() || page->isLoggedIn(); }, 10000))
            << "the server's client did not connect";
    }

    /// Answers the store's login dialog; false when it did not close.
    void logIn(const std::string& user, const std::string& password, QString* refusal = nullptr)
    {
        whileModal([&] { QTest::mouseClick(page->loginButton(), Qt::LeftButton); },
                   [&](QWidget* modal) {
                       auto* name = modal->findChild<QLineEdit*>("userName");
                       if (!name)
                           return false;
                       if (refusal && !modal->property("tried").toBool()) {
                           modal->setProperty("tried", true);
                       } else if (refusal) {
                           if (auto* message = modal->findChild<QLabel*>("message"); message && !message->text().isEmpty()) {
                               *refusal = message->text();
                               static_cast<QDialog*>(modal)->reject();
                           }
                           return true;
                       }
                       name->setText(QString::fromStdString(user));
                       modal->findChild<QLineEdit*>("password")->setText(QString::fromStdString(password));
                       QTest::mouseClick(modal->findChild<QPushButton*>("logIn"), Qt::LeftButton);
                       return true;
                   });
    }

    Scheduler::TasksView& view() const { return *page->tasksView(); }

    bool waitForList(int timeoutMs = 15000) const
    {
        return waitForEvents([&] { return page->tasksView() && !view().isWaiting() && view().reloadCount() > 0; },
                             timeoutMs);
    }

    Entity* shownTask(const std::string& name) const
    {
        for (Entity* task : view().shownTasks())
            if (task->getName() == name)
                return task;
        return nullptr;
    }

    QJsonObject witness() const
    {
        const Support::ProcessResult result = Support::run(
            {Support::pythonPath(), std::string(SCHEDULER_GUI_TEST_DIR) + "/witness.py", std::to_string(schedulerPort), "tasks"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return QJsonDocument::fromJson(QByteArray::fromStdString(result.output)).object();
    }

    /// A queue and the scheduler running, the user's queues copied to the scheduler through the server's settings
    /// widget, and the user logged in on the page with its list shown.
    void queuesCopiedAndLoggedIn()
    {
        startQueue();
        startScheduler();
        openPage();

        // The user's queues go to the scheduler through the server's settings widget.
        type->selectRow(0);
        auto* serverSettings = type->instanceSettingsWidget()->findChild<Scheduler::SchedulerSettingsWidget*>();
        ASSERT_NE(serverSettings, nullptr);
        EXPECT_EQ(serverSettings->folderLabel()->text(), "Default: Models in the scheduler's data folder");
        whileModal([&] { QTest::mouseClick(serverSettings->copyQueuesButton(), Qt::LeftButton); }, [](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            return true;
        });
        ASSERT_TRUE(std::filesystem::exists(Scheduler::SchedulerSettingsWidget::userQueuesFile().toStdString()));

        logIn("alice", alicePassword);
        ASSERT_TRUE(page->isLoggedIn());
        ASSERT_TRUE(waitForList());
        EXPECT_TRUE(page->newTaskButton()->isEnabled());
    }

    /// Creates a "Solve Model" task through the menu, its options dialog and the model chooser; pictures of the two
    /// dialogs when asked. The cores that the dialog showed once the queue was chosen.
    std::string createSolveTask(const std::string& name, const std::string& model, bool pictures)
    {
        QMenu* menu = page->newTaskButton()->menu();
        EXPECT_NE(menu, nullptr);
        QAction* solve = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == "Solve Model")
                solve = action;
        EXPECT_NE(solve, nullptr);
        std::string cores;
        int step = 0;
        const std::string queueName = "127.0.0.1:" + std::to_string(queuePort) + " [QuorvaneSolverQueue]";
        whileModal([&] { solve->trigger(); }, [&](QWidget* modal) {
            if (auto* chooser = qobject_cast<Scheduler::ChooseModelsDialog*>(modal)) {
                for (int row = 0; row < chooser->list()->count(); ++row)
                    if (chooser->list()->item(row)->text().toStdString() == model)
                        chooser->list()->item(row)->setCheckState(Qt::Checked);
                if (pictures)
                    chooser->grab().save(QString::fromStdString(pictureFolder() + "/model-chooser.png"));
                chooser->slot_ok();
                return true;
            }
            auto* dialog = qobject_cast<DavoroDED::OptionsDialog*>(modal);
            if (!dialog)
                return false;
            DavoroDED::PropertySheet* sheet = dialog->propertySheet();
            if (step == 0) {
                // A solve's dialog shows the solve's settings, not the gateway's.
                EXPECT_EQ(sheet->itemOf("Gateway Synchronise Options"), nullptr);
                EXPECT_NE(sheet->itemOf("Solve Model Options"), nullptr);
                EXPECT_TRUE(sheet->editValue("Name", name));
                // The queue is chosen from those the scheduler knows, not typed.
                std::unique_ptr<DavoroDED::PropertyEditor> solveOn(
                    sheet->createEditor(nullptr, sheet->itemOf("Solve Model Options.Solve On")));
                auto* queues = dynamic_cast<Scheduler::SolveOnEditor*>(solveOn.get());
                EXPECT_NE(queues, nullptr);
                if (queues) {
                    EXPECT_EQ(queues->choices(), QStringList{QString::fromStdString(queueName)});
                }
                if (pictures) {
                    // As the user chooses it: the row's list, open, and its queue picked.
                    sheet->expandAll();
                    QTreeWidgetItem* row = sheet->itemOf("Solve Model Options.Solve On");
                    sheet->setCurrentItem(row, 1);
                    sheet->editItem(row, 1);
                    auto* box = sheet->findChild<QComboBox*>("queues");
                    EXPECT_NE(box, nullptr);
                    if (box) {
                        box->showPopup();
                        QTest::qWait(100);
                        // The list opens in a window of its own, below the row.
                        box->view()->window()->grab().save(
                            QString::fromStdString(pictureFolder() + "/new-task-solve-on-list.png"));
                        box->hidePopup();
                        box->setCurrentIndex(box->findText(QString::fromStdString(queueName)));
                        emit box->activated(box->currentIndex());
                    }
                    QTest::qWait(100);
                    EXPECT_EQ(EntityModel::getStringValue(sheet->entity(), "Solve Model Options.Solve On"), queueName);
                } else {
                    EXPECT_TRUE(sheet->editValue("Solve Model Options.Solve On", queueName));
                }
                EXPECT_FALSE(sheet->editValue("Solve Model Options.Solve On", "Cluster"));
                EXPECT_EQ(EntityModel::getStringValue(sheet->entity(), "Solve Model Options.Solve On"), queueName);
                step = 1;
            } else if (step == 1) {
                // The platform's defaults follow the queue a moment after its choice.
                cores = EntityModel::getStringValue(sheet->entity(), "Selected Platform.Number Of Cores");
                EXPECT_EQ(EntityModel::getStringValue(sheet->entity(), "Selected Platform.Project"), "Baseline");
                QTreeWidgetItem* models = sheet->itemOf("Select Models");
                EXPECT_NE(models, nullptr);
                sheet->editItem(models, 1);
                step = 2;
            } else if (step == 2) {
                step = 3;
                // Clicked from an event of its own: the chooser runs modal, and this timer waits for its slot.
                if (auto* button = sheet->viewport()->findChild<QPushButton*>("edit"))
                    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
            } else if (step == 3) {
                sheet->setCurrentItem(sheet->itemOf("Name")); // closes the row's editor, which commits it
                step = 4;
            } else if (step == 4) {
                EXPECT_EQ(EntityModel::getStringValue(sheet->entity(), "Select Models.1.Model Name"), model);
                if (pictures)
                    dialog->grab().save(QString::fromStdString(pictureFolder() + "/new-task-options.png"));
                QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
                step = 5;
            }
            return true;
        });
        return cores;
    }

    /// Clicks "Login" and answers the store's dialog by `answer`; every message box shown meanwhile, its title and text,
    /// is put away by OK.
    std::vector<std::pair<std::string, std::string>> clickLogin(
        const std::function<void(ModelServer::ModelStoreLoginDialog&)>& answer, int* dialogs = nullptr)
    {
        std::vector<std::pair<std::string, std::string>> boxes;
        whileModal([&] { QTest::mouseClick(page->loginButton(), Qt::LeftButton); }, [&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.emplace_back(box->windowTitle().toStdString(), box->text().toStdString());
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            } else if (auto* dialog = dynamic_cast<ModelServer::ModelStoreLoginDialog*>(modal)) {
                if (dialogs)
                    ++*dialogs;
                answer(*dialog);
            }
            return true;
        });
        return boxes;
    }

    /// Answers every options dialog by `edit` and OK, and every message box by Yes.
    static void answerDialogs(const std::function<void()>& run, const std::function<void(DavoroDED::PropertySheet&)>& edit)
    {
        whileModal(run, [&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
            } else if (auto* dialog = qobject_cast<DavoroDED::OptionsDialog*>(modal)) {
                edit(*dialog->propertySheet());
                QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            }
            return true;
        });
    }

    /// The "New Task" menu's entry for a kind of task, or null.
    QAction* newTaskAction(const QString& kind) const
    {
        for (QAction* action : page->newTaskButton()->menu()->actions())
            if (action->text() == kind)
                return action;
        return nullptr;
    }

    /// Makes a gateway synchronisation named `name` through the menu; true once the view shows it.
    bool makeSynchroniseTask(const std::string& name)
    {
        QAction* synchronise = newTaskAction("Gateway Synchronise");
        if (!synchronise)
            return false;
        answerDialogs([&] { synchronise->trigger(); },
                      [&](DavoroDED::PropertySheet& sheet) { sheet.editValue("Name", name); });
        return waitForEvents([&] { return !view().isWaiting() && shownTask(name); }, 15000);
    }

    std::unique_ptr<EntityModel::DataFactory> factory;
    std::unique_ptr<ModelServer::ModelStoreRoomRestClient> alice;
    Support::TempDir queueHome;
    std::unique_ptr<Support::Process> queue;
    std::unique_ptr<Support::Process> scheduler;
    int queuePort = 0;
    int schedulerPort = 0;
    ServiceGUI::ServicesManager manager;
    std::unique_ptr<ServiceGUI::ServiceSettingsWidget> settings;
    ServiceGUI::ServiceTypeWidget* type = nullptr;
    std::unique_ptr<Scheduler::SchedulerServicePage> page;
};

/// The queue's name as the scheduler offers it: the address that the user's queue list gives it.
std::string queueNamed(const std::string& host, int port)
{
    return host + ":" + std::to_string(port) + " [QuorvaneSolverQueue]";
}

/// The temperature of the duct's outlet in a saved model, as xmllint reads it.
double outletTemperature(const std::string& model)
{
    const Support::ProcessResult read = Support::run(
        {"xmllint", "--xpath", "string(//Vent[Identification/Name='Outlet']/Simulation_Results/Air_Temperature)", model});
    EXPECT_EQ(read.exitCode, 0) << read.output;
    try {
        return std::stod(read.output);
    } catch (const std::exception&) {
        ADD_FAILURE() << model << " has no outlet temperature: " << read.output;
        return std::nan("");
    }
}

} // namespace

TEST_F(SchedulerPage, ASolveTaskMadeOnThePageRunsNowAndStoresTheSolvedVersion)
{
    const std::string modelId = addRoom("Duct");
    writeServerList("127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    queuesCopiedAndLoggedIn();
    if (HasFatalFailure())
        return;
    // The queue list came with the tasks; the task takes its cores when its queue is chosen.
    ASSERT_TRUE(waitForEvents([&] { return !page->currentActions()->queues().empty(); }));
    const std::string queueCores =
        EntityModel::getStringValue(page->currentActions()->queues().front().get(), "CurrentServerData.Number Of Cores");
    EXPECT_EQ(createSolveTask("Nightly", "Duct", false), queueCores);
    ASSERT_TRUE(waitForEvents([&] { return view().isWaiting() || shownTask("Nightly"); }));
    ASSERT_TRUE(waitForList());
    Entity* task = shownTask("Nightly");
    ASSERT_NE(task, nullptr);

    const QJsonObject seen = witness();
    ASSERT_EQ(seen["tasks"].toArray().size(), 1);
    const QJsonObject made = seen["tasks"].toArray()[0].toObject();
    EXPECT_EQ(made["type"].toString(), "Solve Model");
    EXPECT_EQ(made["models"].toArray(), QJsonArray({"Duct"}));
    EXPECT_EQ(made["cores"].toString().toStdString(), queueCores);
    EXPECT_EQ(made["queues"].toArray(), QJsonArray({made["solveOn"]})) << "the queue it solves on, and no other";
    EXPECT_THAT(made["token"].toString().toStdString(), Not(HasSubstr(alice->token().toStdString())));

    // The server's download folder, a setting of this machine's server, is read at the next run.
    type->selectRow(0);
    auto* serverSettings = type->instanceSettingsWidget()->findChild<Scheduler::SchedulerSettingsWidget*>();
    ASSERT_NE(serverSettings, nullptr);
    auto* instance = qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(type->instances().front());
    const std::string downloads = scratch / "downloads";
    instance->setModelStoreDownloadDirectory(QString::fromStdString(downloads));
    EXPECT_EQ(serverSettings->folderLabel()->text().toStdString(), downloads);

    // "Run Now" from the task's menu.
    view().tree()->selectEntities({task});
    view().taskMenu()->buildMenu(task);
    view().taskMenu()->actions().front()->trigger();
    const auto lastRun = [&] {
        Entity* shown = shownTask("Nightly");
        return shown ? EntityModel::getStringValue(shown, "Last Run") : std::string();
    };
    // While it runs, the command lines of the server's Rovarozez runs are read: none holds the token.
    const std::string secret = alice->token().toStdString();
    int rovarozezSeen = 0;
    std::string leaked;
    const auto readCommandLines = [&] {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream file(entry.path() / "cmdline", std::ios::binary);
            const std::string words((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (words.find("Rovarozez") == std::string::npos)
                continue;
            ++rovarozezSeen;
            if (words.find(secret) != std::string::npos)
                leaked = words;
        }
    };
    ASSERT_TRUE(waitForEvents([&] {
        if (rovarozezSeen == 0)
            readCommandLines();
        return lastRun().starts_with("Succeeded") || lastRun().starts_with("Failed");
    }, 240000))
        << lastRun() << scheduler->output();
    EXPECT_THAT(lastRun(), StartsWith("Succeeded")) << scheduler->output();
    EXPECT_GT(rovarozezSeen, 0) << "a Rovarozez run was seen";
    EXPECT_TRUE(leaked.empty()) << leaked;

    EXPECT_FALSE(Support::run({"sh", "-c", "ls " + downloads + "/*/*.xml"}).output.empty()) << "the model came there";

    // "View Log", which every server's actions have, shows the last lines of the server's own log, not modal.
    ServiceGUI::ServiceActionsOrvixCPP* actions = instance->getActions(page.get());
    ASSERT_NE(actions->getAction("View Log"), nullptr);
    actions->getAction("View Log")->trigger();
    ASSERT_NE(actions->logDialog(), nullptr);
    EXPECT_TRUE(actions->logDialog()->isVisible());
    EXPECT_FALSE(actions->logDialog()->isModal());
    ASSERT_TRUE(waitForEvents([&] { return actions->logText()->toPlainText().contains(" runs; its log is "); }, 10000))
        << actions->logText()->toPlainText().toStdString();
    // The store row that the run used asks to ignore certificate errors: the run says so in the server's log.
    EXPECT_TRUE(actions->logText()->toPlainText().contains("is not checked, as the user's store list asks"))
        << actions->logText()->toPlainText().toStdString();
    // It opens at the newest line, the last, and names each line's level in words.
    EXPECT_TRUE(actions->logText()->textCursor().atEnd());
    EXPECT_TRUE(actions->logText()->toPlainText().contains(" [Info] "))
        << actions->logText()->toPlainText().toStdString();
    actions->logDialog()->hide();
    QTest::mouseClick(serverSettings->resetButton(), Qt::LeftButton);
    EXPECT_EQ(serverSettings->folderLabel()->text(), "Default: Models in the scheduler's data folder");
    EXPECT_FALSE(QSettings(ServiceSettings::filePath("SchedulerServer"), QSettings::IniFormat).contains("ModelStoreDownloadFolder"));

    // The store has a second version, unlocked, whose model holds the temperatures of a solve of the first.
    const auto call = [&](const std::string& operation, const QJsonObject& body) {
        const Support::ProcessResult reply = store.curl(
            {"-f", "-X", "POST", "-H", "Content-Type: application/json", "-H",
             "Authorization: Bearer " + alice->token().toStdString(), "--data",
             QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), store.url() + "/api/8/" + operation});
        EXPECT_EQ(reply.exitCode, 0) << reply.output;
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply.output)).object();
    };
    const QJsonObject latest =
        call("getLatestRoomVersion", {{"model", QString::fromStdString(modelId)}}).value("version").toObject();
    EXPECT_EQ(latest.value("Revision Number").toInt(), 2);
    EXPECT_FALSE(call("isModelLocked", {{"model", QString::fromStdString(modelId)}}).value("locked").toBool());
    const std::string archive = scratch / "solved.zip";
    const Support::ProcessResult fetched =
        store.curl({"-f", "-o", archive, "-H", "Authorization: Bearer " + alice->token().toStdString(),
                    store.url() + "/api/8/files/ModelFiles/" + ModelServer::ModelFiles::getModelFileId(latest).toStdString()});
    ASSERT_EQ(fetched.exitCode, 0) << fetched.output;
    ASSERT_EQ(Support::run({"unzip", "-t", archive}).exitCode, 0);
    Support::run({"unzip", "-o", "-d", scratch / "solved", archive});
    const std::string solved =
        Support::run({"sh", "-c", "ls " + (scratch / "solved") + "/*.xml | head -1"}).output;
    ASSERT_FALSE(solved.empty());

    // The same version solved by Rovarozez's "Solve Model" here.
    const std::string local = scratch / "local";
    std::filesystem::create_directories(local);
    Support::writeFile(local + "/duct.xml", Support::readFile(Support::sourcePath("examples/heated-duct.xml")));
    Support::writeFile(local + "/solve.json",
                       R"([{"name": "Solve Model", "options": {"modelFilename": "duct.xml", "saveModel": true}}])");
    const Support::ProcessResult ran = Support::run({"env", "-C", local, "-u", "DISPLAY", "LC_ALL=C",
                                                     "OMPI_MCA_mpi_yield_when_idle=1", Support::programPath("Rovarozez"),
                                                     "-notimestamps", "-testing", "solve.json"});
    ASSERT_EQ(ran.exitCode, 0) << ran.output;
    const double expected = outletTemperature(local + "/duct.xml");
    EXPECT_NEAR(expected, 18 + 1000 / (0.25 * 1.19 * 1005), 0.05);
    EXPECT_NEAR(outletTemperature(solved.substr(0, solved.find('\n'))), expected, 1e-6);

    // No token in clear in the server's file, its log or a file left after the run.
    const std::string token = alice->token().toStdString();
    EXPECT_THAT(scheduler->output(), Not(HasSubstr(token)));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::getenv("XDG_DATA_HOME"))) {
        if (entry.is_regular_file() && entry.path().string().find("/Orvix/SchedulerServer/") != std::string::npos) {
            EXPECT_THAT(Support::readFile(entry.path().string()), Not(HasSubstr(token))) << entry.path();
        }
    }
}

/// A first day, as the help tells it: this computer's queue runs, the user has added none and keeps no preferences of
/// the suite. Logged in first, a solve task is made and run with the page's "Run Now" button: its failure says, whole
/// under the tasks, how the scheduler is given a queue. The scheduler's own settings are in sight under Settings
/// without choosing its row; the copy says what it copied, the task then offers the queue at once, and runs.
TEST_F(SchedulerPage, AFreshSetupGivesTheSchedulerItsQueueUnderSettingsAndAFirstTaskRunsFromTheRunNowButton)
{
    const std::string modelId = addRoom("Duct");
    writeServerList("127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    startQueue();
    ASSERT_FALSE(HasFatalFailure());
    // The user keeps no queue: the one offered is this computer's own, at the port of its settings.
    for (const HPCServices::ConnectionId& stored : HPCServices::StoredQueues::all())
        HPCServices::StoredQueues::remove(stored);
    std::filesystem::remove(EntityModel::ApplicationData::getSuitePreferenceFile());
    Support::writeFile(ServiceSettings::filePath("QuorvaneSolverQueue").toStdString(),
                       "Port=" + std::to_string(queuePort) + "\n");
    startScheduler();
    openPage();
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    ASSERT_TRUE(waitForList());
    EXPECT_TRUE(page->currentActions()->queues().empty()) << "the scheduler knows no queue yet";

    // A task of the Duct, as the model chooser writes it, without a queue to solve on.
    QAction* solve = nullptr;
    for (QAction* action : page->newTaskButton()->menu()->actions())
        if (action->text() == "Solve Model")
            solve = action;
    ASSERT_NE(solve, nullptr);
    answerDialogs([&] { solve->trigger(); }, [](DavoroDED::PropertySheet& sheet) {
        // Its Solve On, empty, says how it is filled, offers nothing and keeps nothing.
        std::unique_ptr<DavoroDED::PropertyEditor> solveOn(
            sheet.createEditor(nullptr, sheet.itemOf("Solve Model Options.Solve On")));
        auto* queues = dynamic_cast<Scheduler::SolveOnEditor*>(solveOn.get());
        ASSERT_NE(queues, nullptr);
        EXPECT_EQ(queues->shownText().toStdString(), "None: see Settings");
        EXPECT_THAT(solveOn->findChild<QComboBox*>("queues")->toolTip().toStdString(),
                    HasSubstr("\"Copy User Queues to Scheduler\" under Settings, Scheduler"));
        EXPECT_TRUE(queues->choices().isEmpty());
        EXPECT_EQ(queues->valueText(), "");
        sheet.editValue("Name", "First");
        EntityModel::EntityEditor::setSIValue(*sheet.entity(), EntityModel::AttributePath("Select Models"), 1);
        EntityModel::EntityEditor::setValue(*sheet.entity(), EntityModel::AttributePath("Select Models.1.Model Name"),
                                            "Duct");
    });
    ASSERT_TRUE(waitForEvents([&] { return !view().isWaiting() && shownTask("First"); }, 15000));
    EXPECT_FALSE(page->runNowButton()->isEnabled()) << "nothing chosen";
    view().tree()->selectEntities({shownTask("First")});
    ASSERT_TRUE(page->runNowButton()->isEnabled());
    // The sheet's rows name the chosen model and the login's user, not how many entries the groups hold.
    ASSERT_NE(view().propertySheet()->itemOf("Select Models"), nullptr);
    EXPECT_EQ(view().propertySheet()->itemOf("Select Models")->text(1), "Duct");
    // The task has no login of its own: it reaches the store as its maker, whom its row names.
    ASSERT_NE(view().propertySheet()->itemOf("Model Store Login"), nullptr);
    EXPECT_EQ(view().propertySheet()->itemOf("Model Store Login")->text(1).toStdString(), "alice");
    EXPECT_TRUE(page->grab().save(QString::fromStdString(pictureFolder() + "/first-task-login.png")));
    const auto lastRun = [&] {
        Entity* shown = shownTask("First");
        return shown ? EntityModel::getStringValue(shown, "Last Run") : std::string();
    };
    QTest::mouseClick(page->runNowButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForEvents([&] { return lastRun().starts_with("Failed"); }, 30000)) << lastRun();
    const std::string failure = "the task names no queue to solve on; the scheduler knows no queue: copy yours to it "
                                "with \"Copy User Queues to Scheduler\" under Helmstead's Settings, Scheduler";
    EXPECT_THAT(lastRun(), HasSubstr(failure));
    ASSERT_TRUE(waitForEvents([&] { return view().lastRunLabel()->isVisible(); }));
    EXPECT_THAT(view().lastRunLabel()->text().toStdString(), HasSubstr("Last run of First: Failed: " + failure));
    EXPECT_TRUE(view().lastRunLabel()->isEnabled());
    EXPECT_TRUE(view().lastRunLabel()->wordWrap());
    EXPECT_GE(view().lastRunLabel()->height(), view().lastRunLabel()->heightForWidth(view().lastRunLabel()->width()))
        << "the message is not cut";

    // Settings: the scheduler's own settings show before its row is chosen.
    ASSERT_NE(type->instanceSettingsWidget(), nullptr);
    auto* serverSettings = type->instanceSettingsWidget()->findChild<Scheduler::SchedulerSettingsWidget*>();
    ASSERT_NE(serverSettings, nullptr);
    whileModal([&] { QTest::mouseClick(serverSettings->copyQueuesButton(), Qt::LeftButton); }, [](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        return true;
    });
    const std::string queueName = queueNamed("localhost", queuePort);
    EXPECT_EQ(serverSettings->copiedLabel()->text().toStdString(),
              "The scheduler now offers one queue to solve on: " + queueName + ".");
    EXPECT_EQ(Support::run({"xmllint", "--xpath", "string(//HPC_Queue/Name)",
                            Scheduler::SchedulerSettingsWidget::userQueuesFile().toStdString()})
                  .output,
              queueName + "\n");
    // The page learns of them at once, without a login or a refresh.
    ASSERT_TRUE(waitForEvents([&] { return !page->currentActions()->queues().empty(); }, 15000));

    // The task's Solve On offers the queue; chosen, the task runs from the button.
    view().tree()->selectEntities({shownTask("First")});
    bool edited = false;
    answerDialogs(
        [&] {
            // The button hands the edit to the view in an event of its own.
            QTest::mouseClick(page->editTaskButton(), Qt::LeftButton);
            waitForEvents([&] { return edited; }, 15000);
        },
        [&](DavoroDED::PropertySheet& sheet) {
                      edited = true;
                      std::unique_ptr<DavoroDED::PropertyEditor> solveOn(
                          sheet.createEditor(nullptr, sheet.itemOf("Solve Model Options.Solve On")));
                      auto* queues = dynamic_cast<Scheduler::SolveOnEditor*>(solveOn.get());
                      ASSERT_NE(queues, nullptr);
                      EXPECT_EQ(queues->choices(), QStringList{QString::fromStdString(queueName)});
                      EXPECT_TRUE(sheet.editValue("Solve Model Options.Solve On", queueName));
                  });
    ASSERT_TRUE(waitForEvents([&] { return !view().isWaiting() && shownTask("First"); }, 15000));
    view().tree()->selectEntities({shownTask("First")});
    const std::string failed = lastRun();
    QTest::mouseClick(page->runNowButton(), Qt::LeftButton);
    // The run's waiting and running may come and go between two lists that the view loads: its end is awaited.
    ASSERT_TRUE(waitForEvents(
        [&] {
            return lastRun() != failed && (lastRun().starts_with("Succeeded") || lastRun().starts_with("Failed"));
        },
        240000))
        << lastRun();
    EXPECT_THAT(lastRun(), StartsWith("Succeeded")) << scheduler->output();
    EXPECT_THAT(view().lastRunLabel()->text().toStdString(), StartsWith("Last run of First: Succeeded, "));
    // The version that the run stored names the task that made it.
    QJsonObject latest;
    QString error;
    ASSERT_TRUE(alice->getLatestRoomVersion(QString::fromStdString(modelId), false, latest, error))
        << error.toStdString();
    EXPECT_EQ(latest.value("Comment").toString().toStdString(), "Solved by the scheduler's task \"First\"");
}

/// A solve task whose queue has stopped since it was chosen: the page says, after the failed connection, what to check.
TEST_F(SchedulerPage, ASolveOnAQueueThatDoesNotAnswerSaysWhatToCheck)
{
    addRoom("Duct");
    writeServerList("127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    queuesCopiedAndLoggedIn();
    if (HasFatalFailure())
        return;
    createSolveTask("Nightly", "Duct", false);
    ASSERT_TRUE(waitForEvents([&] { return !view().isWaiting() && shownTask("Nightly"); }, 15000));
    // Nothing listens at the queue's port from now on: it is the test's own.
    queue->signal(SIGTERM);
    queue->wait();
    queue.reset();
    view().tree()->selectEntities({shownTask("Nightly")});
    ASSERT_TRUE(page->runNowButton()->isEnabled());
    const auto lastRun = [&] {
        Entity* shown = shownTask("Nightly");
        return shown ? EntityModel::getStringValue(shown, "Last Run") : std::string();
    };
    QTest::mouseClick(page->runNowButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForEvents([&] { return lastRun().starts_with("Failed") || lastRun().starts_with("Succeeded"); },
                              120000))
        << lastRun();
    const std::string address = "127.0.0.1:" + std::to_string(queuePort);
    EXPECT_THAT(lastRun(), StartsWith("Failed: Solve In Queue: Failed to connect : " + address)) << lastRun();
    EXPECT_THAT(lastRun(), HasSubstr("Is QuorvaneSolverQueue running there, and at that port?")) << lastRun();
    EXPECT_THAT(lastRun(), Not(testing::ContainsRegex("[0-9]>"))) << lastRun();
    // The reason's full stop gives way to the comma before the time.
    EXPECT_THAT(lastRun(), Not(testing::ContainsRegex("\\., [0-9]{4}-"))) << lastRun();
    ASSERT_TRUE(waitForEvents([&] { return view().lastRunLabel()->isVisible(); }));
    EXPECT_THAT(view().lastRunLabel()->text().toStdString(), HasSubstr("Is QuorvaneSolverQueue running there"));
}

/// A solve that ends short of convergence is not told as plain success: the page says so, and what to do, and the
/// version that the run stored says how its solution ended, as the store's interface gives it. Each warning is given
/// whole, one that runs over lines (of a heater whose name holds a line break) too.
TEST_F(SchedulerPage, ASolveThatDoesNotConvergeSaysSoInPlaceOfSucceeded)
{
    const std::string modelId =
        addRoom("Short duct", R"(Number_of_Iterations="3")",
                "<Heat_Source X_Location=\"1.9\" Width=\"0.2\" Height=\"0.5\" Depth=\"0.5\" Heat_Dissipated=\"1 kW\">"
                "<Name>Heater\nEast</Name></Heat_Source>");
    writeServerList("127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    queuesCopiedAndLoggedIn();
    if (HasFatalFailure())
        return;
    createSolveTask("Short", "Short duct", false);
    ASSERT_TRUE(waitForEvents([&] { return !view().isWaiting() && shownTask("Short"); }, 15000));
    view().tree()->selectEntities({shownTask("Short")});
    const auto lastRun = [&] {
        Entity* shown = shownTask("Short");
        return shown ? EntityModel::getStringValue(shown, "Last Run") : std::string();
    };
    QTest::mouseClick(page->runNowButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForEvents(
        [&] {
            const std::string run = lastRun();
            return run.starts_with("Failed") || run.starts_with("Succeeded") || run.starts_with("Not converged");
        },
        240000))
        << lastRun();
    // In the check's and the solver's own words, why: the heater reaches out of the duct, and three iterations leave
    // its residuals short of their stop.
    const std::string said = "Not converged: the solution of Short duct has not converged; its results are kept, but "
                             "do not hold until it does: Heat Source \"Heater East\": it reaches out of Room "
                             "\"Duct\", and is cut off there. The solve has reached its last iteration without "
                             "converging: its residuals stand at ";
    EXPECT_THAT(lastRun(), StartsWith(said)) << scheduler->output();
    view().tree()->selectEntities({shownTask("Short")});
    ASSERT_TRUE(waitForEvents([&] { return view().lastRunLabel()->isVisible(); }, 5000));
    EXPECT_THAT(view().lastRunLabel()->text().toStdString(), StartsWith("Last run of Short: " + said));
    QTest::qWait(200);
    EXPECT_TRUE(page->grab().save(QString::fromStdString(pictureFolder() + "/solve-not-converged.png")));
    const Support::ProcessResult latest =
        store.curl({"-f", "-X", "POST", "-H", "Content-Type: application/json", "-H",
                    "Authorization: Bearer " + alice->token().toStdString(), "--data",
                    "{\"model\": \"" + modelId + "\"}", store.url() + "/api/8/getLatestRoomVersion"});
    const Support::ProcessResult status = Support::run(
        {"/usr/bin/python3", "-c",
         "import json, sys; v = json.loads(sys.argv[1])['version']; print(v['Revision Number'], v['Solve Status'])",
         latest.output});
    EXPECT_EQ(status.output, "2 Not Converged\n") << latest.output;
}

/// A synchronisation of the room "Data hall", run from the page against this computer's gateway server, whose File
/// source names the room as the store does: the page says what the run did, and a second run, which finds the same
/// powers, that it stored nothing. Under Xvfb, where the page is kept as a picture.
TEST_F(SchedulerPage, AGatewaySynchronisationSaysOnThePageWhatItDid)
{
    const std::string picture = pictureFolder() + "/gateway-synchronisation-done.png";
    if (!Support::underXvfb()) {
        std::filesystem::remove(picture);
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(picture));
        return;
    }
    const std::string modelId = addRoom("Data hall");
    writeServerList("127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    // This computer's gateway, found by the scheduler's runs at the port of its settings, with a File source of two
    // cabinets of "Data hall".
    const int gatewayPort = Support::reservedPort();
    Support::writeFile(ServiceSettings::filePath("GatewayServer").toStdString(),
                       "Port=" + std::to_string(gatewayPort) + "\n");
    Support::giveGatewayAWebServicesPortOfItsOwn(std::getenv("XDG_DATA_HOME"));
    Support::Process gateway({"env", "TZ=UTC", Support::programPath("GatewayServer")});
    ASSERT_TRUE(gateway.waitForOutput("Listening on port")) << gateway.output();
    const std::string racks = scratch / "racks.csv";
    Support::writeFile(racks, "Name,Type,Value: Power (kW)\nR1,Cabinet,4.5\nR2,Cabinet,3\n");
    const auto client = [&](const std::vector<std::string>& arguments) {
        return Support::runJsonScenario(Support::sourcePath("tests/GatewayServer/client.py"), gatewayPort, arguments,
                                        gateway.output());
    };
    const QJsonObject added = client(
        {"add", "<Data_Source><Name>Racks</Name><Data_Source_Type>File</Data_Source_Type><Filename>" + racks +
                    "</Filename><Room_Name>Data hall</Room_Name><FileOptions><File_Options><Headings_Map Name=\"Name\" "
                    "Device_Type=\"Type\"/></File_Options></FileOptions></Data_Source>"});
    const std::string source = added["sources"].toArray().at(0).toArray().at(0).toString().toStdString();
    ASSERT_THAT(client({"run", source, "discover"})["status"].toArray().at(1).toString().toStdString(),
                HasSubstr("Discovery succeeded"));

    startScheduler();
    openPage();
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    ASSERT_TRUE(waitForList());
    QAction* synchronise = newTaskAction("Gateway Synchronise");
    ASSERT_NE(synchronise, nullptr);
    answerDialogs([&] { synchronise->trigger(); },
                  [](DavoroDED::PropertySheet& sheet) {
                      sheet.editValue("Name", "Hall powers");
                      EntityModel::EntityEditor::setSIValue(*sheet.entity(),
                                                            EntityModel::AttributePath("Select Models"), 1);
                      EntityModel::EntityEditor::setValue(
                          *sheet.entity(), EntityModel::AttributePath("Select Models.1.Model Name"), "Data hall");
                  });
    ASSERT_TRUE(waitForEvents([&] { return !view().isWaiting() && shownTask("Hall powers"); }, 15000));
    const auto lastRun = [&] {
        Entity* shown = shownTask("Hall powers");
        return shown ? EntityModel::getStringValue(shown, "Last Run") : std::string();
    };
    const auto runNow = [&] {
        const std::string before = lastRun();
        view().tree()->selectEntities({shownTask("Hall powers")});
        QTest::mouseClick(page->runNowButton(), Qt::LeftButton);
        EXPECT_TRUE(waitForEvents(
            [&] {
                return lastRun() != before && (lastRun().starts_with("Succeeded") || lastRun().starts_with("Failed"));
            },
            120000))
            << lastRun();
        view().tree()->selectEntities({shownTask("Hall powers")});
        EXPECT_TRUE(waitForEvents([&] { return view().lastRunLabel()->isVisible(); }, 5000));
        return view().lastRunLabel()->text().toStdString();
    };
    EXPECT_THAT(runNow(), StartsWith("Last run of Hall powers: Succeeded: Data hall: 2 cabinets added, 2 powers set, 0 "
                                     "cabinets of other rooms left; stored as revision 2, "))
        << scheduler->output();
    EXPECT_THAT(runNow(), StartsWith("Last run of Hall powers: Succeeded: Data hall: 0 cabinets added, 0 powers set, 2 "
                                     "powers as the room holds them, 0 cabinets of other rooms left; nothing changed, "
                                     "no version stored, "))
        << scheduler->output();
    QTest::qWait(200);
    EXPECT_TRUE(page->grab().save(QString::fromStdString(picture)));
    const Support::ProcessResult latest =
        store.curl({"-f", "-X", "POST", "-H", "Content-Type: application/json", "-H",
                    "Authorization: Bearer " + alice->token().toStdString(), "--data",
                    "{\"model\": \"" + modelId + "\"}", store.url() + "/api/8/getLatestRoomVersion"});
    EXPECT_THAT(latest.output, HasSubstr("\"Revision Number\":2")) << latest.output;
    gateway.signal(SIGTERM);
    gateway.wait();
}

/// The login that another page of the program made with the same store (the model store's page) is taken up: the
/// page is logged in with its session and asks nothing. Its own login dialog offers the store's user who logged in
/// last from this account, not the account's name.
// Settings as a laptop shows it, scrolled down to the scheduler's own settings: Copy User Queues to Scheduler leaves
// the page where it was, its button and what it says in sight.
TEST_F(SchedulerPage, CopyingTheQueuesLeavesTheSettingsPageWhereItWas)
{
    startQueue();
    // A second queue of the user's that is stopped: it is copied, and the note says that it does not answer.
    const int stopped = Support::reservedPort();
    HPCServices::StoredQueues::add({"127.0.0.1", stopped, HPCServices::ConnectionType::QuorvaneSolverQueue});
    startScheduler();
    openPage();
    settings->resize(900, 600);
    settings->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings.get()));
    // No row chosen: the settings below the table are the first row's.
    auto* serverSettings = type->instanceSettingsWidget()->findChild<Scheduler::SchedulerSettingsWidget*>();
    ASSERT_NE(serverSettings, nullptr);
    auto* scroll = settings->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QPushButton* copy = serverSettings->copyQueuesButton();
    QTest::qWait(200);
    scroll->ensureWidgetVisible(copy);
    QTest::qWait(200);
    const int before = scroll->verticalScrollBar()->value();
    ASSERT_GT(before, 0) << "the page is taller than its window";
    whileModal([&] { QTest::mouseClick(copy, Qt::LeftButton); }, [](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        return true;
    });
    QTest::qWait(1500); // the scheduler's answer with its queues, and the page drawn again
    const auto inSight = [&](const QWidget* widget) {
        const QRect shown(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        return scroll->viewport()->rect().contains(shown);
    };
    auto* now = type->instanceSettingsWidget()->findChild<Scheduler::SchedulerSettingsWidget*>();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now, serverSettings) << "made again";
    EXPECT_EQ(scroll->verticalScrollBar()->value(), before);
    EXPECT_TRUE(inSight(now->copyQueuesButton()));
    const std::string note = now->copiedLabel()->text().toStdString();
    EXPECT_THAT(note, HasSubstr("The scheduler now offers 2 queues to solve on: "));
    EXPECT_THAT(note, HasSubstr(queueNamed("127.0.0.1", stopped) + " does not answer now (Connection refused): a task "
                                "that solves on it fails until it runs."));
    EXPECT_THAT(note, Not(HasSubstr(queueNamed("127.0.0.1", queuePort) + " does not answer")));
    EXPECT_TRUE(settings->grab().save(QString::fromStdString(pictureFolder() + "/settings-after-copy.png")));
}

TEST_F(SchedulerPage, AnEmptyCopyIsRefusedAndACopyThatFailsSaysWhyAndNeitherTakesTheSchedulersQueues)
{
    startQueue();
    startScheduler();
    openPage();
    type->selectRow(0);
    auto* serverSettings = type->instanceSettingsWidget()->findChild<Scheduler::SchedulerSettingsWidget*>();
    ASSERT_NE(serverSettings, nullptr);
    // Each box of a copy, its text as shown, answered with OK.
    const auto copy = [&] {
        std::vector<std::string> boxes;
        QPointer<QMessageBox> last; // a box of its own, not one made at the same address as the last
        whileModal([&] { QTest::mouseClick(serverSettings->copyQueuesButton(), Qt::LeftButton); },
                   [&](QWidget* modal) {
                       auto* box = qobject_cast<QMessageBox*>(modal);
                       if (!box)
                           return false;
                       if (box != last)
                           boxes.push_back(box->text().toStdString());
                       last = box;
                       QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                       return true;
                   });
        return boxes;
    };
    const std::string file = Scheduler::SchedulerSettingsWidget::userQueuesFile().toStdString();
    const auto copiedNames = [&] {
        return Support::run({"xmllint", "--xpath", "string(//HPC_Queue/Name)", file}).output;
    };
    ASSERT_EQ(copy().size(), 1u) << "the warning only";
    const std::string queueName = queueNamed("127.0.0.1", queuePort);
    ASSERT_EQ(copiedNames(), queueName + "\n");
    const std::string written = Support::readFile(file);

    // The user keeps no queue now: the copy is refused, and the scheduler keeps the one that it had.
    for (const HPCServices::ConnectionId& stored : HPCServices::StoredQueues::all())
        HPCServices::StoredQueues::remove(stored);
    ASSERT_TRUE(HPCServices::StoredQueues::offered().empty());
    EXPECT_EQ(copy().size(), 1u) << "no box after the warning";
    EXPECT_EQ(serverSettings->copiedLabel()->text().toStdString(),
              "Nothing was copied: you keep no solver queue. Add one under Solver Queues, then copy again.");
    EXPECT_EQ(Support::readFile(file), written);

    // A file that cannot be written: the note and a box say why, and the scheduler's file is left as it was.
    HPCServices::StoredQueues::add({"127.0.0.1", queuePort, HPCServices::ConnectionType::QuorvaneSolverQueue});
    const std::string kept = file + ".kept";
    std::filesystem::rename(file, kept);
    std::filesystem::create_directory(file);
    Support::writeFile(file + "/inside", "left alone");
    const std::vector<std::string> boxes = copy();
    const std::string note = serverSettings->copiedLabel()->text().toStdString();
    EXPECT_THAT(note, StartsWith("The queues could not be copied: "));
    EXPECT_GT(note.size(), std::string("The queues could not be copied: ").size()) << "the reason is said";
    ASSERT_EQ(boxes.size(), 2u) << "the warning, then the box of the failure";
    EXPECT_EQ(boxes[1], note);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(Support::readFile(file + "/inside"), "left alone");
}

TEST_F(SchedulerPage, TakesUpTheStoreSessionOfAnotherPageAndOffersTheLastStoreUser)
{
    startScheduler();
    QUrl url;
    bool secure = false;
    ASSERT_TRUE(ModelServer::ModelServerClient::initialiseURL(url, secure));
    ModelServer::StoreSessions::instance().remember(url, "alice", alice->token());
    int dialogs = 0;
    whileModal([&] { openPage(); }, [&](QWidget* modal) {
        ++dialogs;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        return true;
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForEvents([&] { return page->isLoggedIn(); }, 10000));
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(page->userName(), "alice");
    ASSERT_TRUE(waitForList());
    EXPECT_TRUE(page->newTaskButton()->isEnabled());
    EXPECT_TRUE(view().isEnabled());
    QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    EXPECT_FALSE(page->isLoggedIn());
    EXPECT_FALSE(ModelServer::StoreSessions::instance().find(url));

    // A login through the dialog is the one offered next, after a new start of the page.
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    ASSERT_TRUE(ModelServer::StoreSessions::instance().find(url)) << "kept for the other pages";
    QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    page = std::make_unique<Scheduler::SchedulerServicePage>(nullptr, std::vector{type});
    page->show();
    ASSERT_TRUE(waitForEvents([&] { return page->getCurrentInstance() && page->loginButton()->isEnabled(); }, 10000));
    QTest::qWait(100); // past the page's first drawing
    EXPECT_NE(page->userName(), "alice");
    QString offered;
    whileModal([&] { QTest::mouseClick(page->loginButton(), Qt::LeftButton); },
               [&](QWidget* modal) {
                   auto* name = modal->findChild<QLineEdit*>("userName");
                   if (!name)
                       return false;
                   offered = name->text();
                   static_cast<QDialog*>(modal)->reject();
                   return true;
               });
    EXPECT_EQ(offered, "alice");
}

namespace {

/// The names of the tasks that a newcomer to the server is sent.
std::vector<std::string> taskNames(const QJsonObject& seen)
{
    std::vector<std::string> names;
    for (const QJsonValue& task : seen["tasks"].toArray())
        names.push_back(task.toObject()["name"].toString().toStdString());
    return names;
}

} // namespace

/// A loaded list has the page ask the store for its rooms and tables, waiting in a loop of its own. There a click on
/// Logout may come, or the next list, which frees the entities of this one: the page lives on, logged out in the one
/// case and showing the new list in the other.
TEST_F(SchedulerPage, ALogoutOrTheNextListWhileTheStoreIsAskedLeavesThePageWorking)
{
    startScheduler();
    openPage();
    logIn("alice", alicePassword);
    ASSERT_TRUE(waitForList());
    // The view is enabled as a list has loaded, just before the page's questions to the store.
    const auto duringTheStoresAnswer = [&](const std::function<void()>& action) {
        AfterEnabled after(action);
        view().installEventFilter(&after);
        const int reloads = view().reloadCount();
        page->slot_populateTasksList();
        EXPECT_TRUE(waitForEvents([&] { return view().reloadCount() > reloads && !view().isWaiting(); }, 15000));
        QTest::qWait(200);
        view().removeEventFilter(&after);
    };

    int reloads = 0;
    duringTheStoresAnswer([&] {
        reloads = view().reloadCount();
        view().slot_repopulateView();
    });
    EXPECT_GT(reloads, 0) << "the next list came during the wait";
    EXPECT_GT(view().reloadCount(), reloads);
    EXPECT_TRUE(page->isLoggedIn());

    bool clicked = false;
    duringTheStoresAnswer([&] {
        clicked = page->logoutButton()->isEnabled();
        QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(page->isLoggedIn());
    logIn("alice", alicePassword);
    EXPECT_TRUE(page->isLoggedIn());
    EXPECT_TRUE(page->newTaskButton()->isEnabled());
}

TEST_F(SchedulerPage, EditsDuplicatesDeletesAndTemplatesReachTheServerAndEveryClient)
{
    startScheduler();
    openPage();
    logIn("alice", alicePassword);
    ASSERT_TRUE(waitForList());
    const auto shownNames = [&] {
        std::vector<std::string> names;
        for (const Entity* task : view().shownTasks())
            names.push_back(task->getName());
        return names;
    };
    const auto settle = [&](std::vector<std::string> expected) {
        EXPECT_TRUE(waitForEvents([&] { return !view().isWaiting() && shownNames() == expected; }, 15000))
            << testing::PrintToString(shownNames());
        EXPECT_EQ(taskNames(witness()), expected) << "a second client is sent the same list";
    };

    // A gateway synchronisation opens with the gateway of this machine.
    QAction* synchronise = newTaskAction("Gateway Synchronise");
    ASSERT_NE(synchronise, nullptr);
    EXPECT_EQ(page->newTaskButton()->menu()->actions().size(), 2) << "every kind but Undefined";
    answerDialogs([&] { synchronise->trigger(); }, [](DavoroDED::PropertySheet& sheet) {
        EXPECT_EQ(EntityModel::getStringValue(sheet.entity(), "Gateway Synchronise Options.Server Name"), "localhost");
        EXPECT_EQ(EntityModel::getStringValue(sheet.entity(), "Gateway Synchronise Options.Port Number"), "8332");
        // What the page fills in for the server is no row of the user's.
        EXPECT_NE(sheet.itemOf(EntityModel::AttributePath("Name")), nullptr);
        for (const char* internal : {"Token", "ModelList", "TableList", "TableIDList"})
            EXPECT_EQ(sheet.itemOf(EntityModel::AttributePath(internal)), nullptr) << internal;
        // The gateway's settings, not the solve's, and the kind as its user knows it.
        EXPECT_NE(sheet.itemOf(EntityModel::AttributePath("Gateway Synchronise Options")), nullptr);
        for (const char* solve : {"Solve Model Options", "Selected Platform"})
            EXPECT_EQ(sheet.itemOf(EntityModel::AttributePath(solve)), nullptr) << solve;
        const QTreeWidgetItem* kind = sheet.itemOf(EntityModel::AttributePath("Task Type"));
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->text(1).toStdString(), "Gateway Synchronise");
        sheet.editValue("Name", "Sync");
    });
    settle({"Sync"});

    // Ctrl+D duplicates the selection; Ctrl+E edits the one selected, through its options dialog.
    view().tree()->selectEntities(view().shownTasks());
    QTest::keyRelease(view().tree(), Qt::Key_D, Qt::ControlModifier);
    settle({"Sync", "Sync 2"});
    view().tree()->selectEntities({view().shownTasks()[1]});
    EXPECT_TRUE(page->editTaskButton()->isEnabled());
    answerDialogs([&] { QTest::keyRelease(view().tree(), Qt::Key_E, Qt::ControlModifier); },
                  [](DavoroDED::PropertySheet& sheet) { sheet.editValue("Name", "Weekly"); });
    settle({"Sync", "Weekly"});

    // An edit in the view's own sheet goes to the server as the modified task.
    view().tree()->selectEntities({view().shownTasks()[0]});
    ASSERT_EQ(view().propertySheet()->entity(), view().shownTasks()[0]);
    EXPECT_TRUE(view().propertySheet()->editValue("Name", "Daily"));
    settle({"Daily", "Weekly"});

    // Delete after the warning.
    view().tree()->selectEntities({view().shownTasks()[0]});
    answerDialogs([&] { QTest::keyRelease(view().tree(), Qt::Key_Delete); }, [](auto&) {});
    settle({"Weekly"});

    // Templates: new, edit from its menu entry, delete from its right-click menu.
    const auto templates = [&] {
        std::vector<std::string> names;
        for (const QJsonValue& name : witness()["templates"].toArray())
            names.push_back(name.toString().toStdString());
        return names;
    };
    QMenu* templateMenu = page->templatesButton()->menu();
    ASSERT_NE(templateMenu, nullptr);
    ASSERT_EQ(templateMenu->actions().size(), 1) << "only New Template";
    answerDialogs([&] { templateMenu->actions().back()->trigger(); },
                  [](DavoroDED::PropertySheet& sheet) { sheet.editValue("Name", "Racks"); });
    ASSERT_TRUE(waitForEvents([&] { return templateMenu->actions().size() == 2; }, 15000));
    EXPECT_THAT(templates(), testing::ElementsAre("Racks"));
    answerDialogs([&] { templateMenu->actions().front()->trigger(); },
                  [](DavoroDED::PropertySheet& sheet) { sheet.editValue("Name", "Racks 2"); });
    ASSERT_TRUE(waitForEvents([&] { return templateMenu->actions().front()->text() == "Racks 2"; }, 15000));
    templateMenu->popup(QPoint(10, 10));
    const QPoint entry = templateMenu->actionGeometry(templateMenu->actions().front()).center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, entry, templateMenu->mapToGlobal(entry));
    QApplication::sendEvent(templateMenu, &rightClick);
    auto* actions = qobject_cast<Scheduler::TemplateMenu*>(templateMenu);
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->rightClickedIndex(), 0);
    EXPECT_TRUE(actions->templateActions()->isVisible());
    actions->templateActions()->hide();
    // "New Template" is no template: a right click on it opens nothing.
    const QPoint add = templateMenu->actionGeometry(templateMenu->actions().back()).center();
    QContextMenuEvent onAdd(QContextMenuEvent::Mouse, add, templateMenu->mapToGlobal(add));
    QApplication::sendEvent(templateMenu, &onAdd);
    EXPECT_FALSE(actions->templateActions()->isVisible());
    actions->templateActions()->actions().front()->trigger();
    templateMenu->hide();
    ASSERT_TRUE(waitForEvents([&] { return templateMenu->actions().size() == 1; }, 15000));
    EXPECT_TRUE(templates().empty());

    // The server's file, as xmllint reads it.
    const std::string state = std::string(std::getenv("XDG_DATA_HOME")) + "/Orvix/SchedulerServer/Scheduler.xml";
    EXPECT_EQ(Support::run({"xmllint", "--xpath", "count(//Task)", state}).output, "1\n");
    EXPECT_EQ(Support::run({"xmllint", "--xpath", "string(//Task/Name)", state}).output, "Weekly\n");
    EXPECT_EQ(Support::run({"xmllint", "--xpath", "count(//Inventory_Template)", state}).output, "0\n");
}

/// A task's name emptied, in New Task or in the page's sheet of the task, is refused with a word below the sheet, and
/// the task keeps its name on the page and on the server. Under Xvfb, where the page is kept as a picture.
TEST_F(SchedulerPage, ATasksNameEmptiedIsRefusedAndTheTaskKeepsIt)
{
    const std::string picture = pictureFolder() + "/task-name-emptied.png";
    if (!Support::underXvfb()) {
        std::filesystem::remove(picture);
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(Support::isPng(picture));
        return;
    }
    startScheduler();
    openPage();
    logIn("alice", alicePassword);
    ASSERT_TRUE(waitForList());
    const std::string refused = "A task needs a name: the list of tasks shows each by its name. It keeps \"Hall\".";
    QAction* synchronise = newTaskAction("Gateway Synchronise");
    ASSERT_NE(synchronise, nullptr);
    whileModal([&] { synchronise->trigger(); }, [&](QWidget* modal) {
        auto* dialog = qobject_cast<DavoroDED::OptionsDialog*>(modal);
        if (!dialog)
            return true;
        DavoroDED::PropertySheet& sheet = *dialog->propertySheet();
        EXPECT_TRUE(sheet.editValue("Name", "Hall"));
        EXPECT_FALSE(sheet.editValue("Name", "  "));
        const auto* error = dialog->findChild<QLabel*>("error");
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text().toStdString(), refused);
        EXPECT_EQ(sheet.itemOf(EntityModel::AttributePath("Name"))->text(1).toStdString(), "Hall");
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return true;
    });
    ASSERT_TRUE(waitForEvents([&] { return !view().isWaiting() && shownTask("Hall"); }, 15000));

    view().tree()->selectEntities({shownTask("Hall")});
    ASSERT_TRUE(waitForEvents([&] { return view().propertySheet()->entity() != nullptr; }));
    EXPECT_FALSE(view().propertySheet()->editValue("Name", ""));
    const auto* error = view().findChild<QLabel*>("error");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text().toStdString(), refused);
    EXPECT_EQ(view().propertySheet()->itemOf(EntityModel::AttributePath("Name"))->text(1).toStdString(), "Hall");
    QTest::qWait(1000); // an edit sent would have come back by now
    EXPECT_FALSE(view().isWaiting());
    EXPECT_NE(shownTask("Hall"), nullptr);
    EXPECT_TRUE(page->grab().save(QString::fromStdString(picture)));
    const std::string state = std::string(std::getenv("XDG_DATA_HOME")) + "/Orvix/SchedulerServer/Scheduler.xml";
    EXPECT_EQ(Support::run({"xmllint", "--xpath", "string(//Task/Name)", state}).output, "Hall\n");
}

/// The user's attributes of IT equipment are those of every new inventory template too, whose value the server keeps;
/// the attributes of the file's other types stay with those types.
TEST_F(SchedulerPage, AnInventoryTemplateCarriesTheUsersAttributesOfITEquipment)
{
    Support::writeFile(EntityModel::ApplicationData::getUserDefinedAttributesFile(""), R"(<UserDefinedAttributes>
  <entity name="IT Equipment">
    <attribute name="Asset Tag"/>
    <attribute name="Rated Power" kind="number" unit="W"/>
  </entity>
  <entity name="Task">
    <attribute name="Cost Centre"/>
  </entity>
  <entity name="Cabinet">
    <attribute name="Cage"/>
  </entity>
</UserDefinedAttributes>
)");
    startScheduler();
    openPage();
    logIn("alice", alicePassword);
    ASSERT_TRUE(waitForList());
    // A second page on the same factory adds nothing twice.
    Scheduler::SchedulerServicePage second(nullptr, {});

    const auto generic = [](const Entity& entity) {
        std::vector<std::string> names;
        for (const auto& attribute : entity.attributes())
            if (attribute->isGeneric())
                names.push_back(attribute->getType().getName());
        return names;
    };
    EXPECT_THAT(generic(*factory->createNewEntity(Scheduler::Types::taskType())), testing::ElementsAre("Cost Centre"));
    EXPECT_THAT(generic(*factory->createNewEntity(EntityModel::TypeRef("Cabinet"))), testing::ElementsAre("Cage"));
    EXPECT_THAT(generic(*factory->createNewEntity(EntityModel::TypeRef("IT Equipment"))),
                testing::ElementsAre("Asset Tag", "Rated Power"));

    QMenu* templateMenu = page->templatesButton()->menu();
    ASSERT_NE(templateMenu, nullptr);
    bool shown = false;
    answerDialogs([&] { templateMenu->actions().back()->trigger(); }, [&](DavoroDED::PropertySheet& sheet) {
        shown = true;
        EXPECT_THAT(generic(*sheet.entity()), testing::ElementsAre("Asset Tag", "Rated Power"));
        EXPECT_NE(sheet.itemOf(EntityModel::AttributePath("Rated Power")), nullptr);
        EXPECT_EQ(sheet.itemOf(EntityModel::AttributePath("Cage")), nullptr);
        EXPECT_TRUE(sheet.editValue("Name", "Racks"));
        EXPECT_TRUE(sheet.editValue("Asset Tag", "A-17"));
        sheet.expandAll();
        EXPECT_TRUE(sheet.window()->grab().save(
            QString::fromStdString(pictureFolder() + "/inventory-template-user-attributes.png")));
    });
    EXPECT_TRUE(shown);
    ASSERT_TRUE(waitForEvents([&] { return templateMenu->actions().size() == 2; }, 15000));
    const std::string state = std::string(std::getenv("XDG_DATA_HOME")) + "/Orvix/SchedulerServer/Scheduler.xml";
    EXPECT_EQ(Support::run({"xmllint", "--xpath", "string(//Inventory_Template/Custom_Attribute[@name='Asset Tag'])",
                            state})
                  .output,
              "A-17\n");
    std::filesystem::remove(EntityModel::ApplicationData::getUserDefinedAttributesFile(""));
}

/// Templates that a scheduler keeps without a name are shown as it names new ones, "Inventory Template N", and keep
/// their file as it is until one is saved.
TEST_F(SchedulerPage, TemplatesKeptWithoutANameShowAsTheServerNamesNewOnesAndAreStoredSoOnlyWhenSaved)
{
    const std::string state = std::string(std::getenv("XDG_DATA_HOME")) + "/Orvix/SchedulerServer/Scheduler.xml";
    Support::writeFile(state, R"(<?xml version="1.0" encoding="UTF-8"?>
<Scheduler id="Scheduler-0f1e2d3c4b5a6978" version="1" application="SchedulerServer">
  <Name>Scheduler</Name>
  <Inventory_Template id="Inventory_Template-a1"/>
  <Inventory_Template id="Inventory_Template-b2"><Name>Inventory Template 1</Name></Inventory_Template>
  <Inventory_Template id="Inventory_Template-c3"><Name> </Name></Inventory_Template>
  <Inventory_Template id="Inventory_Template-d4"><Name>Racks</Name></Inventory_Template>
</Scheduler>
)");
    const auto digest = [&] { return Support::run({"sha256sum", state}).output.substr(0, 64); };
    const std::string before = digest();
    startScheduler();
    openPage();
    logIn("alice", alicePassword);
    ASSERT_TRUE(waitForList());
    QMenu* templateMenu = page->templatesButton()->menu();
    ASSERT_NE(templateMenu, nullptr);
    const auto entries = [&] {
        std::vector<std::string> texts;
        for (const QAction* action : templateMenu->actions())
            texts.push_back(action->text().toStdString());
        return texts;
    };
    ASSERT_TRUE(waitForEvents([&] { return templateMenu->actions().size() == 5; }, 15000));
    EXPECT_THAT(entries(), testing::ElementsAre("Inventory Template 2", "Inventory Template 1", "Inventory Template 3",
                                                "Racks", "New Template"));
    templateMenu->popup(page->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(templateMenu));
    EXPECT_TRUE(templateMenu->grab().save(QString::fromStdString(pictureFolder() + "/templates-without-a-name.png")));
    templateMenu->hide();
    EXPECT_EQ(digest(), before) << "showing them rewrote the file";

    // Edited and saved as it is, the first takes the name that it was shown with; the others keep theirs.
    std::string shown;
    answerDialogs([&] { templateMenu->actions().front()->trigger(); },
                  [&](DavoroDED::PropertySheet& sheet) { shown = EntityModel::getStringValue(sheet.entity(), "Name"); });
    EXPECT_EQ(shown, "Inventory Template 2");
    const auto stored = [&](const std::string& id) {
        return Support::run({"xmllint", "--xpath", "string(//Inventory_Template[@id='" + id + "']/Name)", state}).output;
    };
    ASSERT_TRUE(waitForEvents([&] { return stored("Inventory_Template-a1") == "Inventory Template 2\n"; }, 15000))
        << stored("Inventory_Template-a1");
    EXPECT_EQ(stored("Inventory_Template-c3"), " \n");
    EXPECT_THAT(entries(), testing::ElementsAre("Inventory Template 2", "Inventory Template 1", "Inventory Template 3",
                                                "Racks", "New Template"));

    // A new one given no name takes a name that none is shown with: the one without a name keeps the name it shows.
    answerDialogs([&] { templateMenu->actions().back()->trigger(); }, [](DavoroDED::PropertySheet&) {});
    ASSERT_TRUE(waitForEvents([&] { return templateMenu->actions().size() == 6; }, 15000));
    EXPECT_THAT(entries(), testing::ElementsAre("Inventory Template 2", "Inventory Template 1", "Inventory Template 3",
                                                "Racks", "Inventory Template 4", "New Template"));
    EXPECT_EQ(stored("Inventory_Template-c3"), " \n");
}

/// A file of the user's attributes that cannot be read is the user's to mend: the page is made and works without it, and
/// says why in the log.
TEST_F(SchedulerPage, AFaultyAttributesFileAddsNothingAndThePageIsMadeAllTheSame)
{
    const std::string file = EntityModel::ApplicationData::getUserDefinedAttributesFile("");
    Support::writeFile(file, "<UserDefinedAttributes>\n  <entity name=\"IT Equipment\">\n    <attribute name=\"Asset Tag\""
                             " kind=\"colour\"/>\n  </entity>\n</UserDefinedAttributes>\n");
    static std::vector<std::string> warnings;
    warnings.clear();
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg)
            warnings.push_back(text.toStdString());
    });
    startScheduler();
    EXPECT_NO_THROW(openPage());
    qInstallMessageHandler(before);
    std::filesystem::remove(file);
    EXPECT_THAT(warnings, testing::Contains(testing::AllOf(HasSubstr("The user-defined attributes are not added: "),
                                                           HasSubstr("UserDefinedAttributes.xml:3: "))));
    for (const char* type : {"IT Equipment", "Inventory Template"}) {
        const EntityModel::EntityPtr entity = factory->createNewEntity(EntityModel::TypeRef(type));
        for (const auto& attribute : entity->attributes())
            EXPECT_FALSE(attribute->isGeneric()) << type << " has " << attribute->getType().getName();
    }
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->loginButton()->isEnabled()) << "the page reached its server";
}

/// The login's roads: without a listed store a warning and no dialog; a dialog put away changes nothing; a password
/// that the store refuses is warned of with the store's reason, which the server's row shows too; the right one, with
/// no session of the dialog's to resume, logs in by the password.
TEST_F(SchedulerPage, TheLoginWarnsWithoutAStoreOrOfARefusedPasswordAndADialogPutAwayChangesNothing)
{
    startScheduler();
    writeServerList("");
    openPage();
    int dialogs = 0;
    const auto typed = [](const std::string& password) {
        return [password](ModelServer::ModelStoreLoginDialog& dialog) {
            dialog.findChild<QLineEdit*>("userName")->setText("alice");
            dialog.findChild<QLineEdit*>("password")->setText(QString::fromStdString(password));
            dialog.accept(); // without the dialog's own login: the page logs in by the password
        };
    };
    using Boxes = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(clickLogin(typed(alicePassword), &dialogs),
              (Boxes{{"Failed to log in.", "Failed to establish a connection to a model store. Please check you have "
                                           "correctly configured a connection to a model store."}}));
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(page->isLoggedIn());

    // The store taken off the list while the dialog is open: the same warning once it is answered.
    writeServerList("127.0.0.1," + std::to_string(store.port()) + ",1\n");
    EXPECT_EQ(clickLogin(
                  [&](ModelServer::ModelStoreLoginDialog& dialog) {
                      writeServerList("");
                      typed(alicePassword)(dialog);
                  },
                  &dialogs),
              (Boxes{{"Failed to log in.", "Failed to establish a connection to a model store. Please check you have "
                                           "correctly configured a connection to a model store."}}));
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(page->isLoggedIn());

    writeServerList("127.0.0.1," + std::to_string(store.port()) + ",1\n");
    const QString user = page->userName();
    EXPECT_TRUE(clickLogin([](ModelServer::ModelStoreLoginDialog& dialog) { dialog.reject(); }, &dialogs).empty());
    EXPECT_EQ(dialogs, 2);
    EXPECT_FALSE(page->isLoggedIn());
    EXPECT_EQ(page->userName(), user);
    EXPECT_TRUE(page->loginButton()->isEnabled());
    EXPECT_FALSE(page->logoutButton()->isEnabled());

    const Boxes refused = clickLogin(typed("not alice's"));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].first, "Failed to log in.");
    EXPECT_FALSE(refused[0].second.empty());
    EXPECT_EQ(page->getCurrentInstance()->statusText().toStdString(), refused[0].second);
    EXPECT_FALSE(page->isLoggedIn());
    EXPECT_FALSE(page->newTaskButton()->isEnabled());

    EXPECT_TRUE(clickLogin(typed(alicePassword)).empty());
    EXPECT_TRUE(page->isLoggedIn());
    EXPECT_EQ(page->userName(), "alice");
    EXPECT_EQ(page->getCurrentInstance()->statusText(), "Logged in");
    ASSERT_TRUE(waitForList());
    EXPECT_TRUE(view().isEnabled());
    EXPECT_TRUE(page->newTaskButton()->isEnabled());
    EXPECT_TRUE(page->templatesButton()->isEnabled());
    EXPECT_FALSE(page->loginButton()->isEnabled());
    // The session is the store's own, as the task that the page makes carries it.
    EXPECT_FALSE(page->currentActions()->loginToken().isEmpty());

    // Another store listed since: its client is new, and the session of the last one is not taken for it.
    const int other = Support::reservedPort();
    writeServerList("localhost," + std::to_string(other) + ",1\n");
    ModelServer::ModelStoreRoomRestClient* client = page->modelStoreClient();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->getUrl().host(), "localhost");
    EXPECT_EQ(client->getUrl().port(), other);
    EXPECT_FALSE(page->isLoggedIn());
    // The page shows the dropped login at once: only "Login" to click, the view disabled, no token for new tasks.
    for (const QToolButton* button :
         {page->logoutButton(), page->editTaskButton(), page->newTaskButton(), page->templatesButton()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    EXPECT_TRUE(page->loginButton()->isEnabled());
    EXPECT_FALSE(view().isEnabled());
    EXPECT_TRUE(page->currentActions()->loginToken().isEmpty());
    QTest::qWait(100);
    EXPECT_FALSE(page->isLoggedIn());
    EXPECT_FALSE(page->logoutButton()->isEnabled());
    EXPECT_FALSE(view().isEnabled());
    EXPECT_THAT(page->pageNote()->text().toStdString(), HasSubstr("Log in"));
}

/// What answers at the store's address may be another account's program, on a port that the store left free: its
/// reasons, a refused login and a refused list of rooms and tables, are shown in the warnings and on the server's row
/// as the text they are, never drawn as a link to click or a picture.
TEST_F(SchedulerPage, TheReasonsOfWhateverAnswersAtTheStoresAddressAreShownAsPlainText)
{
    const std::string reason = R"(<a href="file:///tmp/run-me">Click to log in</a><img src="tip.png">)";
    Support::Process peer({Support::pythonPath(), "-c", R"(import http.server, json, sys
reason = sys.argv[1]
class Store(http.server.BaseHTTPRequestHandler):
    def reply(self, status, body):
        body = json.dumps(body).encode()
        self.send_response(status)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        request = json.loads(self.rfile.read(int(self.headers.get('Content-Length') or 0)) or b'{}')
        operation = self.path.rsplit('/', 1)[-1]
        if operation == 'logIn' and request.get('password') == 'right':
            return self.reply(200, {'token': 't' * 64, 'user': request.get('user'), 'roles': [3]})
        if operation == 'checkAPIVersion':
            return self.reply(200, {})
        self.reply(401 if operation in ('logIn', 'resumeSession') else 500, {'error': reason})
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Store)
sys.stdout.write('Listening on %d\n' % server.server_address[1])
sys.stdout.flush()
server.serve_forever()
)",
                           reason});
    ASSERT_TRUE(peer.waitForOutput("Listening on ")) << peer.output();
    const std::string port = peer.output().substr(peer.output().find("Listening on ") + 13);
    startScheduler();
    writeServerList("127.0.0.1," + std::to_string(std::stoi(port)) + ",0\n");
    openPage();
    const auto drawnAsMarkup = [](const QLabel* label) {
        return !label || label->textFormat() == Qt::RichText ||
               (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    };
    // Each box's title and text, and whether its text is drawn as markup.
    struct Shown {
        std::string title, text;
        bool markup;
    };
    // The boxes of a login by that password, and of the list that follows it until `boxes` have been shown.
    const auto logIn = [&](const QString& password, std::size_t boxes) {
        std::vector<Shown> shown;
        const auto click = [&] {
            QTest::mouseClick(page->loginButton(), Qt::LeftButton);
            waitForEvents([&] { return shown.size() >= boxes; }, 15000);
        };
        whileModal(click, [&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                shown.push_back({box->windowTitle().toStdString(), box->text().toStdString(),
                                 drawnAsMarkup(box->findChild<QLabel*>("qt_msgbox_label"))});
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            } else if (auto* dialog = dynamic_cast<ModelServer::ModelStoreLoginDialog*>(modal)) {
                dialog->findChild<QLineEdit*>("userName")->setText("alice");
                dialog->findChild<QLineEdit*>("password")->setText(password);
                dialog->accept();
            }
            return true;
        });
        return shown;
    };

    const std::vector<Shown> refused = logIn("wrong", 1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].title, "Failed to log in.");
    EXPECT_EQ(refused[0].text, reason);
    EXPECT_FALSE(refused[0].markup);
    // The server's row says the same.
    ServiceGUI::ServiceInstanceWidgetBase* row = page->getCurrentInstanceWidget();
    ASSERT_NE(row, nullptr);
    const QLabel* state = nullptr;
    for (const QLabel* label : row->findChildren<QLabel*>())
        if (label->text().toStdString() == reason)
            state = label;
    ASSERT_NE(state, nullptr) << "the row shows the reason";
    EXPECT_FALSE(drawnAsMarkup(state));

    // Let in, the page asks for the rooms and the tables, which are refused with the same words.
    const std::vector<Shown> lists = logIn("right", 2);
    ASSERT_EQ(lists.size(), 2u) << peer.output();
    EXPECT_EQ(lists[0].title, "Failed to get list of rooms.");
    EXPECT_EQ(lists[1].title, "Failed to get list of tables.");
    for (const Shown& box : lists) {
        EXPECT_EQ(box.text, reason) << box.title;
        EXPECT_FALSE(box.markup) << box.title;
    }
}

/// Each loaded list gives its tasks, and the actions, the store's rooms (a name with a comma in it unchanged) and
/// tables; without a store they keep their first entries, after a warning of each. "Edit Task" is for one task.
TEST_F(SchedulerPage, TheTasksTakeTheStoresRoomsAndTablesAndEditTaskIsForOneTask)
{
    addRoom("Duct");
    addRoom("Hall, East");
    startScheduler();
    openPage();
    logIn("alice", alicePassword);
    ASSERT_TRUE(waitForList());
    ASSERT_TRUE(makeSynchroniseTask("Sync"));
    const auto lists = [&] {
        Entity* task = shownTask("Sync");
        return std::vector<std::string>{task ? task->text("ModelList") : "(no task)",
                                        task ? task->text("TableList") : "", task ? task->text("TableIDList") : "",
                                        page->currentActions()->modelList()};
    };
    // The store's own order of its rooms, as curl reads it.
    const Support::ProcessResult rooms =
        store.curl({"-f", "-X", "POST", "-H", "Content-Type: application/json", "-H",
                    "Authorization: Bearer " + alice->token().toStdString(), "--data", "{}",
                    store.url() + "/api/8/getRoomList"});
    ASSERT_EQ(rooms.exitCode, 0) << rooms.output;
    std::string models = "Undefined";
    for (const QJsonValue& room :
         QJsonDocument::fromJson(QByteArray::fromStdString(rooms.output)).object()["rooms"].toArray())
        models += "," + room.toObject()["Name"].toString().toStdString();
    EXPECT_THAT(models, HasSubstr("Hall, East"));
    ASSERT_TRUE(waitForEvents([&] { return lists()[0] == models; }, 15000)) << testing::PrintToString(lists());
    EXPECT_EQ(lists(), (std::vector<std::string>{models, "Undefined,Models,Assets", "0,models,assets", models}));

    // A list without a scheduler still gives the actions the texts.
    page->currentActions()->setModelList("stale");
    page->slot_modelUpdated({});
    EXPECT_EQ(page->currentActions()->modelList(), models);

    // One task selected: "Edit Task"; two, or the scheduler: not.
    view().tree()->selectEntities({shownTask("Sync")});
    EXPECT_TRUE(page->editTaskButton()->isEnabled());
    view().tree()->selectEntities(view().loadedEntities());
    ASSERT_FALSE(view().loadedEntities().empty());
    EXPECT_FALSE(view().loadedEntities().front()->is(Scheduler::Types::taskType()));
    EXPECT_FALSE(page->editTaskButton()->isEnabled());
    view().tree()->selectEntities({shownTask("Sync")});
    QTest::keyRelease(view().tree(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(waitForEvents([&] { return !view().isWaiting() && view().shownTasks().size() == 2; }, 15000));
    view().tree()->selectEntities(view().shownTasks());
    EXPECT_FALSE(page->editTaskButton()->isEnabled());

    // The store gone: a warning for each list, whose texts keep their first entries and are still handed on.
    ASSERT_EQ(store.stop(), 0);
    std::vector<std::pair<std::string, std::string>> boxes;
    whileModal([&] { page->slot_modelUpdated(view().loadedEntities()); }, [&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.emplace_back(box->windowTitle().toStdString(), box->text().toStdString());
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
        return true;
    });
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].first, "Failed to get list of rooms.");
    EXPECT_EQ(boxes[1].first, "Failed to get list of tables.");
    EXPECT_FALSE(boxes[0].second.empty());
    EXPECT_FALSE(boxes[1].second.empty());
    EXPECT_EQ(lists(), (std::vector<std::string>{"Undefined", "Undefined", "0", "Undefined"}));

    // Logged out: the view disabled and emptied, only "Login" to click, the user kept for the next login.
    view().tree()->selectEntities({view().shownTasks().front()});
    ASSERT_TRUE(page->editTaskButton()->isEnabled());
    QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    EXPECT_FALSE(page->isLoggedIn());
    ASSERT_TRUE(waitForEvents([&] { return view().shownTasks().empty(); }, 2000));
    EXPECT_FALSE(view().isEnabled());
    EXPECT_FALSE(view().isWaiting());
    for (const QToolButton* button :
         {page->logoutButton(), page->editTaskButton(), page->newTaskButton(), page->templatesButton()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    EXPECT_TRUE(page->loginButton()->isEnabled());
    EXPECT_EQ(page->userName(), "alice");
    EXPECT_TRUE(page->currentActions()->loginToken().isEmpty());
    store.start();
}

/// A room stored after the login is offered to the tasks once the page's Refresh has asked anew, with no Logout and
/// Login; after Logout the scheduler's row no longer says "Logged in", and Refresh waits for the next login. The note
/// of the page logged out is read whole however wide the page is, where it wraps too.
TEST_F(SchedulerPage, RefreshOffersARoomStoredSinceTheLoginAndLogoutEndsLoggedIn)
{
    addRoom("Duct");
    startScheduler();
    openPage();
    EXPECT_FALSE(page->refreshButton()->isEnabled()) << "logged out";
    logIn("alice", alicePassword);
    ASSERT_TRUE(waitForList());
    const auto offered = [&] { return page->currentActions()->modelList(); };
    ASSERT_TRUE(waitForEvents([&] { return offered().find("Duct") != std::string::npos; }, 15000)) << offered();
    const auto shownState = [&] {
        QStringList texts;
        for (const QLabel* label : page->getCurrentInstanceWidget()->findChildren<QLabel*>())
            texts << label->text();
        return texts.join(" | ").toStdString();
    };
    EXPECT_THAT(shownState(), HasSubstr("Logged in"));

    addRoom("Lab");
    QTest::qWait(300);
    EXPECT_THAT(offered(), Not(HasSubstr("Lab"))) << "the list renewed itself: Refresh would not be needed";
    ASSERT_TRUE(page->refreshButton()->isEnabled());
    const int reloads = view().reloadCount();
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForEvents(
        [&] { return view().reloadCount() > reloads && offered().find("Lab") != std::string::npos; }, 15000))
        << offered();
    EXPECT_TRUE(page->grab().save(QString::fromStdString(pictureFolder() + "/refreshed.png")));

    QTest::mouseClick(page->logoutButton(), Qt::LeftButton);
    ASSERT_FALSE(page->isLoggedIn());
    EXPECT_TRUE(waitForEvents([&] { return shownState().find("Logged in") == std::string::npos; }, 5000))
        << shownState();
    EXPECT_FALSE(page->refreshButton()->isEnabled());

    // The note that says to log in, as the page shows it once the layout has had its turn: the lines that its width
    // makes of its text, as its font sets them, against the room it is given.
    const QLabel* note = page->pageNote();
    const auto shownWhole = [&] {
        for (int pass = 0; pass < 5; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        const QRect room = note->contentsRect();
        const QRect lines =
            note->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, note->text());
        return room.height() >= lines.height();
    };
    ASSERT_THAT(note->text().toStdString(), HasSubstr("and make new ones."));
    EXPECT_TRUE(shownWhole()) << "at 1000 px";
    EXPECT_TRUE(page->grab().save(QString::fromStdString(pictureFolder() + "/logged-out.png")));
    for (const int width : {500, 700, 900, 1100}) {
        page->resize(width, 640);
        EXPECT_TRUE(shownWhole()) << "at " << width << " px";
    }
}

/// Another server chosen logs out after a moment (the token gone, the user kept); the same one again asks its server
/// for the list anew.
TEST_F(SchedulerPage, AnotherServerChosenLogsOutAndTheSameAgainRefreshes)
{
    startScheduler();
    const int absent = Support::reservedPort();
    Support::writeFile(EntityModel::ApplicationData::getServerListFile("SchedulerServer", ""),
                       "127.0.0.1," + std::to_string(schedulerPort) + ",0\n127.0.0.1," + std::to_string(absent) + ",0\n");
    openPage();
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    ASSERT_TRUE(waitForList());
    Scheduler::SchedulerActions* first = page->currentActions();
    ASSERT_FALSE(first->loginToken().isEmpty());

    const int reloads = view().reloadCount();
    static_cast<ReselectablePage*>(page.get())->reselect();
    EXPECT_EQ(page->tasksView(), nullptr) << "taken off the page until the refresh";
    ASSERT_TRUE(waitForEvents([&] { return page->tasksView() && view().reloadCount() > reloads && !view().isWaiting(); },
                              15000));
    EXPECT_TRUE(page->isLoggedIn());
    EXPECT_TRUE(view().isVisible());

    ASSERT_EQ(type->instances().size(), 2u);
    page->selectInstance(type->instances()[1]);
    EXPECT_TRUE(first->loginToken().isEmpty()) << "the server left holds no login";
    EXPECT_TRUE(first->tasksView()->isHidden());
    EXPECT_EQ(page->newTaskButton()->menu(), nullptr);
    EXPECT_TRUE(page->isLoggedIn()) << "logged out after a moment";
    ASSERT_TRUE(waitForEvents([&] { return !page->isLoggedIn(); }, 2000));
    EXPECT_EQ(page->userName(), "alice");
    EXPECT_FALSE(page->logoutButton()->isEnabled());
    EXPECT_FALSE(page->loginButton()->isEnabled()) << "the server there does not answer";

    page->selectInstance(type->instances()[0]);
    ASSERT_TRUE(waitForEvents([&] { return page->tasksView() && page->loginButton()->isEnabled(); }, 2000));
    EXPECT_FALSE(page->isLoggedIn());
    EXPECT_FALSE(view().isEnabled());
    EXPECT_FALSE(page->newTaskButton()->isEnabled());
    EXPECT_TRUE(first->loginToken().isEmpty());
}

/// A second scheduler added under Settings redraws the list of servers, the first still current: the login stays and
/// the tasks are asked for again. The current server removed there puts the next one current, which logs out.
TEST_F(SchedulerPage, AServerAddedUnderSettingsKeepsTheLoginAndTheCurrentRemovedLogsOut)
{
    startScheduler();
    openPage();
    logIn("alice", alicePassword);
    ASSERT_TRUE(page->isLoggedIn());
    ASSERT_TRUE(waitForList());
    ServiceGUI::ServiceInstanceAbstract* first = page->getCurrentInstance();
    Scheduler::SchedulerActions* actions = page->currentActions();
    const int reloads = view().reloadCount();

    QTest::mouseClick(type->findChild<QPushButton*>("add"), Qt::LeftButton);
    ASSERT_EQ(type->instances().size(), 2u);
    ASSERT_EQ(page->instanceWidgets().size(), 2u);
    EXPECT_EQ(page->getCurrentInstance(), first);
    ASSERT_TRUE(waitForEvents([&] { return page->tasksView() && view().reloadCount() > reloads && !view().isWaiting(); },
                              15000));
    QTest::qWait(100); // well past the page's 10 ms
    EXPECT_TRUE(page->isLoggedIn());
    EXPECT_TRUE(page->logoutButton()->isEnabled());
    EXPECT_FALSE(page->loginButton()->isEnabled());
    EXPECT_TRUE(page->newTaskButton()->isEnabled());
    EXPECT_TRUE(view().isEnabled());
    EXPECT_FALSE(actions->loginToken().isEmpty());

    type->selectRow(0);
    QTest::mouseClick(type->findChild<QPushButton*>("remove"), Qt::LeftButton);
    ASSERT_EQ(type->instances().size(), 1u);
    EXPECT_NE(page->getCurrentInstance(), nullptr);
    ASSERT_TRUE(waitForEvents([&] { return !page->isLoggedIn(); }, 2000));
    EXPECT_FALSE(page->logoutButton()->isEnabled());
    EXPECT_FALSE(page->newTaskButton()->isEnabled());
    EXPECT_EQ(page->userName(), "alice");
}

/// Edits reach the server through the entity editor's observers: a task edited, or moved, is sent and the view waits for
/// the server's next list; an entity of another kind, or one outside the list shown (a dialog's own task), is not sent
/// and the view does not wait.
TEST_F(SchedulerPage, EditsOfTheShownTasksAreSentAndNoOthers)
{
    startScheduler();
    openPage();
    logIn("alice", alicePassword);
    ASSERT_TRUE(waitForList());
    ASSERT_TRUE(makeSynchroniseTask("Sync"));

    const EntityModel::EntityPtr own = factory->createNewEntity(Scheduler::Types::taskType());
    EntityModel::EntityEditor::setValue(*own, "Name", "Mine");
    EXPECT_FALSE(view().isWaiting()) << "a task of no list shown";
    ASSERT_EQ(view().loadedEntities().size(), 1u);
    Entity* root = view().loadedEntities().front();
    Entity& queue = root->link(EntityModel::AttributePath("HPC Queues"))
                        .insert(factory->createNewEntity(EntityModel::TypeRef("HPC Queue")));
    page->entitiesChanged({.modified = {&queue}});
    EXPECT_FALSE(view().isWaiting()) << "a queue is not the page's to send";

    EntityModel::EntityEditor::setValue(*shownTask("Sync"), "Name", "Renamed");
    EXPECT_TRUE(view().isWaiting());
    ASSERT_TRUE(waitForEvents([&] { return !view().isWaiting() && shownTask("Renamed"); }, 15000));
    EXPECT_EQ(taskNames(witness()), std::vector<std::string>{"Renamed"});

    const int reloads = view().reloadCount();
    page->entitiesChanged({.moved = {shownTask("Renamed")}});
    EXPECT_TRUE(view().isWaiting());
    ASSERT_TRUE(waitForEvents([&] { return !view().isWaiting() && view().reloadCount() > reloads; }, 15000));
    EXPECT_EQ(taskNames(witness()), std::vector<std::string>{"Renamed"});

    // A task modified with its scheduler reaches the server, inside the scheduler. (That it is not sent a second time
    // on its own leaves no trace on this server, which takes both alike.)
    Entity* task = shownTask("Renamed");
    task->setValue("Name", "Nested");
    page->entitiesChanged({.modified = {task, view().loadedEntities().front()}});
    EXPECT_TRUE(view().isWaiting());
    ASSERT_TRUE(waitForEvents([&] { return !view().isWaiting() && shownTask("Nested"); }, 15000));
    EXPECT_EQ(taskNames(witness()), std::vector<std::string>{"Nested"});
    EXPECT_THAT(scheduler->output(), Not(HasSubstr("refused")));
    EXPECT_THAT(scheduler->output(), Not(HasSubstr("does not load")));
}

TEST_F(SchedulerPage, AStoreWhoseCertificateIsNotTrustedIsRefusedByTheLoginAndByChangeUser)
{
    startScheduler();
    openPage();
    QSslConfiguration untrusted = QSslConfiguration::defaultConfiguration();
    untrusted.setCaCertificates(QSslConfiguration::systemCaCertificates());
    QSslConfiguration::setDefaultConfiguration(untrusted);

    QString refusal;
    logIn("alice", alicePassword, &refusal);
    EXPECT_FALSE(page->isLoggedIn());
    EXPECT_FALSE(refusal.isEmpty());

    Scheduler::ModelStoreLoginEditor editor(nullptr);
    bool changed = true;
    QString editorRefusal;
    whileModal([&] { changed = editor.changeUser(); }, [&](QWidget* modal) {
        auto* name = modal->findChild<QLineEdit*>("userName");
        if (!name)
            return false;
        if (auto* message = modal->findChild<QLabel*>("message"); message && !message->text().isEmpty()) {
            editorRefusal = message->text();
            static_cast<QDialog*>(modal)->reject();
            return true;
        }
        if (modal->property("tried").toBool())
            return true;
        modal->setProperty("tried", true);
        name->setText("alice");
        modal->findChild<QLineEdit*>("password")->setText(QString::fromStdString(alicePassword));
        QTest::mouseClick(modal->findChild<QPushButton*>("logIn"), Qt::LeftButton);
        return true;
    });
    EXPECT_FALSE(changed);
    EXPECT_FALSE(editorRefusal.isEmpty());

    // The store row's "Ignore SSL errors", which the store page honours, lets the page's login through too.
    writeServerList("127.0.0.1," + std::to_string(store.port()) + ",1,1\n");
    page.reset();
    openPage();
    logIn("alice", alicePassword);
    EXPECT_TRUE(page->isLoggedIn());
}

/// Pictures of the page with a task, the new task's options dialog, the model chooser and the server's settings, drawn
/// on a virtual display.
TEST_F(SchedulerPage, PicturesOfThePageItsDialogsAndTheServersSettings)
{
    const std::string folder = pictureFolder();
    if (!Support::underXvfb()) {
        for (const char* picture : {"page.png", "new-task-options.png", "model-chooser.png", "server-settings.png"})
            std::filesystem::remove(folder + "/" + picture);
        const Support::ProcessResult run = Support::runUnderXvfb();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        for (const char* picture : {"page.png", "new-task-options.png", "model-chooser.png", "server-settings.png"})
            EXPECT_TRUE(Support::isPng(folder + "/" + picture)) << picture;
        return;
    }
    addRoom("Duct");
    addRoom("Hall B");
    queuesCopiedAndLoggedIn();
    ASSERT_FALSE(HasFatalFailure());
    createSolveTask("Nightly", "Duct", true);
    ASSERT_TRUE(waitForEvents([&] { return view().isWaiting() || shownTask("Nightly"); }));
    ASSERT_TRUE(waitForList());
    // A synchronisation runs on no queue, and lists none; the solve lists the queue that it may run on.
    ASSERT_TRUE(makeSynchroniseTask("Sync"));
    const auto queuesOf = [&](const char* name) {
        const Entity* shown = shownTask(name);
        return shown ? shown->link(Scheduler::Types::solveOnList).getEntities().size() : std::size_t(99);
    };
    EXPECT_EQ(queuesOf("Sync"), 0u);
    EXPECT_EQ(queuesOf("Nightly"), 1u);
    Entity* task = shownTask("Nightly");
    ASSERT_NE(task, nullptr);
    view().tree()->selectEntities({task});
    QTest::qWait(200);
    EXPECT_TRUE(page->grab().save(QString::fromStdString(folder + "/page.png")));
    settings->resize(1000, 700);
    settings->show();
    QTest::qWait(200);
    EXPECT_TRUE(type->grab().save(QString::fromStdString(folder + "/server-settings.png")));
}

/// A program whose factory holds other definitions, as Helmstead's may, gets the scheduler's in force from the page:
/// the server's task lists are read by them.
TEST(SchedulerPageDefinitions, JoinAProgramsFactoryAndAreInForce)
{
    EntityModel::DataFactory factory(
        EntityModel::dataDefinitionFilePaths({"GatewayServer/config/GatewayDataDefinition"}));
    ASSERT_FALSE(factory.isEntity(Scheduler::Types::schedulerType()));
    EntityModel::EntityEditor::initialise(&factory);
    {
        Scheduler::SchedulerServicePage page(nullptr, {});
        EXPECT_TRUE(factory.isEntity(Scheduler::Types::schedulerType()));
    }
    EntityModel::EntityEditor::initialise(nullptr);
}

/// A scheduler that goes away while the page waits for its answer leaves no page greyed "Waiting for Response" that
/// no answer will end: the page says that it is not connected and takes no edit that cannot be sent; once the
/// scheduler listens again on its port, the page asks for the list again and shows it.
TEST_F(SchedulerPage, ASchedulerThatGoesAwayLeavesNoPageWaitingAndIsAskedAgainOnceBack)
{
    startScheduler();
    openPage();
    logIn("alice", alicePassword);
    ASSERT_TRUE(waitForList()) << scheduler->output();
    ASSERT_TRUE(makeSynchroniseTask("Sync"));

    // The server stops answering; a request goes unanswered; the server ends without its answer.
    scheduler->signal(SIGSTOP);
    page->slot_populateTasksList();
    ASSERT_TRUE(view().isWaiting());
    scheduler->signal(SIGKILL);
    scheduler->wait();
    ASSERT_TRUE(waitForEvents([&] { return page->pageNote()->text().contains("Not connected"); }, 20000))
        << page->pageNote()->text().toStdString();
    QTest::qWait(300);
    EXPECT_FALSE(view().isWaiting()) << "waiting for an answer from no server";
    EXPECT_FALSE(view().isEnabled()) << "an edit here would reach no server";
    // Nor does a new task or template, or a run, which no server would be sent.
    for (const QToolButton* button :
         {page->newTaskButton(), page->templatesButton(), page->editTaskButton(), page->runNowButton()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    EXPECT_TRUE(page->grab().save(QString::fromStdString(pictureFolder() + "/scheduler-gone.png")));

    // Back on its port: the list is asked for again.
    const int reloads = view().reloadCount();
    scheduler = std::make_unique<Support::Process>(
        std::vector<std::string>{"env", "OMPI_MCA_mpi_yield_when_idle=1", Support::programPath("SchedulerServer")});
    ASSERT_TRUE(scheduler->waitForOutput("Listening on port")) << scheduler->output();
    EXPECT_TRUE(waitForEvents(
        [&] { return view().reloadCount() > reloads && !view().isWaiting() && view().isEnabled() && shownTask("Sync"); },
        30000))
        << page->pageNote()->text().toStdString();
    EXPECT_TRUE(page->newTaskButton()->isEnabled());
    EXPECT_TRUE(page->templatesButton()->isEnabled());
    EXPECT_TRUE(page->grab().save(QString::fromStdString(pictureFolder() + "/scheduler-back.png")));
}
