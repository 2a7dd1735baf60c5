#include "EntityGUI/EntityTree.h"

#include "EntityGUI/EntityTreeFilter.h"
#include "EntityGUI/EntityTreeNode.h"

#include <QHeaderView>

#include <set>

namespace DavoroDED {

using EntityModel::Entities;
using EntityModel::Entity;

EntityTree::EntityTree(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName("EntityTree");
    setColumnCount(1);
    header()->hide();
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { emit entitiesSelected(selectedEntities()); });
}

QString EntityTree::displayText(const Entity& entity)
{
    // An entity without a name of its own is named by its generated identifier: its kind tells the user more.
    const std::string name = entity.getName();
    return QString::fromStdString(name.empty() || name == entity.getID() ? entity.getType().getName() : name);
}

EntityTree::~EntityTree() = default;

void EntityTree::setRootEntity(Entity* root)
{
    root_ = root;
    tops_.clear();
    slot_rebuild();
}

void EntityTree::setTopEntities(const Entities& entities)
{
    tops_ = entities;
    slot_rebuild();
}

void EntityTree::setFilter(std::unique_ptr<EntityTreeFilter> filter)
{
    filter_ = std::move(filter);
    slot_rebuild();
}

bool EntityTree::isShown(const Entity& entity) const
{
    if (!filter_ || filter_->accepts(entity))
        return true;
    for (const Entity* child : entity.getChildren())
        if (isShown(*child))
            return true;
    return false;
}

Entities EntityTree::expandedEntities() const
{
    Entities expanded;
    for (auto it = entities_.cbegin(); it != entities_.cend(); ++it)
        if (it.key()->isExpanded())
            expanded.push_back(it.value());
    return expanded;
}

void EntityTree::expandEntities(const Entities& entities)
{
    for (const Entity* entity : entities)
        if (QTreeWidgetItem* item = itemOf(entity))
            item->setExpanded(true);
}

QTreeWidgetItem* EntityTree::addItem(Entity& entity, QTreeWidgetItem* parent)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, displayText(entity));
    item->setToolTip(0, QString::fromStdString(entity.getType().getName()));
    item->setIcon(0, EntityTreeNode::iconOf(entity));
    entities_.insert(item, &entity);
    ids_.insert(item, entity.getID());
    items_.insert(&entity, item);
    for (Entity* child : entity.getChildren())
        if (isShown(*child))
            addItem(*child, item);
    return item;
}

void EntityTree::slot_rebuild()
{
    // The entities of the old rows may be gone: only their IDs are read.
    std::vector<EntityModel::ID> selected;
    std::set<EntityModel::ID> expanded;
    for (auto it = ids_.cbegin(); it != ids_.cend(); ++it) {
        if (it.key()->isSelected())
            selected.push_back(it.value());
        if (it.key()->isExpanded())
            expanded.insert(it.value());
    }
    const QSignalBlocker quiet(this);
    clear();
    entities_.clear();
    items_.clear();
    ids_.clear();
    if (!tops_.empty()) {
        for (Entity* top : tops_)
            if (isShown(*top))
                addItem(*top, nullptr);
    } else if (root_) {
        QTreeWidgetItem* top = addItem(*root_, nullptr);
        top->setExpanded(true);
    }
    for (auto it = items_.cbegin(); it != items_.cend(); ++it)
        if (expanded.contains(it.key()->getID()))
            it.value()->setExpanded(true);
    // IDs are unique within a model; several top entities may come from several.
    for (const EntityModel::ID& id : selected)
        for (auto it = items_.cbegin(); it != items_.cend(); ++it)
            if (it.key()->getID() == id) {
                it.value()->setSelected(true);
                break;
            }
}

Entities EntityTree::selectedEntities() const
{
    Entities selection;
    for (const QTreeWidgetItem* item : selectedItems())
        if (Entity* entity = entityOf(item))
            selection.push_back(entity);
    return selection;
}

void EntityTree::selectEntities(const Entities& entities)
{
    {
        const QSignalBlocker quiet(this);
        clearSelection();
        for (const Entity* entity : entities)
            if (QTreeWidgetItem* item = itemOf(entity)) {
                item->setSelected(true);
                scrollToItem(item);
            }
    }
    emit entitiesSelected(selectedEntities());
}

Entity* EntityTree::entityOf(const QTreeWidgetItem* item) const
{
    return entities_.value(item, nullptr);
}

QTreeWidgetItem* EntityTree::itemOf(const Entity* entity) const
{
    return items_.value(entity, nullptr);
}

void EntityTree::entitiesChanged(const ChangeSet& changes)
{
    if (!root_ && tops_.empty())
        return;
    // A shown top entity that was deleted is known only by its row's ID now.
    for (int row = 0; row < topLevelItemCount() && !changes.deleted.empty(); ++row) {
        const QTreeWidgetItem* item = topLevelItem(row);
        if (std::ranges::find(changes.deleted, ids_.value(item)) != changes.deleted.end())
            std::erase(tops_, entities_.value(item));
    }
    const Entities before = selectedEntities();
    if (!changes.added.empty() || !changes.moved.empty() || !changes.deleted.empty()) {
        slot_rebuild();
        if (selectedEntities() != before)
            emit entitiesSelected(selectedEntities());
        return;
    }
    for (const Entity* entity : changes.modified)
        if (QTreeWidgetItem* item = itemOf(entity))
            item->setText(0, displayText(*entity));
}

} // namespace DavoroDED
