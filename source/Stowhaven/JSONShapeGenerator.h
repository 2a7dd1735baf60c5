#pragma once

#include "Geometry/ObjWriter.h"
#include "Stowhaven/JsonGeometryGenerator.h"

#include <QJsonObject>

namespace Geometry {
class Part;
}

namespace RoomModelExtractor {

/// The room's geometry for the store: its UPSs, columns and partition walls that stand outside cabinets, as a
/// textured 3D style and a flattened plan ("Wireframe"), each an OBJ text with its MTL text. Each entity is one
/// group; each pair of display value and colour one material. The parts come from the bound geometry builder.
class JSONShapeGenerator : public ModelServer::JsonGeometryGenerator {
public:
    explicit JSONShapeGenerator(const std::string& = {}) {}

    void setGeometryBuilder(RoomConstructor::RoomGeometryBuilder* builder, Geometry::GeometryEditor* editor);

    /// The raised floor's set values with "Bounds" of its part; the first that is found is kept for good.
    QJsonObject raisedFloorJson(EntityModel::Entity* entity) override;
    QJsonObject addEntityIdentity(EntityModel::Entity* entity, const QJsonObject& base) override;
    QJsonObject addModelVersionData(EntityModel::ModelVersion* version, EntityModel::Entity* entity,
                                    const QJsonObject& base, const std::string& modelPath) override;
    bool writeGeometryFile(EntityModel::Entity* entity, const QString& path,
                           AccessDBData::AccessDBFileReferences& references) override;
    RoomConstructor::RoomGeometryBuilder* geometryBuilder() override { return builder_; }
    Geometry::GeometryEditor* geometryEditor() override { return editor_; }

private:
    enum class Style { Textured, Wireframe };

    void generateShapes(EntityModel::Entity& root, Style style, Geometry::ObjScene& scene);
    void addEntity(const Geometry::Part& part, const std::string& displayValue, bool flatten,
                   Geometry::ObjScene& scene);
    Geometry::Part* partOf(EntityModel::Entity& entity);

    RoomConstructor::RoomGeometryBuilder* builder_ = nullptr;
    Geometry::GeometryEditor* editor_ = nullptr;
    QJsonObject raisedFloor_;
};

} // namespace RoomModelExtractor
