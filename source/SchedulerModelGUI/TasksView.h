#pragma once

#include "EntityGUI/ObserverManager.h"
#include "EntityModel/Entity.h"

#include <QMenu>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;

namespace EntityModel {
class DataFactory;
}

namespace DavoroDED {
class EntityTree;
class ProgressDialog;
class PropertySheet;
} // namespace DavoroDED

namespace Scheduler {

/// The right-click menu of the tasks: "Run Now", "Edit" (one task only), "Duplicate", and "Delete" for anything.
class TaskEntityMenu : public QMenu {
    Q_OBJECT

public:
    explicit TaskEntityMenu(QWidget* parent, DavoroDED::EntityTree* tree);

    /// Fills the menu for the entity that it is shown for; null leaves it empty.
    void buildMenu(const EntityModel::Entity* entity);

signals:
    void deleteTasks();
    void runNow();
    void duplicateTasks();
    void editTask();

private:
    DavoroDED::EntityTree* tree_;
};

/// The scheduler server's tasks: a tree of them and the property sheet of the one chosen, filled from each task list
/// that the server sends. A list is loaded 500 ms after it arrives, so that a burst loads once, and only while the
/// view is shown; the selection and the open nodes are kept, by ID, across loads.
class TasksView : public QWidget, public DavoroDED::Observer {
    Q_OBJECT

public:
    static constexpr int reloadDelayMs = 500;

    TasksView(QWidget* parent, EntityModel::DataFactory* factory);
    ~TasksView() override;

    DavoroDED::EntityTree* tree() const { return tree_; }
    DavoroDED::PropertySheet* propertySheet() const { return sheet_; }
    TaskEntityMenu* taskMenu() const { return menu_; }
    QLabel* waitingLabel() const { return waiting_; }
    /// How the run of the task chosen last went, whole: the sheet's row of it is read-only and cut to its column.
    QLabel* lastRunLabel() const { return lastRun_; }
    /// The entities of the last list loaded, owned by the view.
    std::vector<EntityModel::Entity*> loadedEntities() const;
    /// The tasks that the tree shows, in order.
    EntityModel::Entities shownTasks() const;
    int reloadCount() const { return reloads_; }
    bool isWaiting() const;

    /// Disabled, with "Request sent to Scheduler Server - Waiting for Response", until the next list is loaded.
    void startWaiting();
    void stopWaiting();

    void entitiesChanged(const DavoroDED::ChangeSet&) override {}

    /// The IDs of the entities, joined by ",".
    static QString idList(const EntityModel::Entities& entities);

signals:
    void editTask(EntityModel::Entity* pEnt);
    void deleteTasks(QString taskIDs);
    void duplicateTasks(QString taskIDs);
    void runTasks(QString taskIDs);
    void modelUpdated(const std::vector<EntityModel::Entity*>& entities);

public slots:
    void slot_receivedTaskList(const QString& xml);
    void slot_receivedTaskList();
    void slot_editTask();
    void slot_deleteTasks();
    void slot_duplicateTasks();
    void slot_runNow();
    void slot_repopulateView();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void releaseLoaded();
    void showMenu(const QPoint& position);
    void showLastRun();
    /// The task in the sheet, with the settings of its own kind only; null shows nothing.
    void showTask(EntityModel::Entity* task);

    EntityModel::DataFactory* factory_;
    QString pending_;
    bool busy_ = false;
    bool visible_ = false;
    int reloads_ = 0;
    QTimer reloadTimer_;
    DavoroDED::EntityTree* tree_;
    DavoroDED::PropertySheet* sheet_;
    TaskEntityMenu* menu_;
    std::vector<EntityModel::EntityPtr> loaded_;
    DavoroDED::ProgressDialog* progress_ = nullptr;
    QLabel* waiting_;
    QLabel* lastRun_;
    /// What the sheet refused last, until the next edit.
    QLabel* error_;
};

} // namespace Scheduler
