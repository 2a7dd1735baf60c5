#pragma once

#include "EntityModel/UndoStack.h"

#include <unordered_map>
#include <unordered_set>

namespace EntityModel {

/// What a root keeps for its whole tree. Internal to the library. A root with children always has one.
struct Entity::Model {
    std::unordered_map<ID, Entity*> entities; ///< all but the root
    std::unordered_set<Entity*> referrers;    ///< those that may hold a reference, so that deleting visits no others
    std::string folder;
    UndoStack history;
};

} // namespace EntityModel
