#include "SchedulerModelGUI/TasksView.h"

#include "EntityGUI/EntityTree.h"
#include "EntityGUI/EntityTreeNode.h"
#include "EntityGUI/IconFactory.h"
#include "EntityGUI/ProgressDialog.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityModel/EntityLoader.h"
#include "SchedulerModelGUI/SchedulerEditors.h"
#include "SchedulerModelGUI/SchedulerTypes.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace Scheduler {

using EntityModel::Entities;
using EntityModel::Entity;

TaskEntityMenu::TaskEntityMenu(QWidget* parent, DavoroDED::EntityTree* tree) : QMenu(parent), tree_(tree)
{
    setObjectName("TaskEntityMenu");
}

void TaskEntityMenu::buildMenu(const Entity* entity)
{
    clear();
    if (!entity)
        return;
    using DavoroDED::IconFactory;
    if (entity->is(Types::taskType())) {
        addAction(tr("Run Now"), this, &TaskEntityMenu::runNow);
        addSeparator();
        if (tree_->selectedEntities().size() == 1) {
            QAction* edit = addAction(IconFactory::getIconSet("edit", true), tr("Edit"), this,
                                      &TaskEntityMenu::editTask);
            edit->setShortcut(QKeySequence("Ctrl+E"));
        }
        QAction* duplicate =
            addAction(IconFactory::getIconSet("duplicate", true), tr("Duplicate"), this, &TaskEntityMenu::duplicateTasks);
        duplicate->setShortcut(QKeySequence("Ctrl+D"));
    }
    QAction* remove = addAction(IconFactory::getIconSet("delete", true), tr("Delete"), this, &TaskEntityMenu::deleteTasks);
    remove->setShortcut(QKeySequence(Qt::Key_Delete));
}

TasksView::TasksView(QWidget* parent, EntityModel::DataFactory* factory)
    : QWidget(parent), factory_(factory), tree_(new DavoroDED::EntityTree(this)),
      sheet_(new DavoroDED::PropertySheet(this)), waiting_(new QLabel(tr("Request sent to Scheduler Server - Waiting for Response"), this)),
      lastRun_(new QLabel(this)), error_(new QLabel(this))
{
    setObjectName("TasksView");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    waiting_->setObjectName("waiting");
    waiting_->hide();
    row->addWidget(waiting_);
    row->addStretch(1);
    layout->addLayout(row);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter, 1);
    lastRun_->setObjectName("lastRun");
    lastRun_->setWordWrap(true);
    lastRun_->setTextFormat(Qt::PlainText);
    lastRun_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lastRun_->hide();
    layout->addWidget(lastRun_);
    // A value that the sheet refuses is said below it, as the options dialogs say theirs; the next edit clears it.
    error_->setObjectName("error");
    error_->setWordWrap(true);
    error_->setStyleSheet("color: #b00020");
    error_->hide();
    layout->addWidget(error_);
    connect(sheet_, &DavoroDED::PropertySheet::editFailed, this, [this](const QString& reason) {
        error_->setText(reason);
        error_->show();
    });
    // Task nodes show the icon of their kind ("Task_Solve Model").
    DavoroDED::EntityTreeNode::setEntitySubTypeIcon(Types::taskType(), EntityModel::TypeRef(Types::taskTypeAttribute));

    tree_->setObjectName("Device Tree");
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    splitter->addWidget(tree_);
    menu_ = new TaskEntityMenu(this, tree_);
    connect(tree_, &QWidget::customContextMenuRequested, this, &TasksView::showMenu);
    connect(menu_, &TaskEntityMenu::editTask, this, &TasksView::slot_editTask);
    connect(menu_, &TaskEntityMenu::deleteTasks, this, &TasksView::slot_deleteTasks);
    connect(menu_, &TaskEntityMenu::duplicateTasks, this, &TasksView::slot_duplicateTasks);
    connect(menu_, &TaskEntityMenu::runNow, this, &TasksView::slot_runNow);
    connect(tree_, &DavoroDED::EntityTree::entitiesSelected, this, [this](const Entities& selection) {
        showTask(selection.size() == 1 ? selection.front() : nullptr);
        showLastRun();
    });
    // A task whose kind was changed shows the settings of its new kind.
    connect(sheet_, &DavoroDED::PropertySheet::valueEdited, this, [this](const EntityModel::AttributePath& path) {
        error_->hide();
        if (path.toString() == Types::taskTypeAttribute)
            showTask(sheet_->entity());
    });

    installSchedulerPropertyEditors();
    sheet_->setValueCheck(&refusedTaskValue);
    sheet_->setObjectName("Device Properties");
    splitter->addWidget(sheet_);
    splitter->setStretchFactor(1, 3);

    reloadTimer_.setInterval(reloadDelayMs);
    reloadTimer_.setSingleShot(true);
    connect(&reloadTimer_, &QTimer::timeout, this, &TasksView::slot_repopulateView);
}

void TasksView::showTask(EntityModel::Entity* task)
{
    if (task != sheet_->entity())
        error_->hide();
    sheet_->setShownAttributes(task ? attributesOfItsKind(*task) : QStringList{});
    sheet_->setEntity(task);
}

TasksView::~TasksView()
{
    reloadTimer_.stop();
    tree_->setTopEntities({});
    sheet_->setEntity(nullptr);
    releaseLoaded();
}

std::vector<Entity*> TasksView::loadedEntities() const
{
    std::vector<Entity*> entities;
    for (const EntityModel::EntityPtr& entity : loaded_)
        entities.push_back(entity.get());
    return entities;
}

Entities TasksView::shownTasks() const
{
    return tree_->topEntities();
}

bool TasksView::isWaiting() const
{
    return !waiting_->isHidden();
}

