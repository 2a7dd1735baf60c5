#include "Rovarozez/DesignImport/QuorvaneComponentEntityBuilder.h"

#include "EntityModel/EntityEditor.h"
#include "Rovarozez/DesignImport/QuorvaneCompositeGeometryObject.h"
#include "Rovarozez/DesignImport/QuorvaneElements.h"
#include "Rovarozez/DesignImport/QuorvaneEntityWrites.h"
#include "Rovarozez/DesignImport/QuorvanePCBEntityBuilder.h"
#include "Rovarozez/DesignImport/QuorvaneSimplifiedLayeredPart.h"
#include "Rovarozez/DesignImport/QuorvaneSimplifiedLayerPart.h"
#include "Rovarozez/DesignImport/QuorvaneSolderBall.h"
#include "Rovarozez/DesignImport/QuorvaneTypes.h"

namespace Quorvane {

using namespace EntityModel;
using Geometry::Transform;
using Geometry::Vec3;

namespace {

void clearObstructions(Entity& group)
{
    if (const auto* list = dynamic_cast<const EntityLink*>(group.findAttribute(Obstructions_t)))
        EntityEditor::deleteEntities(list->getEntities());
}

} // namespace

void moveBeforeFirstEncapsulant(Entity& entity)
{
    const EntityLink* list = entity.getOwnerLink();
    if (!list)
        return;
    const Entities entities = list->getEntities();
    const auto at = std::ranges::find(entities, &entity) - entities.begin();
    if (at == 0)
        return;
    const auto first = std::ranges::find_if(
        entities, [](const Entity* other) { return hasAttributeSetTo(other, Type_t, Encapsulant_t); });
    EntityEditor::shiftEntity(entity, static_cast<int>((first - entities.begin()) - at));
}

Entity* QuorvaneComponentEntityBuilder::createComponentEntity(const QuorvanePart& part, Entity* parentEntity,
                                                              const Transform& parentTransform,
                                                              NamedEntities& namedEntities)
{
    QuorvaneComponentEntityBuilder builder(parentEntity, &parentTransform, &namedEntities);
    part.accept(builder);
    return builder.componentEntity_;
}

bool QuorvaneComponentEntityBuilder::visitChildren(const QuorvanePart& part)
{
    const auto found = partEntities_.find(&part);
    return found != partEntities_.end() && found->second && !found->second->is(Substrate_t);
}

Entity* QuorvaneComponentEntityBuilder::parentEntityFor(const QuorvanePart& part) const
{
    if (!part.parent())
        return parentEntity;
    const auto found = partEntities_.find(part.parent());
    return found == partEntities_.end() ? nullptr : found->second;
}

Transform QuorvaneComponentEntityBuilder::referenceOf(const QuorvanePart& part) const
{
    return part.parent() ? toRoomAxes(part.parent()->straightenedGeometry()).transform : *parentTransform;
}

void QuorvaneComponentEntityBuilder::visit(const QuorvaneCompositeGeometryObject& part)
{
    if (part.parent())
        makeSubcomponentGroup(part);
    else
        makeComponentEntity(part);
}

void QuorvaneComponentEntityBuilder::visit(const QuorvaneSimplifiedLayerPart& layer)
{
    if (layer.simplifiedPart())
        makeSubcomponentGroup(layer);
}

void QuorvaneComponentEntityBuilder::visit(const QuorvaneSimplifiedLayeredPart& part)
{
    if (!part.parent()) {
        makeComponentEntity(part);
    } else if (isPackageOrSubstrate(part)) {
        partEntities_[&part] =
            QuorvanePCBEntityBuilder::createPcbEntity(part, parentEntityFor(part), referenceOf(part), *namedEntities);
    } else if (Entity* group = makeSubcomponentGroup(part); group && part.typeName() == "PCBAdhesive") {
        moveBeforeFirstEncapsulant(*group);
    }
}

void QuorvaneComponentEntityBuilder::visit(const QuorvaneBasicPart& part)
{
    if (part.parent()) {
        Entity* owner = parentEntityFor(part);
        if (owner == parentEntity)
            return;
        if (Entity* obstruction = createEntity(Solid_Obstruction_t, owner, Obstructions_t))
            fillObstruction(*obstruction, part, referenceOf(part));
        return;
    }
    if (typeOf(part.element) == "TwoResistor")
        return makeTwoResistorComponent(part);
    Entity* group = makeComponentEntity(part);
    if (Entity* obstruction = createEntity(Solid_Obstruction_t, group, Obstructions_t))
        fillObstruction(*obstruction, part, toRoomAxes(part.straightenedGeometry()).transform);
}

void QuorvaneComponentEntityBuilder::fillObstruction(Entity& obstruction, const QuorvaneBasicPart& part,
                                                     const Transform& reference)
{
    const PartPlacement placement = placementOf(part, reference);
    setText(obstruction, Name_t, part.name().toStdString());
    const QString type = part.typeName();
    if (type == "DieAdhesive") {
        setChoice(obstruction, Type_t, Die_Attach_t);
    } else if (type == "PCBAdhesive") {
        setChoice(obstruction, Type_t, Die_Attach_t);
        moveBeforeFirstEncapsulant(obstruction);
    } else if (type == "Die") {
        setChoice(obstruction, Type_t, Die_t);
    } else if (type == "Mold") {
        const EntityLink* list = obstruction.getOwnerLink();
        if (list && list->getEntities().front() != &obstruction)
            EntityEditor::shiftEntity(obstruction, -static_cast<int>(list->size() - 1));
        setChoice(obstruction, Type_t, Encapsulant_t);
    } else if (type == "Package") {
        setChoice(obstruction, Type_t, Substrate_t);
    }
    writePlacement(obstruction, placement);
    setValueOrThrow(obstruction, Shape_t, Cuboid_t.getName());
    const Vec3 size = placement.size();
    setNumber(obstruction, Width_t, size.x);
    setNumber(obstruction, Height_t, size.y);
    setNumber(obstruction, Depth_t, size.z);
    setNumber(obstruction, Heat_Dissipated_t, part.power());
    if (Entity* material = materialEntityFor(part.materialElement))
        setText(obstruction, MaterialLink_t, material->getID());
    buildTerminals(part, &obstruction, placement.geometry.transform);
    buildPowerSources(part, &obstruction, placement.geometry.transform);
}

void QuorvaneComponentEntityBuilder::writeComponentPlacement(const QuorvanePart& part, bool detailed)
{
    const QuorvanePlacedGeometry straight =
        toRoomAxes(dynamic_cast<const QuorvanePartBase&>(part).straightenedGeometry());
    Transform m = Transform::multiply(parentTransform->inverse(), straight.transform);
    // The room turns a component about the centre of its base.
    if (const Transform turn = m.getRotationMatrix(); !turn.isIdentity()) {
        const Transform centre = Transform::createTranslation(straight.bound.getYLowCentre());
        m = Transform::multiply(Transform::createTranslation(m.getTranslation()),
                                Transform::multiply(Transform::multiply(centre.inverse(), turn), centre));
    }
    const Vec3 o = m.transformedVector(straight.bound.getLow()), size = straight.bound.getSize();
    Entity& component = *componentEntity_;
    const std::string name = part.objectName().toStdString();
    if (detailed)
        setChoice(component, Modelling_Level_t, Detailed_t);
    setText(component, Model_t, name);
    setText(component, Reference_Designator_t, name);
    setChoice(component, Origin_Point_t, Low_Corner_t);
    setNumber(component, X_Location_t, o.x);
    if (o.y > 0) {
        const auto thickness = parentEntity ? parentEntity->optionalNumber(Thickness_t) : std::nullopt;
        setNumber(component, Y_Location_t, o.y - thickness.value_or(0));
        setChoice(component, Board_Side_t, Top_t);
    } else {
        setChoice(component, Board_Side_t, Bottom_t);
        setNumber(component, Y_Location_t, size.y + o.y);
    }
    setNumber(component, Z_Location_t, o.z);
    double a = 0, b = 0, c = 0;
    Transform::getRotationAnglesFromTransform(m, a, b, c);
    setNumber(component, Angle_t, b < 0 ? b + 360 : b);
    setValueOrThrow(component, Shape_t, Rectangle_t.getName());
    setNumber(component, Width_t, size.x);
    setNumber(component, Height_t, size.y);
    setNumber(component, Depth_t, size.z);
}

Entity* QuorvaneComponentEntityBuilder::makeComponentEntity(const QuorvanePart& part)
{
    componentEntity_ = createEntity(Component_t, parentEntity, Components_t);
    if (!componentEntity_)
        return nullptr;
    writeComponentPlacement(part, true);
    Entity* group = createEntity(Subcomponent_Group_t, componentEntity_, SubcomponentGroups_t);
    if (!group)
        return nullptr;
    clearObstructions(*group);
    setText(*group, Name_t, part.name().toStdString() + "-subcomponents");
    partEntities_[&part] = group;
    setChoice(*group, Origin_Point_t, Low_Corner_t);
    for (const TypeRef value : {X_Location_t, Y_Location_t, Z_Location_t})
        setNumber(*group, value, 0);
    writeAngles(*group, {});
    return group;
}

void QuorvaneComponentEntityBuilder::makeTwoResistorComponent(const QuorvaneBasicPart& part)
{
    componentEntity_ = createEntity(Component_t, parentEntity, Components_t);
    if (!componentEntity_)
        return;
    setChoice(*componentEntity_, Modelling_Level_t, _2R_t);
    setNumber(*componentEntity_, Junction_to_Case_Thermal_Resistance_t, attributeNumber(part.element, "ThetaJC"));
    setNumber(*componentEntity_, Junction_to_Board_Thermal_Resistance_t, attributeNumber(part.element, "ThetaJB"));
    setNumber(*componentEntity_, Thermal_Design_Power_t, part.power());
    writeComponentPlacement(part, false);
}

Entity* QuorvaneComponentEntityBuilder::makeSubcomponentGroup(const QuorvanePart& part)
{
    Entity* owner = parentEntityFor(part);
    if (!owner)
        return nullptr;
    Entity* group = createEntity(Subcomponent_Group_t, owner,
                                 owner->is(Subcomponent_Group_t) ? Obstructions_t : SubcomponentGroups_t);
    if (!group)
        return nullptr;
    clearObstructions(*group);
    setText(*group, Name_t, part.name().toStdString());
    writePlacement(*group, placementOf(part, referenceOf(part)));
    partEntities_[&part] = group;
    return group;
}

void QuorvaneComponentEntityBuilder::visit(const QuorvaneSolderBall& ball)
{
    if (!solderBallGroup_) {
        solderBallGroup_ = createEntity(Subcomponent_Group_t, componentEntity_, SubcomponentGroups_t);
        if (solderBallGroup_) {
            clearObstructions(*solderBallGroup_);
            setValueOrThrow(*solderBallGroup_, Name_t, "Solder Balls");
        }
    }
    if (!solderBallGroup_)
        return;
    Entity* obstruction = createEntity(Solid_Obstruction_t, solderBallGroup_, Obstructions_t);
    if (!obstruction)
        return;
    const PartPlacement placement = placementOf(ball, referenceOf(ball));
    setText(*obstruction, Name_t, ball.name().toStdString());
    setValueOrThrow(*obstruction, Shape_t, Cylinder_t.getName());
    setNumber(*obstruction, Height_t, attributeNumber(ball.element, "ht"));
    setNumber(*obstruction, Diameter_t, ballDiameter(ball.element));
    setChoice(*obstruction, Origin_Point_t, Low_Corner_t);
    setNumber(*obstruction, X_Location_t, placement.origin.x);
    setNumber(*obstruction, Y_Location_t, placement.origin.y);
    setNumber(*obstruction, Z_Location_t, placement.origin.z);
    if (Entity* material = materialEntityFor(ball.materialElement))
        setText(*obstruction, MaterialLink_t, material->getID());
}

Entity* QuorvaneComponentEntityBuilder::materialEntityFor(const QDomElement& element)
{
    if (element.isNull())
        return nullptr;
    const QString key = nameOf(element);
    if (const auto found = namedEntities->find(key); found != namedEntities->end())
        return found->second;
    Entity* material = createEntity(Material_t, modelRoot(), Materials_t);
    if (!material)
        return nullptr;
    setText(*material, Name_t, key.toStdString());
    // A material has no density, specific heat or conductivity of 0: what the design leaves out stays undefined.
    const auto setPositive = [&](const AttributePath& path, double value) {
        if (value > 0)
            setNumber(*material, path, value);
    };
    setPositive(Density_t / Value_t, attributeNumber(element, "density"));
    setChoice(*material, Specific_Heat_t / Option_t, Constant_t);
    setPositive(Specific_Heat_t / Value_t, attributeNumber(element, "specificheat"));
    setChoice(*material, Conductivity_t / Type_t, Orthotropic_t);
    const Vec3 k = roomConductivities(element);
    setPositive(Conductivity_t / K1_t, k.x);
    setPositive(Conductivity_t / K2_t, k.y);
    setPositive(Conductivity_t / K3_t, k.z);
    setNumber(*material, Heat_Radiation_Properties_t / Surface_Emissivity_t / Value_t,
              attributeNumber(element, "emissivity"));
    (*namedEntities)[key] = material;
    return material;
}

} // namespace Quorvane
