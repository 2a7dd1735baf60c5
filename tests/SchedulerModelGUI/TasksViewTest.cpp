#include "SchedulerModelGUI/TasksView.h"
#include "EntityGUI/EntityTree.h"
#include "EntityGUI/IconFactory.h"
#include "EntityGUI/ObserverManager.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityGUI/WhatsThis.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "Foundation/FileSystem/MachineInfo.h"
#include "SchedulerModel/SchedulerClient.h"
#include "SchedulerModelGUI/SchedulerActions.h"
#include "SchedulerModelGUI/SchedulerEditors.h"
#include "SchedulerModelGUI/SchedulerServiceClientConstructor.h"
#include "SchedulerModelGUI/SchedulerSettingsWidget.h"
#include "ServiceGUI/ServiceInstanceOrvixCPP.h"
#include "ServiceGUI/ServicePage.h"
#include "ServiceGUI/ServiceTypeWidget.h"
#include "Support/Environment.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidgetItem>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

namespace {

using EntityModel::Entity;

/// The scheduler's own definitions, as the page installs them.
class SchedulerDefinitions : public testing::Test {
protected:
    void SetUp() override
    {
        factory = std::make_unique<EntityModel::DataFactory>(
            EntityModel::dataDefinitionFilePaths({"SchedulerServer/config/SchedulerDataDefinition"}));
        EntityModel::EntityEditor::initialise(factory.get());
        DavoroDED::ObserverManager::install();
    }
    void TearDown() override { EntityModel::EntityEditor::initialise(nullptr); }

    static QString taskList(const std::vector<std::pair<std::string, std::string>>& tasks,
                            const std::string& extra = {})
    {
        std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><Entities version="1"><Scheduler id="s1"><Tasks>)";
        for (const auto& [id, name] : tasks)
            xml += "<Task id=\"" + id + "\"><Name>" + name + "</Name><Task_Type>Solve Model</Task_Type>" + extra +
                   "</Task>";
        return QString::fromStdString(xml + "</Tasks></Scheduler></Entities>");
    }

    static std::vector<std::string> names(const Scheduler::TasksView& view)
    {
        std::vector<std::string> shown;
        for (const Entity* task : view.shownTasks())
            shown.push_back(task->getName());
        return shown;
    }

    bool waitForReloads(const Scheduler::TasksView& view, int count, int timeoutMs = 5000) const
    {
        return QTest::qWaitFor([&] { return view.reloadCount() >= count; }, timeoutMs);
    }

    std::unique_ptr<EntityModel::DataFactory> factory;
};

TEST_F(SchedulerDefinitions, TwoListsWithinTheDelayLoadOnceAndAListSentDuringALoadIsShownAfterIt)
{
    Scheduler::TasksView view(nullptr, factory.get());
    view.show();
    int loads = 0;
    QObject::connect(&view, &Scheduler::TasksView::modelUpdated, [&] { ++loads; });
    view.slot_receivedTaskList(taskList({{"t1", "First"}}));
    QTest::qWait(100);
    view.slot_receivedTaskList(taskList({{"t1", "First"}, {"t2", "Second"}}));
    ASSERT_TRUE(waitForReloads(view, 1));
    QTest::qWait(Scheduler::TasksView::reloadDelayMs + 200);
    EXPECT_EQ(loads, 1);
    EXPECT_THAT(names(view), testing::ElementsAre("First", "Second"));

    // A list that arrives while the view loads (here: as it selects again) waits for the next reload.
    view.tree()->selectEntities({view.shownTasks()[1]});
    bool sent = false;
    const QMetaObject::Connection during =
        QObject::connect(view.tree(), &DavoroDED::EntityTree::entitiesSelected, [&] {
            if (!sent) {
                sent = true;
                view.slot_receivedTaskList(taskList({{"t2", "Second"}, {"t3", "Third"}}));
            }
        });
    view.slot_receivedTaskList(taskList({{"t1", "First"}, {"t2", "Second"}}));
    ASSERT_TRUE(waitForReloads(view, 3, 3000)) << "the list sent during the load was lost";
    QObject::disconnect(during);
    EXPECT_THAT(names(view), testing::ElementsAre("Second", "Third"));
    // The selection is kept by ID across the reloads.
    ASSERT_EQ(view.tree()->selectedEntities().size(), 1u);
    EXPECT_EQ(view.tree()->selectedEntities().front()->getID(), "t2");
}

