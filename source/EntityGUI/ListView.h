#pragma once

#include "EntityGUI/ObserverManager.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace DavoroDED {

class PropertySheet;

/// A list of entities with the property sheet of the current one below it. Bound to a link of an owner entity, it
/// lists the link's entities and adds and removes them through `EntityEditor`, one undo step each; given a plain list,
/// it shows those entities only. It does not own the entities.
class ListView : public QWidget, public Observer {
    Q_OBJECT

public:
    explicit ListView(QWidget* parent = nullptr);

    /// Lists the entities of the owner's link; Add offers the types that the link may hold.
    void setLink(EntityModel::Entity* owner, const EntityModel::AttributePath& link);
    /// Appends entities to a list that is bound to no link.
    void addEntities(const EntityModel::Entities& entities);
    void clearEntities();
    /// Add calls this in place of making an entity itself; null restores the default.
    void setAddHandler(std::function<void()> handler);
    void repopulate();

    EntityModel::Entities entities() const { return shown_; }
    EntityModel::Entity* currentEntity() const;
    void setCurrentEntity(const EntityModel::Entity* entity);
    QListWidget* list() const { return list_; }
    PropertySheet* propertySheet() const { return sheet_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }

    void entitiesChanged(const ChangeSet& changes) override;

signals:
    void currentEntityChanged(EntityModel::Entity* entity);
    /// A Add or Remove was refused; the model is as it was.
    void editFailed(const QString& reason);

public slots:
    void slot_add();
    void slot_remove();

private:
    void addOfType(EntityModel::TypeRef type);
    void forget(const std::vector<EntityModel::ID>& deleted);

    EntityModel::Entity* owner_ = nullptr;
    EntityModel::AttributePath link_;
    EntityModel::Entities shown_;
    std::vector<EntityModel::ID> ids_; ///< of `shown_`, read once an entity may be gone
    std::function<void()> addHandler_;
    QListWidget* list_;
    PropertySheet* sheet_;
    QPushButton* add_;
    QPushButton* remove_;
    /// What the sheet or Add refused last, until the next edit or choice.
    QLabel* error_;
};

} // namespace DavoroDED
