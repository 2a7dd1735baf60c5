#include "SchedulerModelGUI/SchedulerActions.h"

#include "EntityGUI/IconFactory.h"
#include "EntityGUI/KvAction.h"
#include "EntityGUI/OptionsDialog.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "SchedulerModel/SchedulerMessages.h"
#include "SchedulerModel/TemplateNames.h"
#include "SchedulerModelGUI/SchedulerEditors.h"
#include "SchedulerModelGUI/SchedulerTypes.h"
#include "SchedulerModelGUI/TasksView.h"
#include "ServiceGUI/ServiceInstanceOrvixCPP.h"
#include "ServiceLayer/ServiceClient.h"

#include <QContextMenuEvent>
#include <QTimer>

namespace Scheduler {

using EntityModel::AttributePath;
using EntityModel::Entities;
using EntityModel::Entity;
using EntityModel::EntityPtr;

namespace {

const char* const tasksViewName = "Tasks View";
const char* const newTaskMenuName = "New Task";
const char* const templatesMenuName = "Inventory Templates";

void setIfPresent(Entity& entity, const AttributePath& path, const std::string& text)
{
    if (EntityModel::Attribute* attribute = entity.findAttribute(path))
        attribute->setValue(text);
}

} // namespace

TemplateMenu::TemplateMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent), actions_(new QMenu(tr("Template Actions"), this))
{
    setObjectName("TemplateMenu");
    QAction* remove = actions_->addAction(DavoroDED::IconFactory::getIconSet("delete", true), tr("Delete"));
    remove->setShortcut(QKeySequence(Qt::Key_Delete));
    connect(remove, &QAction::triggered, this, &TemplateMenu::slot_deleteTemplate);
}

void TemplateMenu::contextMenuEvent(QContextMenuEvent* event)
{
    const auto* action = qobject_cast<DavoroDED::KvAction*>(actionAt(event->pos()));
    if (!action)
        return;
    index_ = action->data().toInt();
    actions_->popup(event->globalPos());
}

void TemplateMenu::slot_deleteTemplate()
{
    emit deleteTemplate(index_);
}

SchedulerTaskHelper::SchedulerTaskHelper(const std::string& taskType, const EntityModel::DataFactory* factory,
                                         QObject* parent)
    : QObject(parent)
{
    setObjectName("SchedulerTaskHelper");
    if (!factory)
        return;
    made_ = factory->createNewEntity(Types::taskType());
    task_ = made_.get();
    if (task_)
        setIfPresent(*task_, Types::taskTypeAttribute, taskType);
}

SchedulerTaskHelper::SchedulerTaskHelper(Entity* task, QObject* parent) : QObject(parent), task_(task) {}

SchedulerTaskHelper::~SchedulerTaskHelper()
{
    releaseTask();
}

void SchedulerTaskHelper::setLoginDetails(const QString& user, const QString& token)
{
    if (!task_)
        return;
    setIfPresent(*task_, "User", user.toStdString());
    setIfPresent(*task_, "Token", token.toStdString());
}

void SchedulerTaskHelper::updateSolveOnList(const std::vector<EntityPtr>& queues)
{
    if (!task_)
        return;
    EntityModel::Attribute* attribute = task_->findAttribute(AttributePath(Types::solveOnList));
    EntityModel::EntityLink* list = attribute ? attribute->getLink() : nullptr;
    if (!list || !list->isOwning())
        return;
    Entities old = list->getEntities();
    // Only a solve runs on a queue: a synchronisation lists none.
    if (EntityModel::getStringValue(task_, Types::taskTypeAttribute) != TaskKind::solveModel) {
        Entity::destroy(old);
        return;
    }
    int position = 0;
    for (const EntityPtr& queue : queues) {
        const std::string error = EntityModel::getStringValue(queue.get(), "Error");
        if (!error.empty()) {
            const auto kept = std::ranges::find_if(
                old, [&](const Entity* entry) { return entry->getName() == queue->getName(); });
            if (kept != old.end()) {
                (*kept)->moveTo(*list, position);
                (*kept)->findAttribute(AttributePath("Error"))->setValue(error);
                old.erase(kept);
                ++position;
                continue;
            }
        }
        // Fresh IDs: the server's own queues keep theirs in the same model.
        list->insert(queue->duplicate(), position);
        ++position;
    }
    Entity::destroy(old);
}

bool SchedulerTaskHelper::sendTask(ServiceGUI::ServiceInstanceOrvixCPP* instance, const std::string& message)
{
    ServiceClient* client = instance ? instance->getClientConnection() : nullptr;
    const EntityModel::DataFactory* factory = EntityModel::EntityEditor::getDataFactory();
    if (!client || !task_ || !factory) {
        releaseTask();
        return false;
    }
    const std::string xml = EntityModel::EntitySaver(*factory).toXml(Entities{task_});
    client->sendMessage(ServiceMessage::bytes(message, {xml}));
    releaseTask();
    return true;
}

