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

    // What a load asks of the clone that it makes for one file. Labels are written with blanks.

    /// The file type whose versions it knows; a file of that type up to `getMaxVersion` is current.
    virtual std::string getFileType() const { return {}; }
    /// Before anything else, with the version of the file.
    virtual void startLoad(double /*version*/) {}
    /// The present label of an entity type that the file names.
    virtual std::string updateEntityLabel(const std::string& label) const { return label; }
    /// The present label of an attribute of `entity` that the file names.
    virtual std::string updateAttributeLabel(const Entity& /*entity*/, const std::string& label) const
    {
        return updateLabel(label);
    }
    /// The text to store for the file's text of an attribute of `entity`.
    virtual std::string updateAttributeValue(const Entity& /*entity*/, const Attribute& attribute,
                                             const std::string& value) const
    {
        return updateValue(attribute.getType().getName(), value);
    }
    /// A value of an entity of a deleted type, which is not made.
    virtual void moveAttributeData(const std::string& /*type*/, const std::string& /*name*/,
                                   const std::string& /*value*/)
    {
    }
    /// After the entity and everything below it were read.
    virtual void updateEntityData(Entity& /*entity*/) {}

    virtual void pushPostMoveDefaults() {}
    virtual void popPostMoveDefaults() {}
    virtual void applyPostMoveDefaults(Entity& /*entity*/) {}
};

/// The process's updaters, each owned here from its registration to `clear`.
namespace UpdateManager {
void registerUpdater(std::unique_ptr<EntityUpdater> updater);
/// Those that update files of that type and version, in the order of registration.
std::vector<const EntityUpdater*> updatersFor(const std::string& fileType, double version);
/// A clone of the first that updates files of that type and version, for one load; null when none does.
std::unique_ptr<EntityUpdater> cloneUpdaterFor(const std::string& fileType, double version);
/// Whether an updater knows that type and the version is not above its own.
bool isCurrentVersion(const std::string& fileType, double version);
std::size_t updaterCount();
void clear();
} // namespace UpdateManager

} // namespace EntityModel