TEST_F(SchedulerDefinitions, TaskNodesShowTheIconOfTheirKind)
{
    DavoroDED::IconFactory::initialiseIcons();
    DavoroDED::IconFactory::addSearchPath(QString::fromStdString(Support::sourcePath("config/icons")));
    Scheduler::TasksView view(nullptr, factory.get());
    view.show();
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><Entities version="1"><Scheduler id="s1"><Tasks>)";
    for (const char* kind : {"Solve Model", "OrvixGateway Synchronise", "Undefined"})
        xml += std::string("<Task id=\"") + kind[0] + "\"><Name>" + kind + "</Name><Task_Type>" + kind +
               "</Task_Type></Task>";
    view.slot_receivedTaskList(QString::fromStdString(xml + "</Tasks></Scheduler></Entities>"));
    ASSERT_TRUE(waitForReloads(view, 1));
    ASSERT_EQ(view.shownTasks().size(), 3u);
    const auto iconKey = [&](std::size_t index) {
        const QTreeWidgetItem* item = view.tree()->itemOf(view.shownTasks()[index]);
        return item ? item->icon(0).cacheKey() : 0;
    };
    struct Case {
        std::size_t task;
        const char* icon;
    };
    for (const Case& test : {Case{0, "Task_Solve Model"}, Case{1, "Task_OrvixGateway Synchronise"}, Case{2, "Task"}}) {
        const QIcon expected = DavoroDED::IconFactory::getIcon(test.icon, false);
        ASSERT_FALSE(expected.isNull()) << test.icon;
        EXPECT_EQ(iconKey(test.task), expected.cacheKey()) << test.icon;
    }
    EXPECT_NE(iconKey(0), iconKey(1));
}

