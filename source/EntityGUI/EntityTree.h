#pragma once

#include "EntityGUI/ObserverManager.h"

#include <QHash>
#include <QTreeWidget>

#include <memory>

namespace DavoroDED {

class EntityTreeFilter;

/// The tree of a model's entities, by name and type icon. It follows the edits of the entity editor and keeps the
/// selection across them.
class EntityTree : public QTreeWidget, public Observer {
    Q_OBJECT

public:
    explicit EntityTree(QWidget* parent = nullptr);
    ~EntityTree() override;

    /// Null shows nothing. The tree does not own the model.
    void setRootEntity(EntityModel::Entity* root);
    EntityModel::Entity* rootEntity() const { return root_; }
    /// Shows several entities at the top, in this order, in place of one root; the tree does not own them. Their edits
    /// are followed only when they belong to the root's model.
    void setTopEntities(const EntityModel::Entities& entities);
    const EntityModel::Entities& topEntities() const { return tops_; }
    /// Null shows every entity. Rebuilds the tree.
    void setFilter(std::unique_ptr<EntityTreeFilter> filter);
    const EntityTreeFilter* filter() const { return filter_.get(); }
    /// The entities whose rows are open, and opening them again after a rebuild.
    EntityModel::Entities expandedEntities() const;
    void expandEntities(const EntityModel::Entities& entities);

    EntityModel::Entities selectedEntities() const;
    void selectEntities(const EntityModel::Entities& entities);
    EntityModel::Entity* entityOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* itemOf(const EntityModel::Entity* entity) const;

    void entitiesChanged(const ChangeSet& changes) override;

    /// What a row shows: the name, else the type.
    static QString displayText(const EntityModel::Entity& entity);

signals:
    void entitiesSelected(const EntityModel::Entities& selection);

public slots:
    void slot_rebuild();

private:
    QTreeWidgetItem* addItem(EntityModel::Entity& entity, QTreeWidgetItem* parent);

    bool isShown(const EntityModel::Entity& entity) const;

    EntityModel::Entity* root_ = nullptr;
    EntityModel::Entities tops_;
    std::shared_ptr<const EntityTreeFilter> filter_;
    QHash<const QTreeWidgetItem*, EntityModel::Entity*> entities_;
    QHash<const EntityModel::Entity*, QTreeWidgetItem*> items_;
    QHash<const QTreeWidgetItem*, EntityModel::ID> ids_;
};

} // namespace DavoroDED
