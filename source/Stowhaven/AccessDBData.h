#pragma once

#include <QJsonObject>

#include <string>
#include <vector>

namespace EntityModel {
class DataFactory;
class Entity;
class TypeRef;
} // namespace EntityModel

/// The JSON that the model store keeps of an entity. Type names have "_" for blanks, numbers are SI, and
/// yes/no values are "yes" or "no".
namespace AccessDBData {

/// The files that a model's JSON names, each once, in the order that they were found.
class AccessDBFileReferences {
public:
    void addPath(const std::string& path);
    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::vector<std::string> paths_;
};

/// Whether the store keeps records of entities of the type: assets (what has a "Unique ID") and power strips.
bool hasDBData(const EntityModel::DataFactory& factory, const EntityModel::TypeRef& type);
/// The record of an asset: "EntityID", "EntityType" and the store's keys that the entity has; a cabinet adds
/// "ITEquipments", each with a "Location_ID" that ends in its slot's number.
QJsonObject extractRecord(const EntityModel::Entity& entity);
/// What `extractData` writes of an entity.
enum class Extraction {
    SetValues = 0,    ///< each attribute that is set, by its type name, groups as objects
    Record = 1,       ///< the store's record, as `extractRecord`
    WithChildren = 2, ///< the record, and "Children" with the records of the entities that it owns
    FilesOnly = 3     ///< nothing: only the files that it names go into the references
};
/// Merges what the kind asks into `json`, and adds the files that the entity names to `references`.
void extractData(const EntityModel::Entity& entity, QJsonObject& json, AccessDBFileReferences& references,
                 Extraction kind = Extraction::SetValues);

/// The template of a type for the store's object definitions: the record of its prototype.
bool getObjectTemplate(const EntityModel::Entity& prototype, const EntityModel::DataFactory& factory,
                       QJsonObject& object);

} // namespace AccessDBData