void TasksView::startWaiting()
{
    setEnabled(false);
    waiting_->show();
}

void TasksView::stopWaiting()
{
    setEnabled(true);
    waiting_->hide();
}

QString TasksView::idList(const Entities& entities)
{
    QStringList ids;
    for (const Entity* entity : entities)
        ids << QString::fromStdString(entity->getID());
    return ids.join(',');
}

void TasksView::slot_receivedTaskList(const QString& xml)
{
    pending_ = xml;
    if (visible_) {
        reloadTimer_.stop();
        reloadTimer_.start();
    }
}

void TasksView::slot_receivedTaskList()
{
    slot_receivedTaskList(QString());
}

void TasksView::showEvent(QShowEvent* event)
{
    visible_ = true;
    if (!pending_.isEmpty()) {
        reloadTimer_.stop();
        reloadTimer_.start();
    }
    QWidget::showEvent(event);
}

void TasksView::hideEvent(QHideEvent* event)
{
    visible_ = false;
    QWidget::hideEvent(event);
}

void TasksView::keyReleaseEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Delete)
        slot_deleteTasks();
    else if (event->key() == Qt::Key_D && modifiers == Qt::ControlModifier)
        slot_duplicateTasks();
    else if (event->key() == Qt::Key_E && modifiers == Qt::ControlModifier)
        slot_editTask();
    else
        QWidget::keyReleaseEvent(event);
}

void TasksView::showMenu(const QPoint& position)
{
    QTreeWidgetItem* item = tree_->itemAt(position);
    menu_->buildMenu(item ? tree_->entityOf(item) : nullptr);
    if (!menu_->isEmpty())
        menu_->popup(tree_->viewport()->mapToGlobal(position));
}

void TasksView::showLastRun()
{
    const Entities selection = tree_->selectedEntities();
    const std::string text = selection.size() == 1 && selection.front()->is(Types::taskType())
                                 ? EntityModel::getStringValue(selection.front(), "Last Run")
                                 : std::string();
    lastRun_->setText(tr("Last run of %1: %2")
                          .arg(selection.empty() ? QString() : QString::fromStdString(selection.front()->getName()),
                               QString::fromStdString(text)));
    lastRun_->setVisible(!text.empty());
}

void TasksView::slot_editTask()
{
    const Entities selection = tree_->selectedEntities();
    if (selection.size() == 1)
        emit editTask(selection.front());
}

void TasksView::slot_deleteTasks()
{
    if (QMessageBox::warning(this, tr("Delete"),
                             tr("This will delete the selected Tasks and cannot be undone.\n Are you sure you want to "
                                "delete them?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
        emit deleteTasks(idList(tree_->selectedEntities()));
}

void TasksView::slot_duplicateTasks()
{
    emit duplicateTasks(idList(tree_->selectedEntities()));
}

void TasksView::slot_runNow()
{
    emit runTasks(idList(tree_->selectedEntities()));
}

void TasksView::releaseLoaded()
{
    // Each is a root of its own; destroying a root takes all below it.
    loaded_.clear();
}

void TasksView::slot_repopulateView()
{
    if (busy_) {
        reloadTimer_.start();
        return;
    }
    busy_ = true;
    // The tasks' selection is the view's own tree's: the program has no selection of entities beside it.
    std::set<EntityModel::ID> selected;
    for (const Entity* entity : tree_->selectedEntities())
        selected.insert(entity->getID());
    std::set<EntityModel::ID> expanded;
    for (const Entity* entity : tree_->expandedEntities())
        expanded.insert(entity->getID());

    tree_->setTopEntities({});
    sheet_->setEntity(nullptr);
    releaseLoaded();

    const bool showProgress = window() && window()->isActiveWindow();
    if (showProgress) {
        if (!progress_) {
            progress_ = new DavoroDED::ProgressDialog(this, tr("Update Tasks Progress"));
            progress_->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                      Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
        }
        progress_->reset();
        progress_->message("Update Tasks...");
    }
    // The list is taken here, and only here: one that arrives while this one loads waits for the next reload.
    const QString text = pending_;
    pending_.clear();
    if (!text.isEmpty() && factory_) {
        try {
            loaded_ = EntityModel::EntityLoader(*factory_).parseModels(text.toStdString(), "TaskList");
        } catch (const std::exception& error) {
            // A list that cannot be read shows no tasks and ends the reload as any other: thrown on, it would leave
            // the view busy, and so deaf to every later list, and waiting for good.
            loaded_.clear();
            qWarning("The scheduler's task list could not be read: %s", error.what());
        }
    }
    if (showProgress)
        progress_->closeProgress();

    Entities tasks;
    for (const EntityModel::EntityPtr& entity : loaded_) {
        if (entity->is(Types::schedulerType())) {
            const EntityModel::Attribute* list = entity->findAttribute(EntityModel::TypeRef(Types::tasksList));
            if (list && list->getLink() && list->getLink()->isOwning())
                for (Entity* task : list->getLink()->getEntities())
                    tasks.push_back(task);
        } else if (entity->is(Types::taskType())) {
            tasks.push_back(entity.get());
        }
    }
    tree_->setTopEntities(tasks);
    Entities open;
    Entities again;
    for (const EntityModel::EntityPtr& root : loaded_) {
        for (Entity* entity : root->getSubtree()) {
            if (expanded.contains(entity->getID()))
                open.push_back(entity);
            if (selected.contains(entity->getID()))
                again.push_back(entity);
        }
    }
    tree_->expandEntities(open);
    tree_->selectEntities(again);
    showLastRun();
    busy_ = false;
    ++reloads_;
    stopWaiting();
    emit modelUpdated(loadedEntities());
}

} // namespace Scheduler