// The gateway's kind keeps its stored name, which the server relies on, and is shown as its user knows it; a task
// shows the settings of its own kind, and the defaults that the page keeps for itself not at all.
TEST_F(SchedulerDefinitions, TheSheetShowsATasksKindAsItsUserKnowsItAndTheSettingsOfThatKindAlone)
{
    Scheduler::TasksView view(nullptr, factory.get());
    view.show();
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><Entities version="1"><Scheduler id="s1"><Tasks>)";
    for (const char* kind : {"Solve Model", "OrvixGateway Synchronise"})
        xml += std::string("<Task id=\"") + kind[0] + "\"><Name>" + kind + "</Name><Task_Type>" + kind +
               "</Task_Type></Task>";
    view.slot_receivedTaskList(QString::fromStdString(xml + "</Tasks></Scheduler></Entities>"));
    ASSERT_TRUE(waitForReloads(view, 1));
    ASSERT_EQ(view.shownTasks().size(), 2u);
    auto* sheet = view.findChild<DavoroDED::PropertySheet*>("Device Properties");
    ASSERT_NE(sheet, nullptr);
    const auto shown = [&](const char* path) { return sheet->itemOf(EntityModel::AttributePath(path)) != nullptr; };
    const auto value = [&](const char* path) {
        const QTreeWidgetItem* item = sheet->itemOf(EntityModel::AttributePath(path));
        return item ? item->text(1).toStdString() : std::string("(not shown)");
    };

    view.tree()->selectEntities({view.shownTasks()[0]});
    EXPECT_EQ(value("Task Type"), "Solve Model");
    EXPECT_TRUE(shown("Solve Model Options"));
    EXPECT_TRUE(shown("Selected Platform.Number Of Cores"));
    EXPECT_FALSE(shown("Gateway Synchronise Options"));
    EXPECT_FALSE(shown("Selected Platform.Cores Default"));
    EXPECT_FALSE(shown("Selected Platform.Project Default"));

    Entity* gateway = view.shownTasks()[1];
    view.tree()->selectEntities({gateway});
    EXPECT_EQ(value("Task Type"), "Gateway Synchronise");
    EXPECT_TRUE(shown("Gateway Synchronise Options.Port Number"));
    EXPECT_FALSE(shown("Solve Model Options"));
    EXPECT_FALSE(shown("Selected Platform"));

    // Its editor offers the kinds by the names that the user knows, and stores the server's.
    auto editor = std::unique_ptr<DavoroDED::PropertyEditor>(
        sheet->createEditor(nullptr, sheet->itemOf(EntityModel::AttributePath("Task Type"))));
    ASSERT_NE(editor, nullptr);
    const auto* kinds = editor->findChild<QComboBox*>();
    ASSERT_NE(kinds, nullptr);
    QStringList offered;
    for (int row = 0; row < kinds->count(); ++row)
        offered << kinds->itemText(row);
    EXPECT_EQ(offered, (QStringList{"Undefined", "Solve Model", "Gateway Synchronise"}));
    EXPECT_EQ(kinds->currentText(), "Gateway Synchronise");
    ASSERT_TRUE(sheet->editValue(EntityModel::AttributePath("Task Type"), "Solve Model"));
    EXPECT_EQ(gateway->text(EntityModel::AttributePath("Task Type")), "Solve Model");
    EXPECT_TRUE(shown("Solve Model Options"));
    EXPECT_FALSE(shown("Gateway Synchronise Options"));
    ASSERT_TRUE(sheet->editValue(EntityModel::AttributePath("Task Type"), "Gateway Synchronise"));
    EXPECT_EQ(gateway->text(EntityModel::AttributePath("Task Type")), "OrvixGateway Synchronise");
    EXPECT_EQ(value("Task Type"), "Gateway Synchronise");
}

TEST_F(SchedulerDefinitions, AListThatDoesNotLoadLeavesTheViewEmptyEnabledAndDoneWaiting)
{
    Scheduler::TasksView view(nullptr, factory.get());
    view.show();
    view.slot_receivedTaskList(taskList({{"t1", "First"}}));
    ASSERT_TRUE(waitForReloads(view, 1));
    for (const QString& bad : {QString("<Entities><Scheduler id=\"s1\"><Tasks><Task"), QString("\x01\x02 not xml"),
                               QString()}) {
        const int before = view.reloadCount();
        view.startWaiting();
        view.slot_receivedTaskList(bad);
        if (bad.isEmpty()) // an empty list is loaded only while one is pending; the form without text sends it
            QTimer::singleShot(0, &view, [&] { view.slot_repopulateView(); });
        ASSERT_TRUE(waitForReloads(view, before + 1)) << bad.toStdString();
        EXPECT_TRUE(view.shownTasks().empty()) << bad.toStdString();
        EXPECT_TRUE(view.isEnabled());
        EXPECT_FALSE(view.isWaiting());
    }
}

