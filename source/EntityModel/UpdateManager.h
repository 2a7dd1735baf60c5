#pragma once

#include "EntityModel/Entity.h"

#include <memory>
#include <string>
#include <vector>

namespace EntityModel {

/// Brings the entities of an older file of one type up to the present definitions: it renames labels, converts values
/// and says which entity types no longer exist. The loader of such files asks the update manager for the updaters of
/// a file's type and version.
class EntityUpdater {
public:
    virtual ~EntityUpdater() = default;
    virtual std::unique_ptr<EntityUpdater> clone() const = 0;

    /// Whether it updates files of that type ("Gateway") written with that version.
    virtual bool supportsVersion(const std::string& fileType, double version) const = 0;
    /// The version that it brings files to.
    virtual double getMaxVersion() const = 0;
    virtual bool isDeletedEntityType(const std::string& /*type*/) const { return false; }

    /// The label that an older file's label stands for now.
    virtual std::string updateLabel(const std::string& label) const { return label; }
    /// The value that an older file's text of the attribute stands for now.
    virtual std::string updateValue(const std::string& /*attribute*/, const std::string& value) const { return value; }

    virtual void pushPostMoveDefaults() {}
    virtual void popPostMoveDefaults() {}
    virtual void applyPostMoveDefaults(Entity& /*entity*/) {}
};

/// The process's updaters, each owned here from its registration to `clear`.
namespace UpdateManager {
void registerUpdater(std::unique_ptr<EntityUpdater> updater);
/// Those that update files of that type and version, in the order of registration.
std::vector<const EntityUpdater*> updatersFor(const std::string& fileType, double version);
std::size_t updaterCount();
void clear();
} // namespace UpdateManager

} // namespace EntityModel
