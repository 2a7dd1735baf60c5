#pragma once

#include <QJsonObject>

namespace EntityModel {
class DataFactory;
class Entity;
class TypeRef;
} // namespace EntityModel

/// The JSON that the model store keeps of an entity. Type names have "_" for blanks, numbers are SI, and
/// yes/no values are "yes" or "no".
namespace AccessDBData {

/// Whether the store keeps records of entities of the type: assets (what has a "Unique ID") and power strips.
bool hasDBData(const EntityModel::DataFactory& factory, const EntityModel::TypeRef& type);
/// The record of an asset: "EntityID", "EntityType" and the store's keys that the entity has; a cabinet adds
/// "ITEquipments", each with a "Location_ID" that ends in its slot's number.
QJsonObject extractRecord(const EntityModel::Entity& entity);
/// The template of a type for the store's object definitions: the record of its prototype.
bool getObjectTemplate(const EntityModel::Entity& prototype, const EntityModel::DataFactory& factory,
                       QJsonObject& object);

} // namespace AccessDBData