TEST_F(SchedulerDefinitions, KeysAndTheTaskMenuAskForTheirRequestsWithTheSelectedIds)
{
    Scheduler::TasksView view(nullptr, factory.get());
    view.show();
    view.slot_receivedTaskList(taskList({{"t1", "First"}, {"t2", "Second"}}));
    ASSERT_TRUE(waitForReloads(view, 1));
    QSignalSpy duplicated(&view, &Scheduler::TasksView::duplicateTasks);
    std::vector<Entity*> edited;
    QObject::connect(&view, &Scheduler::TasksView::editTask, [&](Entity* task) { edited.push_back(task); });
    QSignalSpy deleted(&view, &Scheduler::TasksView::deleteTasks);
    view.tree()->selectEntities(view.shownTasks());

    QTest::keyRelease(view.tree(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(duplicated.count(), 0) << "Ctrl+Shift+D is not Ctrl+D";
    QTest::keyRelease(view.tree(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(duplicated.count(), 1);
    EXPECT_EQ(duplicated.takeFirst()[0].toString(), "t1,t2");
    QTest::keyRelease(view.tree(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(edited.empty()) << "two tasks are not edited";

    // The menu of two tasks has no Edit; of one it has.
    view.taskMenu()->buildMenu(view.shownTasks()[0]);
    QStringList texts;
    for (const QAction* action : view.taskMenu()->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, QStringList({"Run Now", "Duplicate", "Delete"}));
    view.tree()->selectEntities({view.shownTasks()[1]});
    view.taskMenu()->buildMenu(view.shownTasks()[1]);
    EXPECT_EQ(view.taskMenu()->actions().size(), 5);
    QTest::keyRelease(view.tree(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_THAT(edited, testing::ElementsAre(view.shownTasks()[1]));

    // Delete asks first: No sends nothing, Yes the selection.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        QTimer::singleShot(50, [answer] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                QTest::mouseClick(box->button(answer), Qt::LeftButton);
        });
        QTest::keyRelease(view.tree(), Qt::Key_Delete);
    }
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.takeFirst()[0].toString(), "t2");
}

TEST_F(SchedulerDefinitions, TheModelChooserChecksTheTasksModelsAndStoresWhatOkChose)
{
    const EntityModel::EntityPtr task = factory->createNewEntity(EntityModel::TypeRef("Task"), "Nightly");
    task->setValue("ModelList", "Undefined,Hall A,Hall B,Hall C");
    task->setSIValue("Select Models", 2);
    task->setValue("Select Models.1.Model Name", "Hall A");
    task->setValue("Select Models.2.Model Name", "Hall C");
    EXPECT_EQ(Scheduler::TaskModelListEditor::valueString((*task)["Select Models"]), "Hall A,Hall C");
    EXPECT_EQ(Scheduler::TaskModelListEditor::buttonLabel(), "Select");

    struct Case {
        const char* label;
        std::function<void(Scheduler::ChooseModelsDialog&)> act;
        const char* stored;
    };
    const std::vector<Case> cases{
        {"unchanged", [](auto&) {}, "Hall A,Hall C"},
        {"none checked", [](auto& d) { for (int i = 0; i < 3; ++i) d.list()->item(i)->setCheckState(Qt::Unchecked); },
         "Undefined"},
        {"select all", [](auto& d) { d.selectAllBox()->setChecked(true); }, "Hall A,Hall B,Hall C"},
        {"select all off clears", [](auto& d) { d.selectAllBox()->setChecked(true); d.selectAllBox()->setChecked(false); },
         "Undefined"},
    };
    for (const Case& test : cases) {
        Scheduler::TaskModelListEditor editor(nullptr);
        editor.setValueFrom((*task)["Select Models"]);
        QTimer::singleShot(50, [&] {
            auto* dialog = qobject_cast<Scheduler::ChooseModelsDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            ASSERT_EQ(dialog->list()->count(), 3) << "Undefined is no choice";
            if (std::string(test.label) == "unchanged") {
                EXPECT_EQ(dialog->list()->item(0)->checkState(), Qt::Checked);
                EXPECT_EQ(dialog->list()->item(1)->checkState(), Qt::Unchecked);
                EXPECT_EQ(dialog->list()->item(2)->checkState(), Qt::Checked);
            }
            test.act(*dialog);
            dialog->slot_ok();
        });
        ASSERT_TRUE(editor.choose()) << test.label;
        const EntityModel::EntityPtr copy = task->copy();
        editor.applyTo(*copy, "Select Models");
        EXPECT_EQ(Scheduler::TaskModelListEditor::valueString((*copy)["Select Models"]).toStdString(), test.stored)
            << test.label;
    }

    // One model only: "Select All" is hidden, several may still be checked by hand.
    task->setValue("Single Model Selection", "Yes");
    Scheduler::ChooseModelsDialog single(nullptr, Scheduler::TaskModelListEditor::choicesOf(*task), {}, true);
    single.show();
    EXPECT_FALSE(single.selectAllBox()->isVisible());
    // Wide enough for its title beside a title bar's icon and buttons.
    QFont bold = single.font();
    bold.setBold(true);
    EXPECT_EQ(single.windowTitle(), "Choose Models");
    EXPECT_EQ(DavoroDED::WhatsThis::topicOf(&single), "ChooseModelsDialog") << "F1 opens the help of the dialog";
    EXPECT_GE(single.width(), QFontMetrics(bold).horizontalAdvance(single.windowTitle()) +
                                  7 * QFontMetrics(bold).height());
    single.list()->item(0)->setCheckState(Qt::Checked);
    single.list()->item(1)->setCheckState(Qt::Checked);
    single.slot_ok();
    EXPECT_EQ(single.result(), QStringList({"Hall A", "Hall B"}));

    // The chooser reopens with the size and place it had when it was closed.
    const QRect placed(120, 90, 431, 317);
    {
        Scheduler::ChooseModelsDialog first(nullptr, {"Hall A"}, {}, false);
        first.show();
        first.setGeometry(placed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.geometry() == placed; }, 2000));
    }
    Scheduler::ChooseModelsDialog again(nullptr, {"Hall A"}, {}, false);
    again.show();
    EXPECT_EQ(again.geometry(), placed);
}

TEST_F(SchedulerDefinitions, ChangeUserShowsTheTasksUserAndOffersTheLoginOfThisComputersUser)
{
    const EntityModel::EntityPtr task = factory->createNewEntity(EntityModel::TypeRef("Task"), "Nightly");
    task->setValue("User", "bob");
    Scheduler::ModelStoreLoginEditor editor(nullptr);
    editor.setValueFrom((*task)["Model Store Login"]);
    EXPECT_EQ(editor.findChild<QLabel*>("value")->text(), "bob") << "the maker's, without a login of its own";
    task->setValue("Model Store Login.User", "carol");
    editor.setValueFrom((*task)["Model Store Login"]);
    EXPECT_EQ(editor.findChild<QLabel*>("value")->text(), "carol");

    QString offered = "none";
    QTimer::singleShot(50, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        offered = dialog->findChild<QLineEdit*>("userName")->text();
        dialog->reject();
    });
    EXPECT_FALSE(editor.changeUser());
    EXPECT_EQ(offered.toStdString(), FileSystem::MachineInfo::username());
    EXPECT_EQ(editor.findChild<QLabel*>("value")->text(), "carol") << "a cancelled login changes nothing";
}

/// The rows of the models and the login show names that other users gave (a model in the store, the task's maker):
/// each is drawn as the text it is, never as markup.
TEST_F(SchedulerDefinitions, TheModelsAndLoginRowsDrawOtherUsersNamesAsText)
{
    const std::string hall = R"(<b>Hall</b> <img src="file:///tmp/shown.png">)";
    const EntityModel::EntityPtr task = factory->createNewEntity(EntityModel::TypeRef("Task"), "Nightly");
    task->setSIValue("Select Models", 1);
    task->setValue("Select Models.1.Model Name", hall);
    task->setValue("User", "<i>bob</i>");
    Scheduler::TaskModelListEditor models(nullptr);
    models.setValueFrom((*task)["Select Models"]);
    Scheduler::ModelStoreLoginEditor login(nullptr);
    login.setValueFrom((*task)["Model Store Login"]);
    for (const QLabel* value : {models.findChild<QLabel*>("value"), login.findChild<QLabel*>("value")}) {
        ASSERT_NE(value, nullptr);
        const bool markup = value->textFormat() == Qt::RichText ||
                            (value->textFormat() == Qt::AutoText && Qt::mightBeRichText(value->text()));
        EXPECT_FALSE(markup) << value->text().toStdString();
    }
    EXPECT_EQ(models.findChild<QLabel*>("value")->text().toStdString(), hall);
}

TEST(SchedulerConstructor, BuildsTheSchedulersClientAndASettingsWidgetOnlyWhenOneIsWanted)
{
    Scheduler::SchedulerServiceClientConstructor constructor;
    EXPECT_EQ(constructor.serviceName(), "SchedulerServer");
    QObject owner;
    for (int i = 0; i < 2; ++i) // each client registers its answers again
        EXPECT_NE(qobject_cast<Scheduler::SchedulerClient*>(constructor.createClient("Helmstead", &owner)), nullptr);
    EXPECT_EQ(owner.children().size(), 2);
    ServiceGUI::ServiceTypeWidget type({"Scheduler", "SchedulerServer", "Scheduler", {}, 23771});
    ServiceGUI::ServiceInstanceAbstract* instance = type.addInstance({"127.0.0.1", 1, false, false});
    ServiceGUI::ServiceInstanceWidgetBase row(instance, nullptr);
    EXPECT_EQ(constructor.createSettingsWidget(&row, false), nullptr);
    EXPECT_NE(constructor.createSettingsWidget(&row, true), nullptr);
}

/// The client hands on each of its two answers unchanged, told apart by the exact name, and opens no box for them; a
/// message of another name is shown only in the development setting.
TEST(SchedulerConstructor, ItsClientHandsOnItsAnswersAndShowsAnUnknownMessageOnlyInTheDevelopmentSetting)
{
    const Support::TempDir tree;
    std::unique_ptr<ServiceClient> made(
        Scheduler::SchedulerServiceClientConstructor().createClient("Helmstead", nullptr));
    auto* client = qobject_cast<Scheduler::SchedulerClient*>(made.get());
    ASSERT_NE(client, nullptr);
    QStringList got;
    QObject::connect(client, &Scheduler::SchedulerClient::receivedTaskList, [&](const QString& t) { got << "T:" + t; });
    QObject::connect(client, &Scheduler::SchedulerClient::receivedQueueList,
                     [&](const QString& t) { got << "Q:" + t; });
    QStringList shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown << box->windowTitle() + ": " + box->text();
            box->accept();
        }
    });
    closer.start(20);
    {
        const Support::ScopedVariable root("KV_ORVIX_DEV_ROOT", tree / ""), studio("KV_ORVIX_DEV_STUDIO", "");
        emit client->messageReceived(ServiceMessage::text("TaskList", ""));
        emit client->messageReceived(ServiceMessage::text("HPCQueueList", "<Queues/>"));
        emit client->messageReceived(ServiceMessage::text("tasklist", "<Scheduler/>"));
    }
    emit client->messageReceived(ServiceMessage::text("RoomTree", "<Room/>"));
    closer.stop();
    EXPECT_EQ(got, (QStringList{"T:", "Q:<Queues/>"}));
    EXPECT_EQ(shown, QStringList{"Unknown Message Type: Unknown message type received: tasklist"});
}