void SchedulerTaskHelper::releaseTask()
{
    made_.reset();
    task_ = nullptr;
}

SchedulerActions::SchedulerActions(QWidget* parent, ServiceGUI::ServiceInstanceOrvixCPP* instance)
    : ServiceActionsOrvixCPP(parent, instance)
{
}

SchedulerActions::~SchedulerActions()
{
    // The view owns the entities that the templates point into.
    templates_.clear();
    templateNames_.clear();
    delete getWidget(tasksViewName);
}

TasksView* SchedulerActions::tasksView() const
{
    return qobject_cast<TasksView*>(getWidget(tasksViewName));
}

void SchedulerActions::initialise(EntityModel::DataFactory* factory)
{
    factory_ = factory;
    if (!getWidget(tasksViewName)) {
        auto* view = new TasksView(parentWidget(), factory);
        connect(view, &TasksView::editTask, this, &SchedulerActions::slot_editTask);
        connect(view, &TasksView::deleteTasks, this, &SchedulerActions::slot_deleteTasks);
        connect(view, &TasksView::duplicateTasks, this, &SchedulerActions::slot_duplicateTasks);
        connect(view, &TasksView::runTasks, this, &SchedulerActions::slot_runTasks);
        view->hide();
        registerWidget(tasksViewName, view);
    }

    auto* newTask = new QMenu(tr("New Task"), parentWidget());
    newTask->setObjectName("NewTaskMenu");
    if (factory) {
        const EntityPtr example = factory->createNewEntity(Types::taskType());
        const EntityModel::Attribute* kind = example ? example->findAttribute(AttributePath(Types::taskTypeAttribute)) : nullptr;
        if (kind && kind->getKind() == EntityModel::Kind::Choice)
            for (const EntityModel::TypeRef choice : kind->getDefinition().options) {
                const std::string name = choice.getName();
                if (name == TaskKind::undefined)
                    continue;
                // The gateway's kind is named in the menu as the user knows the gateway.
                const QString shown =
                    name == TaskKind::gatewaySynchronise ? tr("Gateway Synchronise") : tr(name.c_str());
                auto* action = new DavoroDED::KvAction(name, shown, newTask);
                action->setIcon(DavoroDED::IconFactory::getIconSet(name, true));
                connect(action, &QAction::triggered, this,
                        [this, name] { slot_addNewTask(QString::fromStdString(name)); });
                newTask->addAction(action);
            }
    }
    registerMenu(newTaskMenuName, newTask);

    templateMenu_ = new TemplateMenu(tr("Inventory Templates"), parentWidget());
    registerMenu(templatesMenuName, templateMenu_);
    slot_modelUpdated({});
}

void SchedulerActions::setLoginDetails(const QString& user, const QString& token)
{
    user_ = user;
    token_ = token;
}

void SchedulerActions::setTableLists(const std::string& tables, const std::string& tableIds)
{
    tableList_ = tables;
    tableIdList_ = tableIds;
}

void SchedulerActions::refreshActionStates()
{
    // The page enables the view for a user who is logged in; a server that went away disables it.
    if (QWidget* view = getWidget(tasksViewName); view && !getInstance()->isConnected())
        view->setEnabled(false);
}

int SchedulerActions::runDialog(DavoroDED::OptionsDialog* dialog)
{
    dialog_ = dialog;
    connect(dialog, &DavoroDED::OptionsDialog::attributeEdited, this, &SchedulerActions::slot_attributeEdited);
    if (DavoroDED::PropertySheet* sheet = dialog->propertySheet())
        sheet->setValueCheck(&refusedTaskValue);
    // A task's dialog shows the settings of its own kind, also after its kind was changed there.
    if (DavoroDED::PropertySheet* sheet = dialog->propertySheet();
        sheet && sheet->entity() && sheet->entity()->getType() == Types::taskType()) {
        sheet->setShownAttributes(attributesOfItsKind(*sheet->entity()));
        connect(dialog, &DavoroDED::OptionsDialog::attributeEdited, sheet, [sheet](const QString& path) {
            if (path == Types::taskTypeAttribute && sheet->entity())
                sheet->setShownAttributes(attributesOfItsKind(*sheet->entity()));
        });
    }
    dialog->addOKCancelButtons();
    // Enter ends the edit of a value; the one that follows it, with the rows half filled (no model chosen yet), does
    // not send the task: OK does.
    dialog->setEnterFinishes(false);
    dialog->setModal(true);
    const int result = dialog->exec();
    dialog->deleteLater();
    dialog_ = nullptr;
    return result;
}

