#include "Rovarozez/DesignImport/QuorvanePCBEntityBuilder.h"

#include "Rovarozez/DesignImport/Quorvane2DGeometry.h"
#include "Rovarozez/DesignImport/Quorvane3DGeometry2DExtrusion.h"
#include "Rovarozez/DesignImport/QuorvaneCompositeGeometryObject.h"
#include "Rovarozez/DesignImport/QuorvaneElements.h"
#include "Rovarozez/DesignImport/QuorvaneEntityWrites.h"
#include "Rovarozez/DesignImport/QuorvaneSimplifiedLayeredPart.h"
#include "Rovarozez/DesignImport/QuorvaneSimplifiedLayerPart.h"
#include "Rovarozez/DesignImport/QuorvaneTypes.h"

#include <stdexcept>

namespace Quorvane {

using namespace EntityModel;
using Geometry::Transform;
using Geometry::Vec3;

bool isPcbPart(const QuorvanePart* part)
{
    if (!part)
        return false;
    const QString type = part->typeName();
    return type == "PCB" || (type == "STL" && part->objectName().contains("PCB"));
}

bool isPackageOrSubstrate(const QuorvanePart& part)
{
    return part.typeName() == "Package" || part.objectName().contains("Substrate");
}

Vec3 conductivityVectorOf(const QDomElement& material)
{
    if (material.hasAttribute("k")) {
        const double k = attributeNumber(material, "k");
        return {k, k, k};
    }
    return {attributeNumber(material, "kx"), attributeNumber(material, "ky"), attributeNumber(material, "kz")};
}

Vec3 roomConductivities(const QDomElement& material)
{
    const Vec3 turned = QuorvanePlacedGeometry::designToRoomRotation().rotatedVector(conductivityVectorOf(material));
    return {std::abs(turned.x), std::abs(turned.y), std::abs(turned.z)};
}

void writeMaterialBlock(Entity& entity, const AttributePath& prefix, const QDomElement& material)
{
    const AttributePath block = prefix / Material_t;
    setNumber(entity, block / Density_t / Value_t, attributeNumber(material, "density"));
    setNumber(entity, block / Specific_Heat_t / Value_t, attributeNumber(material, "specificheat"));
    const Vec3 k = roomConductivities(material);
    setNumber(entity, block / Conductivity_t / K1_t, k.x);
    setNumber(entity, block / Conductivity_t / K2_t, k.y);
    setNumber(entity, block / Conductivity_t / K3_t, k.z);
    setNumber(entity, block / Emissivity_t / Value_t, attributeNumber(material, "emissivity"));
}

Entity* QuorvanePCBEntityBuilder::createPcbEntity(const QuorvanePart& part, Entity* parentEntity,
                                                  const Transform& parentTransform, NamedEntities& namedEntities)
{
    QuorvanePCBEntityBuilder builder(parentEntity, &parentTransform, &namedEntities);
    part.accept(builder);
    return builder.pcbEntity_;
}

void QuorvanePCBEntityBuilder::makeBoardEntity(const QuorvanePart& part)
{
    const bool board = isPcbPart(&part);
    if (!board && !isPackageOrSubstrate(part))
        throw std::runtime_error("Unable to create PCB/Substrate Entity incorrect object");
    const TypeRef type = board ? PCB_t : Substrate_t;
    pcbEntity_ = createEntity(type, parentEntity, board ? PCBs_t : Obstructions_t);
    if (!pcbEntity_)
        return;
    // The entity model inserts a new entity into its parent's list, so the entity made here always has an owner and
    // this refusal is not met; it stays for an entity that the model might make without one.
    if (!pcbEntity_->getOwnerEntity())
        throw std::runtime_error("Unable to find a suitable parent for " + type.getLabel());

    const PartPlacement placement = placementOf(part, *parentTransform);
    const std::string name = part.objectName().toStdString();
    setText(*pcbEntity_, Model_t, name);
    setText(*pcbEntity_, Reference_Designator_t, name);
    setChoice(*pcbEntity_, Modelling_Level_t, Quorvane_Simplified_t);
    writePlacement(*pcbEntity_, placement);

    const auto* body = dynamic_cast<const Quorvane3DGeometry2DExtrusion*>(placement.geometry.geometry.get());
    if (body && (!body->profile() || !body->profile()->isPrimitiveShape())) {
        setValueOrThrow(*pcbEntity_, Shape_t, Polygon_t.getName());
        setNumber(*pcbEntity_, Thickness_t, body->height());
        setValueOrThrow(*pcbEntity_, Outline_t, outlineText(body->bottomCorners()));
    } else {
        const Vec3 size = placement.size();
        setValueOrThrow(*pcbEntity_, Shape_t, Rectangle_t.getName());
        setNumber(*pcbEntity_, Width_t, size.x);
        setNumber(*pcbEntity_, Thickness_t, size.y);
        setNumber(*pcbEntity_, Depth_t, size.z);
    }
}

void QuorvanePCBEntityBuilder::visit(const QuorvaneCompositeGeometryObject& part)
{
    if (!pcbEntity_)
        makeBoardEntity(part);
}

void QuorvanePCBEntityBuilder::visit(const QuorvaneBasicPart& part)
{
    if (part.parent())
        return;
    if (!pcbEntity_)
        makeBoardEntity(part);
    if (!pcbEntity_)
        return;
    setChoice(*pcbEntity_, Quorvane_Simplified_t / Definition_Type_t, Simple_t);
    const AttributePath simple = Quorvane_Simplified_t / Quorvane_Simple_Definition_t;
    setNumber(*pcbEntity_, simple / Power_t / Value_t, part.power());
    writeMaterialBlock(*pcbEntity_, simple, part.materialElement);
}

void QuorvanePCBEntityBuilder::visit(const QuorvaneSimplifiedLayeredPart& part)
{
    if (!pcbEntity_)
        makeBoardEntity(part);
    if (!pcbEntity_)
        return;
    setChoice(*pcbEntity_, Quorvane_Simplified_t / Definition_Type_t, Layers_t);
    const AttributePath layers = Quorvane_Simplified_t / Quorvane_Layers_Definition_t / Quorvane_Layers_t;
    setInteger(*pcbEntity_, layers, static_cast<long long>(part.layerCount()));
    const Attribute* list = pcbEntity_->findAttribute(layers);
    if (!list || list->getKind() != Kind::Counted)
        return;
    for (std::size_t i = 0; i < part.layerCount(); ++i)
        if (const QuorvaneSimplifiedLayerPart* layer = part.layer(i))
            fillLayer(*layer, itemPath(layers, i));
}

void QuorvanePCBEntityBuilder::fillLayer(const QuorvaneSimplifiedLayerPart& layer, const AttributePath& path)
{
    if (!pcbEntity_->findAttribute(path))
        return;
    Transform reference;
    if (const QuorvaneSimplifiedLayeredPart* simplified = layer.simplifiedPart())
        reference = toRoomAxes(simplified->straightenedGeometry()).transform;
    const PartPlacement placement = placementOf(layer, reference);
    setText(*pcbEntity_, path / Name_t, layer.name().toStdString());
    setNumber(*pcbEntity_, path / Thickness_t, placement.size().y);
    setNumber(*pcbEntity_, path / Y_Location_t, placement.origin.y);
    const AttributePath items = path / Quorvane_Layer_Items_t;
    setNumber(*pcbEntity_, items, static_cast<double>(layer.size()));
    const Attribute* list = pcbEntity_->findAttribute(items);
    if (!list || list->getKind() != Kind::Counted)
        return;
    for (std::size_t i = 0; i < layer.size(); ++i)
        if (const QuorvanePart* item = layer.part(i))
            fillLayerItem(*item, itemPath(items, i), reference);
}

void QuorvanePCBEntityBuilder::fillLayerItem(const QuorvanePart& item, const AttributePath& path,
                                             const Transform& reference)
{
    if (!pcbEntity_->findAttribute(path))
        return;
    const PartPlacement placement = placementOf(item, reference);
    setChoice(*pcbEntity_, path / Active_t, Yes_t);
    setText(*pcbEntity_, path / Name_t, item.name().toStdString());
    setNumber(*pcbEntity_, path / X_Location_t, placement.origin.x);
    setNumber(*pcbEntity_, path / Z_Location_t, placement.origin.z);
    const auto* body = dynamic_cast<const Quorvane3DGeometry2DExtrusion*>(placement.geometry.geometry.get());
    if (getTypeValue(pcbEntity_, Geometry_t / Shape_t) == Polygon_t && body)
        setValueOrThrow(*pcbEntity_, path / Outline_t, outlineText(body->bottomCorners()));
    const Vec3 size = placement.size();
    setNumber(*pcbEntity_, path / Width_t, size.x);
    setNumber(*pcbEntity_, path / Depth_t, size.z);
    const auto* basic = dynamic_cast<const QuorvaneBasicPart*>(&item);
    setNumber(*pcbEntity_, path / Power_t / Value_t, basic ? basic->power() : 0);
    writeMaterialBlock(*pcbEntity_, path, basic ? basic->materialElement : QDomElement());
    buildTerminals(item, pcbEntity_, reference);
}

} // namespace Quorvane
