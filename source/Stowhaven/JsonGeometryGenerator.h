#pragma once

#include <QJsonObject>
#include <QString>

#include <string>

namespace AccessDBData {
class AccessDBFileReferences;
}
namespace EntityModel {
class Entity;
class ModelVersion;
} // namespace EntityModel
namespace Geometry {
class GeometryEditor;
}
namespace RoomConstructor {
class RoomGeometryBuilder;
}

namespace ModelServer {

/// What an upload sends besides the model for viewers that cannot read it: the room's geometry as OBJ and MTL texts,
/// the raised floor, an entity's identity and the version's data.
class JsonGeometryGenerator {
public:
    virtual ~JsonGeometryGenerator() = default;
    virtual QJsonObject raisedFloorJson(EntityModel::Entity* entity) = 0;
    virtual QJsonObject addEntityIdentity(EntityModel::Entity* entity, const QJsonObject& base) = 0;
    virtual QJsonObject addModelVersionData(EntityModel::ModelVersion* version, EntityModel::Entity* entity,
                                            const QJsonObject& base, const std::string& modelPath) = 0;
    /// False when the entity is in no room, or the file was not written whole.
    virtual bool writeGeometryFile(EntityModel::Entity* entity, const QString& path,
                                   AccessDBData::AccessDBFileReferences& references) = 0;
    virtual RoomConstructor::RoomGeometryBuilder* geometryBuilder() = 0;
    virtual Geometry::GeometryEditor* geometryEditor() = 0;
};

} // namespace ModelServer