void SchedulerActions::slot_addNewTask(const QString& taskType)
{
    if (!getInstance()->getClientConnection())
        return;
    SchedulerTaskHelper helper(taskType.toStdString(), factory_, nullptr);
    Entity* task = helper.task();
    if (!task)
        return;
    helper.setLoginDetails(user_, token_);
    helper.updateSolveOnList(queues_);
    setIfPresent(*task, Types::modelList, modelList_);
    if (task->findAttribute(AttributePath(Types::tableList))) {
        setIfPresent(*task, Types::tableList, tableList_);
        setIfPresent(*task, Types::tableIdList, tableIdList_);
    }
    const std::string message =
        taskType == TaskKind::solveModel ? Message::addNewHPCSolveTask : Message::addNewTaskEntity;
    if (taskType == TaskKind::gatewaySynchronise) {
        setIfPresent(*task, "Gateway Synchronise Options.Server Name", "localhost");
        setIfPresent(*task, "Gateway Synchronise Options.Port Number", "8332");
    }
    auto* dialog = new DavoroDED::OptionsDialog(*task, parentWidget(), tr("New Task"));
    const bool accepted = runDialog(dialog) == QDialog::Accepted;
    if (accepted)
        keepChosenQueue(*task);
    if (accepted && helper.sendTask(getInstance(), message))
        if (TasksView* view = tasksView())
            view->startWaiting();
}

void SchedulerActions::slot_editTask(Entity* pEnt)
{
    if (!pEnt)
        return;
    // The dialog edits a copy: the view's model changes only with the server's next list, and a cancelled edit
    // reaches nobody.
    EntityPtr copy = pEnt->copy();
    SchedulerTaskHelper helper(copy.get(), nullptr);
    helper.updateSolveOnList(queues_);
    auto* dialog = new DavoroDED::OptionsDialog(*copy, parentWidget(), tr("Edit Task"));
    if (runDialog(dialog) == QDialog::Accepted && getInstance()->getClientConnection()) {
        keepChosenQueue(*copy);
        sendEntity(Message::modifiedEntities, *copy);
        if (TasksView* view = tasksView())
            view->startWaiting();
    }
}

void SchedulerActions::send(const std::string& message, const QString& field, bool wait)
{
    ServiceClient* client = getInstance()->getClientConnection();
    if (!client)
        return;
    client->sendMessage(ServiceMessage::bytes(message, {field.toStdString()}));
    if (wait)
        if (TasksView* view = tasksView())
            view->startWaiting();
}

void SchedulerActions::sendEntity(const std::string& message, const Entity& entity)
{
    ServiceClient* client = getInstance()->getClientConnection();
    if (!client || !factory_)
        return;
    client->sendMessage(ServiceMessage::bytes(message, {EntityModel::EntitySaver(*factory_).toXml(Entities{const_cast<Entity*>(&entity)})}));
}

void SchedulerActions::slot_deleteTasks(const QString& taskIDs)
{
    send(Message::deleteTasks, taskIDs, true);
}

void SchedulerActions::slot_duplicateTasks(const QString& taskIDs)
{
    send(Message::duplicateTasks, taskIDs, true);
}

void SchedulerActions::slot_runTasks(const QString& taskIDs)
{
    send(Message::runTasks, taskIDs, true);
}

void SchedulerActions::slot_receivedQueueList(const QString& list)
{
    queues_.clear();
    if (!factory_ || list.isEmpty())
        return;
    try {
        queues_ = EntityModel::EntityLoader(*factory_).parseModels(list.toStdString(), "HPCQueueList");
    } catch (const std::exception& error) {
        queues_.clear();
        qWarning("The scheduler's queue list could not be read: %s", error.what());
    }
}

void SchedulerActions::slot_modelUpdated(const std::vector<Entity*>& entities)
{
    if (!templateMenu_)
        return;
    templateMenu_->clear();
    templates_.clear();
    templateNames_.clear();
    const auto scheduler = std::ranges::find_if(entities.rbegin(), entities.rend(), [](const Entity* entity) {
        return entity->is(Types::schedulerType());
    });
    if (scheduler != entities.rend()) {
        const EntityModel::Attribute* list = (*scheduler)->findAttribute(AttributePath(Types::templatesList));
        if (list && list->getLink())
            templates_ = list->getLink()->getEntities();
    }
    // One kept without a name shows as a new one would be named; its file keeps it so until it is saved.
    templateNames_ = shownTemplateNames(templates_);
    for (std::size_t i = 0; i < templates_.size(); ++i) {
        auto* action =
            new DavoroDED::KvAction(templates_[i]->getID(), QString::fromStdString(templateNames_[i]), templateMenu_);
        action->setData(static_cast<int>(i));
        connect(action, &QAction::triggered, this, [this, i] { slot_editTemplate(static_cast<int>(i)); });
        templateMenu_->addAction(action);
    }
    if (!templates_.empty())
        connect(templateMenu_, &TemplateMenu::deleteTemplate, this, &SchedulerActions::slot_deleteTemplate,
                Qt::UniqueConnection);
    QAction* add = templateMenu_->addAction(tr("New Template"));
    add->setObjectName("newTemplate");
    connect(add, &QAction::triggered, this, &SchedulerActions::slot_addNewTemplate);
}

