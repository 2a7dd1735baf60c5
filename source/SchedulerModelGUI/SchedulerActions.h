#pragma once

#include "EntityModel/Entity.h"
#include "EntityGUI/OptionsDialog.h"
#include "ServiceGUI/ServiceActions.h"

#include <QMenu>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

namespace EntityModel {
class DataFactory;
}
namespace ServiceGUI {
class ServiceInstanceOrvixCPP;
}

namespace Scheduler {

class TasksView;

/// The menu of the inventory templates: one entry a template, which edits it, and "New Template"; a right click on
/// a template offers "Delete".
class TemplateMenu : public QMenu {
    Q_OBJECT

public:
    TemplateMenu(const QString& title, QWidget* parent);

    QMenu* templateActions() const { return actions_; }
    int rightClickedIndex() const { return index_; }

signals:
    void deleteTemplate(int index);

public slots:
    void slot_deleteTemplate();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int index_ = -1;
    QMenu* actions_;
};

/// Prepares one task for its options dialog and sends it. A task that it made itself it releases; one that it was
/// given stays with its owner.
class SchedulerTaskHelper : public QObject {
    Q_OBJECT

public:
    SchedulerTaskHelper(const std::string& taskType, const EntityModel::DataFactory* factory, QObject* parent);
    SchedulerTaskHelper(EntityModel::Entity* task, QObject* parent);
    ~SchedulerTaskHelper() override;

    EntityModel::Entity* task() const { return task_; }
    void setLoginDetails(const QString& user, const QString& token);
    /// Replaces the task's queues by those that the server lists, but keeps the task's entry for a queue that
    /// reports an error, marked with it.
    void updateSolveOnList(const std::vector<EntityModel::EntityPtr>& queues);
    /// Sends the task as `message`; false, sending nothing, without a connection.
    bool sendTask(ServiceGUI::ServiceInstanceOrvixCPP* instance, const std::string& message);
    void releaseTask();

private:
    EntityModel::EntityPtr made_;
    EntityModel::Entity* task_ = nullptr;
};

/// The commands of one scheduler server: its tasks view, the "New Task" and "Inventory Templates" menus, and the
/// requests that create, edit, delete, duplicate and run tasks and templates.
class SchedulerActions : public ServiceGUI::ServiceActionsOrvixCPP {
    Q_OBJECT

public:
    SchedulerActions(QWidget* parent, ServiceGUI::ServiceInstanceOrvixCPP* instance);
    ~SchedulerActions() override;

    /// Makes the tasks view once and the two menus anew.
    void initialise(EntityModel::DataFactory* factory);
    void setLoginDetails(const QString& user, const QString& token);
    /// The store session that new tasks carry; empty while the page is logged out or shows another server. Read by
    /// nothing but the page's tests, which check that a server left behind keeps no session.
    const QString& loginToken() const { return token_; }
    void setModelList(const std::string& models) { modelList_ = models; }
    void setTableLists(const std::string& tables, const std::string& tableIds);
    const std::string& modelList() const { return modelList_; }
    const std::vector<EntityModel::EntityPtr>& queues() const { return queues_; }
    const std::vector<EntityModel::Entity*>& templates() const { return templates_; }
    TasksView* tasksView() const;
    /// The options dialog open now, or null.
    DavoroDED::OptionsDialog* openDialog() const { return dialog_; }

    void refreshActionStates() override;

    /// Sets the number of cores and the project of a solve task from the queue that it is to be solved on.
    static void applyPlatformDefaults(EntityModel::Entity& task);
    /// Leaves in the task's list of queues, which offered the dialog's choices, the one that it solves on alone: the
    /// task is sent, and shown, with that queue and no other.
    static void keepChosenQueue(EntityModel::Entity& task);

public slots:
    void slot_editTask(EntityModel::Entity* pEnt);
    void slot_addNewTask(const QString& taskType);
    void slot_deleteTasks(const QString& taskIDs);
    void slot_duplicateTasks(const QString& taskIDs);
    void slot_runTasks(const QString& taskIDs);
    void slot_modelUpdated(const std::vector<EntityModel::Entity*>& entities);
    void slot_addNewTemplate();
    void slot_editTemplate(int index);
    void slot_deleteTemplate(int index);
    void slot_receivedQueueList(const QString& list);

private slots:
    void slot_attributeEdited(const QString& path);

private:
    void send(const std::string& message, const QString& field, bool wait);
    void sendEntity(const std::string& message, const EntityModel::Entity& entity);
    int runDialog(DavoroDED::OptionsDialog* dialog);

    EntityModel::DataFactory* factory_ = nullptr;
    QPointer<TemplateMenu> templateMenu_;
    std::vector<EntityModel::Entity*> templates_;
    std::vector<std::string> templateNames_; ///< as the menu shows them, one a template
    QString user_;
    QString token_;
    std::string modelList_;
    std::string tableList_;
    std::string tableIdList_;
    std::vector<EntityModel::EntityPtr> queues_;
    QPointer<DavoroDED::OptionsDialog> dialog_;
};

} // namespace Scheduler
