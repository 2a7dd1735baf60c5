#pragma once

#include "EntityModel/DataFactory.h"

namespace EntityModel {

struct SaveOptions {
    /// When not given: zipped for ".room", ".cabinet" and ".equipment". To keep a file's form, pass
    /// `ModelFile::zipped`.
    std::optional<bool> zipped;
    std::string password; ///< zips and encrypts
};

/// Writes entities with the values that were set. The file is written aside and renamed, so a failure, which throws,
/// leaves the old one. A reference to an entity that is not saved is such a failure.
class EntitySaver {
public:
    explicit EntitySaver(const DataFactory& factory) : factory_(factory) {}

    /// Without versions: see `ChangeManager::saveModel`.
    void saveEntity(const Entity& root, const std::string& path, const SaveOptions& options = {}) const;
    void saveEntities(const Entities& entities, const std::string& path, const SaveOptions& options = {}) const;
    std::string toXml(const Entity& root) const;
    /// What `saveEntities` writes.
    std::string toXml(const Entities& entities) const;

private:
    const DataFactory& factory_;
};

} // namespace EntityModel