void SchedulerActions::slot_addNewTemplate()
{
    if (!getInstance()->getClientConnection() || !factory_)
        return;
    EntityPtr entry = factory_->createNewEntity(Types::templateType());
    if (!entry)
        return;
    auto* dialog = new DavoroDED::OptionsDialog(*entry, parentWidget(), tr("New Inventory Export Template"));
    dialog->setObjectName("New Inventory Export Template");
    dialog->setAllOpen();
    if (runDialog(dialog) == QDialog::Accepted)
        sendEntity(Message::addNewInventoryTemplate, *entry);
}

void SchedulerActions::slot_editTemplate(int index)
{
    if (!getInstance()->getClientConnection() || index < 0 || index >= static_cast<int>(templates_.size()))
        return;
    EntityPtr copy = templates_[static_cast<std::size_t>(index)]->copy();
    // The dialog shows the name that the menu shows, and a save stores it.
    setIfPresent(*copy, AttributePath("Name"), templateNames_[static_cast<std::size_t>(index)]);
    auto* dialog = new DavoroDED::OptionsDialog(*copy, parentWidget(), tr("Edit Inventory Export Template"));
    dialog->setObjectName("Edit Inventory Export Template");
    dialog->setAllOpen();
    if (runDialog(dialog) == QDialog::Accepted)
        sendEntity(Message::modifiedEntities, *copy);
}

void SchedulerActions::slot_deleteTemplate(int index)
{
    if (index < 0 || index >= static_cast<int>(templates_.size()))
        return;
    send(Message::deleteTasks, QString::fromStdString(templates_[static_cast<std::size_t>(index)]->getID()), false);
}

void SchedulerActions::slot_attributeEdited(const QString& path)
{
    auto* dialog = qobject_cast<DavoroDED::OptionsDialog*>(sender());
    if (!dialog || !dialog->propertySheet()->entity())
        return;
    const QString options = "Solve Model Options.";
    if (!path.startsWith(options))
        return;
    const QString rest = path.mid(options.size());
    if (rest != "Solve On" && rest != "Queue" && rest != "Platform")
        return;
    // After the dialog has applied the user's own change.
    QTimer::singleShot(1, dialog, [dialog] {
        try {
            if (Entity* task = dialog->propertySheet()->entity())
                applyPlatformDefaults(*task);
        } catch (const std::exception&) {
            // A task without these attributes keeps what it has.
        }
    });
}

void SchedulerActions::keepChosenQueue(Entity& task)
{
    EntityModel::Attribute* attribute = task.findAttribute(AttributePath(Types::solveOnList));
    EntityModel::EntityLink* list = attribute ? attribute->getLink() : nullptr;
    if (!list || !list->isOwning())
        return;
    const std::string solveOn = EntityModel::getStringValue(&task, "Solve Model Options.Solve On");
    Entities others;
    bool kept = false;
    for (Entity* entry : list->getEntities()) {
        if (!kept && entry->getName() == solveOn)
            kept = true;
        else
            others.push_back(entry);
    }
    Entity::destroy(others);
}

void SchedulerActions::applyPlatformDefaults(Entity& task)
{
    // The defaults come from the queue that the task is to be solved on: its cores, and the baseline project.
    const std::string solveOn = EntityModel::getStringValue(&task, "Solve Model Options.Solve On");
    const EntityModel::Attribute* list = task.findAttribute(AttributePath(Types::solveOnList));
    const Entity* queue = nullptr;
    if (list && list->getLink())
        for (const Entity* entry : list->getLink()->getEntities())
            if (entry->getName() == solveOn)
                queue = entry;
    const EntityModel::UndoStackOpener step(task, "Platform Defaults");
    if (queue)
        if (const EntityModel::Attribute* cores = queue->findAttribute(AttributePath("CurrentServerData.Number Of Cores")))
            EntityModel::EntityEditor::setValue(task, "Selected Platform.Cores Default", cores->toString());
    EntityModel::EntityEditor::setValue(task, "Selected Platform.Project Default", "Baseline");
    if (task.findAttribute(AttributePath("Selected Platform.Cores Default")))
        EntityModel::EntityEditor::setValue(task, "Selected Platform.Number Of Cores",
                                            task.text("Selected Platform.Cores Default"));
    if (task.findAttribute(AttributePath("Selected Platform.Project Default")))
        EntityModel::EntityEditor::setValue(task, "Selected Platform.Project",
                                            task.text("Selected Platform.Project Default"));
}

} // namespace Scheduler
