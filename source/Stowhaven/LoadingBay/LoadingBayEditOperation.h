#pragma once

#include "EntityModel/Entity.h"

#include <QDateTime>
#include <QString>

namespace ModelServer {

/// What undo and redo of a loading-bay edit ask of the model-store client.
class LoadingBayActions {
public:
    virtual ~LoadingBayActions() = default;
    /// The id of the new entry, or empty.
    virtual QString addItemToLoadingBay(EntityModel::Entity* item, const QString& itemId, const QString& folder,
                                        QString& error, bool undoable) = 0;
    virtual bool removeLoadingBayItem(EntityModel::Entity* item, const QString& itemId, QString& error,
                                      bool undoable) = 0;
};

/// An item put into the loading bay or taken out of it, as a step of the model's undo history: undoing it does the
/// opposite in the store, and redoing it does it again. Each re-add gives the entry a new id, which the operation
/// keeps so that the next removal names it.
class LoadingBayEditOperation {
public:
    enum class EditType : std::int32_t { ItemAdded = 0, ItemRemoved = 1 };

    LoadingBayEditOperation(LoadingBayActions* client, const QString& itemId, EntityModel::Entity* entity,
                            EditType type)
        : timestamp_(QDateTime::currentDateTimeUtc()), client_(client), entity_(entity), type_(type), itemId_(itemId)
    {
    }

    EditType getType() const { return type_; }
    void setType(EditType type) { type_ = type; }
    const QString& itemId() const { return itemId_; }
    const QDateTime& timestamp() const { return timestamp_; }
    bool operator==(const LoadingBayEditOperation& other) const
    {
        return type_ == other.type_ && itemId_ == other.itemId_;
    }
    bool referencesEntities(const EntityModel::Entities& list) const
    {
        return entity_ && std::ranges::find(list, entity_) != list.end();
    }

    void undoOperation();
    void redoOperation();

    /// Records the operation in the undo history of the entity's model; the client and the entity must outlive it.
    static void record(LoadingBayActions* client, const QString& itemId, EntityModel::Entity& entity, EditType type);

private:
    void add();
    void remove();

    QDateTime timestamp_;
    LoadingBayActions* client_;
    EntityModel::Entity* entity_;
    EditType type_;
    QString itemId_;
};

} // namespace ModelServer
