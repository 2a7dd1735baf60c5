#pragma once

#include "EntityModel/DataFactory.h"
#include "EntityModel/UndoStack.h"

#include <functional>

/// Edits on the user's behalf: each is an undo step, unless a step is open already, and read-only attributes are
/// refused. Failures throw `ModelError` and change nothing.
namespace EntityModel::EntityEditor {

/// The factory and the current model of the process. Neither is owned, and either may be null.
void initialise(DataFactory* factory);
DataFactory* getDataFactory();
void setRootEntity(Entity* root);
Entity* getRootEntity();

void setValue(Entity& entity, const AttributePath& path, std::string_view text);
void setValue(Entity& entity, const AttributePath& path, TypeRef choice);
void setSIValue(Entity& entity, const AttributePath& path, double value);
/// False in place of the exception.
bool setValueNoThrow(Entity& entity, const AttributePath& path, std::string_view text);
bool setValueNoThrow(Entity& entity, const AttributePath& path, TypeRef choice);
bool setSIValueNoThrow(Entity& entity, const AttributePath& path, double value);

// An empty `link` stands for the parent's first link that may own the type, and position -1 for the end.

/// With the editor's factory.
Entity& createEntity(TypeRef type, Entity& parent, const AttributePath& link = {}, std::string_view name = {});
/// The references of what is added must lead into it, or into the parent's model.
Entity& addEntity(Entity& parent, const AttributePath& link, EntityPtr entity, int position = -1);
void moveEntity(Entity& entity, Entity& parent, const AttributePath& link = {}, int position = -1);
/// By `offset` places in its list, at most to either end.
void shiftEntity(Entity& entity, int offset);
void deleteEntity(Entity& entity);
void deleteEntities(const Entities& entities);

/// What one edit of this namespace changed, for the views that follow a model.
struct ChangeSet {
    Entities added;
    Entities moved;
    Entities modified;       ///< whose values changed
    std::vector<ID> deleted; ///< gone: only their IDs are left
    bool empty() const { return added.empty() && moved.empty() && modified.empty() && deleted.empty(); }
};
/// Called on the editing thread after each edit that succeeded, once however many steps it took. Null for none.
void setChangeObserver(std::function<void(const ChangeSet&)> observer);

} // namespace EntityModel::EntityEditor
