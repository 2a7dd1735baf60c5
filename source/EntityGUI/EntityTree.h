#pragma once

#include "EntityGUI/ObserverManager.h"

#include <QHash>
#include <QTreeWidget>

namespace DavoroDED {

/// The tree of a model's entities, by name and type icon. It follows the edits of the entity editor and keeps the
/// selection across them.
class EntityTree : public QTreeWidget, public Observer {
    Q_OBJECT

public:
    explicit EntityTree(QWidget* parent = nullptr);

    /// Null shows nothing. The tree does not own the model.
    void setRootEntity(EntityModel::Entity* root);
    EntityModel::Entity* rootEntity() const { return root_; }
    /// Shows these entities, each with all below it, in place of a root; the tree does not own them.
    void setTopEntities(EntityModel::Entities tops);
    const EntityModel::Entities& topEntities() const { return tops_; }
    /// The entities of the open rows.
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

    EntityModel::Entity* root_ = nullptr;
    EntityModel::Entities tops_;
    QHash<const QTreeWidgetItem*, EntityModel::Entity*> entities_;
    QHash<const EntityModel::Entity*, QTreeWidgetItem*> items_;
    QHash<const QTreeWidgetItem*, EntityModel::ID> ids_;
};

} // namespace DavoroDED
