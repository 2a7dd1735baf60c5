#include "Stowhaven/JSONShapeGenerator.h"

#include "CFDGenerator/ModelStatus.h"

#include "EntityModel/EntityFetcher.h"
#include "EntityModel/ModelVersion.h"
#include "EntityModel/Types.h"
#include "Geometry/Part.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Stowhaven/AccessDBData.h"
#include "Stowhaven/Room/RoomTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <fmt/format.h>

#include <sstream>

namespace RoomModelExtractor {

using namespace EntityModel;

namespace {

const TypeRef displayColourType{"Display Colour"};
const TypeRef frontTextureType{"Front Texture"};

/// A name as one word of an OBJ or MTL text.
std::string oneWord(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t')
            c = '_';
    return text;
}

/// "#rrggbb" of the entity, or a grey.
std::string colourOf(const Entity& entity)
{
    const Attribute* colour = entity.findAttribute(displayColourType);
    return colour && colour->isDefined() ? colour->toString() : "#a0a0a0";
}

std::array<double, 3> components(const std::string& hex)
{
    std::array<double, 3> rgb{0.63, 0.63, 0.63};
    if (hex.size() == 7 && hex[0] == '#')
        for (std::size_t i = 0; i < 3; ++i)
            rgb[i] = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
    return rgb;
}

QJsonObject boundsOf(const Geometry::Bound& bound)
{
    const auto& low = bound.getLow();
    const auto& high = bound.getHigh();
    return {{"Min", QJsonArray{low.x, low.y, low.z}}, {"Max", QJsonArray{high.x, high.y, high.z}}};
}

} // namespace

void JSONShapeGenerator::setGeometryBuilder(RoomConstructor::RoomGeometryBuilder* builder,
                                            Geometry::GeometryEditor* editor)
{
    builder_ = builder;
    editor_ = editor;
}

Geometry::Part* JSONShapeGenerator::partOf(Entity& entity)
{
    if (!builder_)
        return nullptr;
    if (Geometry::Part* part = builder_->lookupPart(entity))
        return part;
    // The store's builder starts empty (it is not the editor's): a part not found yet has the model built, where
    // looking up alone would find no part and draw nothing.
    builder_->buildPart(entity.getRootOwner());
    return builder_->lookupPart(entity);
}

QJsonObject JSONShapeGenerator::raisedFloorJson(Entity* entity)
{
    if (!raisedFloor_.isEmpty() || !entity)
        return raisedFloor_;
    Entity* floor = EntityFetcher::getRaisedFloor(entity);
    Geometry::Part* part = floor ? partOf(*floor) : nullptr;
    if (!part)
        return {};
    // Made here from the floor's values and its part's box, which is what the store's viewers read of a raised floor;
    // no library below the editor writes it.
    QJsonObject json{{"EntityID", QString::fromStdString(floor->getID())},
                     {"EntityType", QString::fromStdString(floor->getType().getElementName())}};
    AccessDBData::AccessDBFileReferences unused;
    AccessDBData::extractData(*floor, json, unused, AccessDBData::Extraction::SetValues);
    json.insert("Bounds", boundsOf(part->getBound()));
    raisedFloor_ = json;
    return raisedFloor_;
}

QJsonObject JSONShapeGenerator::addEntityIdentity(Entity* entity, const QJsonObject& base)
{
    QJsonObject result = base;
    result.insert("EntityID", entity ? QString::fromStdString(entity->getID()) : QString());
    result.insert("Name", entity ? QString::fromStdString(getStringValue(entity, Name_t)) : QString());
    return result;
}

QJsonObject JSONShapeGenerator::addModelVersionData(ModelVersion* version, Entity* entity, const QJsonObject& base,
                                                    const std::string&)
{
    if (!version || !entity)
        return base;
    QJsonObject out = base;
    AccessDBData::AccessDBFileReferences scratch;
    AccessDBData::extractData(*entity, out, scratch, AccessDBData::Extraction::SetValues);
    Entity& root = entity->getRootOwner();
    // Told from the version's own status flags, which the solves set, in the words that the solve record uses: no
    // status manager of the tool is at hand here to compute them again.
    const std::string_view status = CFDGenerator::ModelStatus::fromValue(version->getStatusFlags()).getStringValue();
    QJsonObject cooling{{"Solve Status", QString::fromUtf8(status.data(), static_cast<int>(status.size()))}};
    // The solution control's set values go in whole, its simulation results among them: this data model keeps no
    // capacity planning status of its own to name apart.
    if (Entity* control = EntityFetcher::getSolutionControl(&root))
        AccessDBData::extractData(*control, cooling, scratch, AccessDBData::Extraction::SetValues);
    out.insert("Cooling", cooling);
    // The power and data-network modules are active in a model that has their control entities.
    int activeModules = 0;
    QJsonObject power;
    if (Entity* control = getLinkedEntity(&root, TypeRef("PowerControlLink"))) {
        AccessDBData::extractData(*control, power, scratch, AccessDBData::Extraction::SetValues);
        activeModules |= 2;
    }
    out.insert("Power", power);
    QJsonObject network;
    if (Entity* control = getLinkedEntity(&root, TypeRef("DataNetworkControlLink"))) {
        AccessDBData::extractData(*control, network, scratch, AccessDBData::Extraction::SetValues);
        QJsonArray networks;
        for (Entity* each : getLinkedEntities(&root, TypeRef("Data Networks")))
            networks.append(QJsonObject{{"Name", QString::fromStdString(getStringValue(each, Name_t))}});
        network.insert("Data Networks", networks);
        activeModules |= 8;
    }
    out.insert("Network", network);
    out.insert("ActiveModules", activeModules);
    for (const auto& [type, key] : {std::pair{ModelServer::Last_Merge_Log_t, "Merge Log"},
                                    std::pair{TypeRef("Last Gateway Import Log"), "Gateway Import Log"},
                                    std::pair{TypeRef("Last Gateway Export Log"), "Gateway Export Log"}}) {
        const std::string text = getStringValue(&root, type);
        QJsonParseError error;
        const QJsonDocument log = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
        if (!text.empty() && error.error == QJsonParseError::NoError && log.isObject())
            out.insert(key, log.object());
    }
    return out;
}

void JSONShapeGenerator::addEntity(const Geometry::Part& part, const std::string& displayValue, bool flatten,
                                   Geometry::ObjScene& scene)
{
    if (part.getGeometry()) {
        Entity& entity = part.getEntity();
        const std::string colour = colourOf(entity);
        const std::string material = oneWord(displayValue + "_" + colour.substr(colour.front() == '#' ? 1 : 0));
        std::vector<CFDGeometry::Triangle> triangles = part.getTriangles();
        const bool isGrille = entity.is(Floor_Grille_t) && displayValue == "Textured" && !flatten;
        if (flatten || isGrille) {
            // A plan: every body flat at its lowest level; a grille lies just above the floor it opens.
            const double y = part.getBound().getLow().y + (isGrille ? 0.01 : 0.0);
            for (CFDGeometry::Triangle& triangle : triangles)
                triangle = CFDGeometry::Triangle::fromCorners({triangle.vertex0.x, y, triangle.vertex0.z},
                                                              {triangle.vertex1.x, y, triangle.vertex1.z},
                                                              {triangle.vertex2.x, y, triangle.vertex2.z});
        }
        scene.objects.push_back({oneWord(entity.getName()), material, std::move(triangles)});
        if (std::ranges::none_of(scene.materials, [&](const Geometry::ObjMaterial& m) { return m.name == material; }))
            scene.materials.push_back({material, components(colour)});
    }
    for (const auto& child : part.getChildren())
        addEntity(*child, displayValue, flatten, scene);
}

void JSONShapeGenerator::generateShapes(Entity& root, Style style, Geometry::ObjScene& scene)
{
    const bool flat = style == Style::Wireframe;
    if (root.is(Room_t) || root.is(Room_Project_t)) {
        Entity& top = root.getRootOwner();
        Entities collected;
        for (const TypeRef type : {UPS_t, Column_t, Partition_Wall_t})
            for (Entity* entity : top.getOwnedChildEntitiesOfType(type, true))
                if (!entity->hasAncestor(Cabinet_t))
                    collected.push_back(entity);
        for (Entity* entity : collected)
            if (Geometry::Part* part = partOf(*entity))
                addEntity(*part, "Textured", flat, scene);
    } else if (root.is(Cabinet_t)) {
        // Drawn see-through; the model keeps its own transparency, as drawing a picture of it for the store is no edit.
        const RestoredValue transparency(root.findAttribute(Transparency_t), "70");
        if (Geometry::Part* part = partOf(root))
            addEntity(*part, flat ? "Wireframe" : "Transparent", false, scene);
    } else if (root.is(IT_Equipment_t)) {
        if (Geometry::Part* part = partOf(root))
            addEntity(*part, flat ? "Wireframe" : "Textured", false, scene);
    }
}

bool JSONShapeGenerator::writeGeometryFile(Entity* entity, const QString& path,
                                           AccessDBData::AccessDBFileReferences& references)
{
    Entity* room = entity ? EntityFetcher::getRoom(entity) : nullptr;
    if (!room)
        return false;
    Geometry::ObjScene textured, wireframe;
    {
        // A hidden room is drawn all the same, and hidden again afterwards. This system's builder draws a hidden entity
        // as any other, so showing it changes no shape here; it is shown so that the room is drawn whatever a builder
        // makes of its being hidden.
        const RestoredValue hidden(room->findMember(Hidden_t), "0");
        generateShapes(*room, Style::Textured, textured);
        generateShapes(*room, Style::Wireframe, wireframe);
    }
    const auto styleOf = [](const Geometry::ObjScene& scene, const std::string& name) {
        std::ostringstream obj, mtl;
        Geometry::writeObj(obj, scene, name + ".mtl");
        Geometry::writeMtl(mtl, scene);
        return QJsonObject{{"OBJ", QString::fromStdString(obj.str())}, {"MTL", QString::fromStdString(mtl.str())}};
    };
    const QJsonObject document{
        {"RenderStyles", QJsonObject{{"3D", styleOf(textured, "3D")}, {"Wireframe", styleOf(wireframe, "Wireframe")}}}};
    // The OBJ texts carry colours and name no texture: the files that the store's viewers lay on the items are the
    // front textures that the room's items name, which are listed here in the texts' place.
    for (Entity* each : room->getSubtree())
        if (const Attribute* texture = each->findAttribute(frontTextureType); texture && texture->isDefined())
            references.addPath(each->resolvePath(texture->toString()));
    // Written whole or not at all, and a short write is a failure: a half-written file would be uploaded as the
    // room's geometry.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
    return file.write(text) == text.size() && file.commit();
}

} // namespace RoomModelExtractor