/// Answers the next modal window by `answer` once it shows.
void answerNextModal(const std::function<void(QWidget*)>& answer)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start(20);
}

TEST(SchedulerSettings, TheFolderLabelFollowsTheInstanceAndCancelChangesNothing)
{
    ServiceGUI::ServiceTypeWidget type({"Scheduler", "SchedulerServer", "Scheduler", {}, 23771});
    auto* instance =
        qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(type.addInstance({"127.0.0.1", 1, false, false}));
    ASSERT_NE(instance, nullptr);
    instance->setModelStoreDownloadDirectory(std::nullopt);
    ServiceGUI::ServiceInstanceWidgetBase row(instance, nullptr);
    Scheduler::SchedulerSettingsWidget settings(&row);
    EXPECT_EQ(settings.folderLabel()->text(), "Default: Models in the scheduler's data folder");

    // Cancelling the folder dialog keeps the setting.
    answerNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QTest::mouseClick(settings.changeButton(), Qt::LeftButton);
    EXPECT_EQ(settings.folderLabel()->text(), "Default: Models in the scheduler's data folder");
    EXPECT_EQ(instance->getModelStoreDownloadDirectory(), std::nullopt);

    // A change made elsewhere shows at once; reset shows the default again.
    instance->setModelStoreDownloadDirectory("/srv/models");
    EXPECT_EQ(settings.folderLabel()->text(), "/srv/models");
    QTest::mouseClick(settings.resetButton(), Qt::LeftButton);
    EXPECT_EQ(settings.folderLabel()->text(), "Default: Models in the scheduler's data folder");
    EXPECT_EQ(instance->getModelStoreDownloadDirectory(), std::nullopt);

    // Cancel in the queue-copy warning writes nothing.
    const std::string queues = Scheduler::SchedulerSettingsWidget::userQueuesFile().toStdString();
    std::filesystem::remove(queues);
    answerNextModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    });
    QTest::mouseClick(settings.copyQueuesButton(), Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(queues));
}

