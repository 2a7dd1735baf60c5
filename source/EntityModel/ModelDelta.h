#pragma once

#include "EntityModel/DataFactory.h"

#include <unordered_set>

namespace EntityModel {

/// What turns one state of a model into another: the changed entities whole, and the others by their IDs alone.
class ModelDelta {
public:
    static ModelDelta between(const Entity& before, const Entity& after);

    /// Both throw `ModelError`.
    static ModelDelta load(const std::string& path);
    void save(const std::string& path) const;

    bool empty() const { return empty_; }

    /// One entity that a delta made between two states adds, changes or removes.
    struct Change {
        ID id;
        std::string type;
        std::string name;
        std::string what; ///< "Added", "Changed" or "Removed"
    };
    /// Of a delta made by `between`: those added or changed in the order of the later state, then those removed.
    /// A loaded delta lists none.
    const std::vector<Change>& changes() const { return changes_; }
    /// As one undo step. Throws `ModelError`, and changes nothing, when it was made from another model.
    void apply(Entity& root, const DataFactory& factory, std::string stepName = "Apply changes") const;

private:
    ModelDelta() = default;
    ModelDelta(const Entity& root, std::unordered_set<ID> changed);

    std::string xml_;
    std::string name_ = "model changes"; ///< for messages
    bool empty_ = false;
    std::vector<Change> changes_;
};

} // namespace EntityModel