TEST_F(SchedulerDefinitions, TheSheetShowsNoCoreCountOfAQueueThatDidNotAnswer)
{
    Scheduler::TasksView view(nullptr, factory.get());
    view.show();
    const auto entry = [](const char* id, const char* name, const char* error) {
        return std::string("<HPC_Queue id=\"") + id + "\"><Name>" + name + "</Name><Error>" + error +
               "</Error><CurrentServerData><Number_Of_Cores>8</Number_Of_Cores></CurrentServerData></HPC_Queue>";
    };
    view.slot_receivedTaskList(taskList(
        {{"t1", "Nightly"}}, "<Solve_On_List>" + entry("q1", "Up", "") + entry("q2", "Down", "Connection refused") +
                                 "</Solve_On_List>"));
    ASSERT_TRUE(waitForReloads(view, 1));
    auto* sheet = view.findChild<DavoroDED::PropertySheet*>("Device Properties");
    ASSERT_NE(sheet, nullptr);
    const Entity* task = view.shownTasks().at(0);
    const EntityModel::Entities queues = task->link("Solve On List").getEntities();
    ASSERT_EQ(queues.size(), 2u);
    for (const auto& [queue, cores] : {std::pair{queues[0], "8"}, std::pair{queues[1], ""}}) {
        SCOPED_TRACE(queue->getName());
        view.tree()->selectEntities({const_cast<Entity*>(queue)});
        sheet->expandAll();
        const QTreeWidgetItem* row = sheet->itemOf(EntityModel::AttributePath("CurrentServerData.Number Of Cores"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(1).toStdString(), cores);
        // The group is shown by the user's word; the list and its files keep the stored name.
        ASSERT_NE(row->parent(), nullptr);
        EXPECT_EQ(row->parent()->text(0).toStdString(), "Computer");
    }
    const std::string pictures = Support::programPath("") + "../test-output/SchedulerModelGUI";
    std::filesystem::create_directories(pictures);
    view.resize(900, 500);
    EXPECT_TRUE(view.grab().save(QString::fromStdString(pictures + "/queue-that-did-not-answer.png")));
    // The entry keeps what it held, and a task's own count is shown as it is.
    EXPECT_EQ(queues[1]->text("CurrentServerData.Number Of Cores"), "8");
    view.tree()->selectEntities({const_cast<Entity*>(task)});
    const QTreeWidgetItem* own = sheet->itemOf(EntityModel::AttributePath("Selected Platform.Number Of Cores"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->text(1).toStdString(), "1");
}

TEST_F(SchedulerDefinitions, TheServersQueuesReplaceATasksButOneThatReportsAnErrorKeepsTheTasksEntryMarked)
{
    const auto queue = [&](const std::string& name, const std::string& cores, const std::string& error) {
        EntityModel::EntityPtr made = factory->createNewEntity(EntityModel::TypeRef("HPC Queue"), name);
        made->setValue("CurrentServerData.Number Of Cores", cores);
        if (!error.empty())
            made->setValue("Error", error);
        return made;
    };
    Scheduler::SchedulerTaskHelper helper(std::string("Solve Model"), factory.get(), nullptr);
    Entity& task = *helper.task();
    EXPECT_EQ(task.text("Task Type"), "Solve Model");
    EntityModel::EntityLink& list = task.link("Solve On List");
    list.insert(queue("A", "4", ""));
    list.insert(queue("B", "2", ""));
    const EntityModel::ID keptId = list.getEntities()[0]->getID();

    std::vector<EntityModel::EntityPtr> served;
    served.push_back(queue("B", "16", ""));
    served.push_back(queue("A", "8", "does not answer"));
    served.push_back(queue("C", "1", ""));
    helper.updateSolveOnList(served);

    const EntityModel::Entities entries = list.getEntities();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]->getName(), "B");
    EXPECT_EQ(entries[0]->text("CurrentServerData.Number Of Cores"), "16") << "the server's fresh entry";
    EXPECT_EQ(entries[1]->getID(), keptId) << "the task's own entry, moved to the queue's place";
    EXPECT_EQ(entries[1]->text("CurrentServerData.Number Of Cores"), "4");
    EXPECT_EQ(entries[1]->text("Error"), "does not answer");
    EXPECT_EQ(entries[2]->getName(), "C");

    // Its cores and project follow the queue chosen.
    task.setValue("Solve Model Options.Solve On", "B");
    Scheduler::SchedulerActions::applyPlatformDefaults(task);
    EXPECT_EQ(task.text("Selected Platform.Number Of Cores"), "16");
    EXPECT_EQ(task.text("Selected Platform.Project"), "Baseline");
    // It goes to the server, and shows, with the queue that it solves on and no other.
    Scheduler::SchedulerActions::keepChosenQueue(task);
    ASSERT_EQ(list.getEntities().size(), 1u);
    EXPECT_EQ(list.getEntities()[0]->getName(), "B");
}

} // namespace

/// A stand-in scheduler server of Python's answers the list request with a list that does not parse: the view the
/// client feeds shows nothing, stays enabled and stops waiting, and the program goes on.
TEST_F(SchedulerDefinitions, AMalformedListFromTheServerLeavesTheViewEmptyEnabledAndTheProgramRunning)
{
    const Support::TempDir folder;
    const std::string log = folder / "requests.log";
    Support::writeFile(log, "");
    Support::Process peer({Support::pythonPath(), Support::sourcePath("tests/Helmstead/gateway_peer.py"), log,
                           "SchedulerServer", "GetTaskList", "TaskList", "<Entities><Scheduler id=\"s1\"><Tasks><Ta"});
    ASSERT_TRUE(Support::waitUntil([&] { return peer.output().find('\n') != std::string::npos; })) << peer.output();
    Scheduler::SchedulerClient client(ClientHello::ofThisProcess("TasksViewTest"));
    ASSERT_TRUE(client.connectToServer("127.0.0.1", std::stoi(peer.output())));
    Scheduler::TasksView view(nullptr, factory.get());
    QObject::connect(&client, &Scheduler::SchedulerClient::receivedTaskList, &view,
                     qOverload<const QString&>(&Scheduler::TasksView::slot_receivedTaskList));
    view.show();
    view.startWaiting();
    client.sendMessage(ServiceMessage::text("GetTaskList", ""));
    ASSERT_TRUE(waitForReloads(view, 1));
    EXPECT_TRUE(view.shownTasks().empty());
    EXPECT_TRUE(view.isEnabled());
    EXPECT_FALSE(view.isWaiting());
    EXPECT_THAT(Support::readFile(log), testing::HasSubstr("\"GetTaskList\""));
}
