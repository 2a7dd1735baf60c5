#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"

#include "CFDGeometry/Surfaces/TriangleSurface.h"

namespace RoomConstructor {

using namespace EntityModel;
using namespace Geometry;

namespace {

constexpr double rackUnit = 0.04445; // m

const CompositeAttribute* groupOf(const Entity& entity, TypeRef name)
{
    const Attribute* group = entity.findMember(name);
    return group ? group->getComposite() : nullptr;
}

double voidHeight(const Entity& room)
{
    return getStandardDoubleValue(getLinkedEntity(&room, RaisedFloorLink_t), Geometry_t / Height_t);
}

/// The room of a column that runs from its slab to its ceiling.
const Entity* roomSpannedBy(const Entity& entity)
{
    return entity.is(Column_t) && !entity.optionalNumber(Geometry_t / Height_t) ? entity.getAncestor(Room_t) : nullptr;
}

/// 0 for a size that the type does not have.
double sizeOf(const CompositeAttribute& geometry, TypeRef name)
{
    const Attribute* size = geometry.findAttribute(name);
    if (size && !size->isDefined())
        throw std::invalid_argument("it has no " + name.getName() + ".");
    return size ? size->doubleVal() : 0;
}

double heightOf(const Entity& entity, const CompositeAttribute& geometry)
{
    if (const Entity* room = roomSpannedBy(entity))
        return sizeOf(room->group(Geometry_t), Height_t) + voidHeight(*room);
    return sizeOf(geometry, geometry.findAttribute(Height_t) ? Height_t : Thickness_t);
}

Shape shapeInFile(const std::string& path, double unit)
{
    CFDGeometry::TriangleSurface surface;
    surface.readFile(path);
    if (surface.triangles.empty())
        throw std::invalid_argument(path + " cannot be read as an ASCII STL file");
    for (CFDGeometry::Triangle& triangle : surface.triangles)
        triangle = CFDGeometry::Triangle::fromCorners(unit * triangle.vertex0, unit * triangle.vertex1,
                                                      unit * triangle.vertex2);
    return Shape::mesh(std::move(surface.triangles));
}

/// Throws std::invalid_argument when the sizes make no body.
std::optional<Shape> shapeOf(const Entity& entity)
{
    const Entity* room = entity.is(Raised_Floor_t) ? entity.getOwnerEntity() : nullptr;
    const CompositeAttribute* geometry = groupOf(room ? *room : entity, Geometry_t);
    if (!geometry)
        return std::nullopt;
    // A raised floor has no sizes of its own: a room that lacks them is told so, and the floor need not be.
    const auto lacks = [&](TypeRef size) {
        const Attribute* found = geometry->findAttribute(size);
        return found && !found->isDefined();
    };
    if (room && (lacks(Width_t) || lacks(Depth_t)))
        return std::nullopt;

    if (const Attribute* file = geometry->findAttribute(TypeRef("STL File")); file && !file->toString().empty())
        return shapeInFile(entity.resolvePath(file->toString()), sizeOf(*geometry, TypeRef("STL Unit")));
    const double height = room ? 0 : heightOf(entity, *geometry);
    const TypeRef form = getTypeValue(geometry, Shape_t);
    if (form == Cylinder_t)
        return Shape::cylinder(sizeOf(*geometry, Diameter_t), height);
    const auto outlineOf = [](const CompositeAttribute& owner) {
        std::vector<Vec2> outline;
        for (const CurvePoint& corner : owner.curve(Outline_t))
            outline.push_back({corner.x, corner.y});
        return outline;
    };
    // A board's cut-outs go through it; a rectangular one with any becomes the prism of its rectangle.
    std::vector<std::vector<Vec2>> holes;
    if (entity.is(PCB_t))
        for (const Entity* cutout : entity.link(TypeRef("Cut-outs")).getEntities())
            holes.push_back(outlineOf(*cutout));
    if (form == Polygon_t)
        return Shape::prism(outlineOf(*geometry), height, std::move(holes));
    if (!holes.empty()) {
        const double width = sizeOf(*geometry, Width_t), depth = sizeOf(*geometry, Depth_t);
        return Shape::prism({{0, 0}, {width, 0}, {width, depth}, {0, depth}}, height, std::move(holes));
    }
    const Vec3 low{0, entity.is(Room_t) ? -voidHeight(entity) : 0, 0};
    const Shape cuboid = Shape::cuboid({low, {sizeOf(*geometry, Width_t), height, sizeOf(*geometry, Depth_t)}});
    if (cuboid.getArea() == 0)
        throw std::invalid_argument("more than one of its sizes is 0");
    return cuboid;
}

Transform rotationOf(const CompositeAttribute& placement)
{
    if (!hasAttributeSetTo(&placement, Rotation_Mechanism_t, Ordered_t)) {
        const double angle =
            getStandardDoubleValue(&placement, Angle_t) + getStandardDoubleValue(&placement, Orientation_Angle_t);
        return Transform::createRotation(angle, {0, 1, 0});
    }
    const std::string& order = placement.choice(Rotation_Order_t).getName();
    Transform rotation;
    for (std::size_t i = 0; const TypeRef angle : {Angle_1_t, Angle_2_t, Angle_3_t}) {
        Vec3 axis;
        axis[order[i++] - 'X'] = 1;
        rotation = Transform::createRotation(placement.number(angle), axis) * rotation;
    }
    return rotation;
}

/// What a turned shape is moved by so that its origin point comes to the owner's origin.
Vec3 originShift(const CompositeAttribute& placement, const Shape& shape, const Transform& rotation)
{
    const Vec3 base = shape.getBound().getYLowCentre();
    const TypeRef origin = getTypeValue(&placement, Origin_Point_t, Footprint_t);
    if (origin == Footprint_t)
        return shape.getBound().getLow() - shape.getPlacedBound(rotation).getLow();
    if (origin == Centre_t)
        return -rotation.rotatedVector(base);
    return hasAttributeSetTo(&placement, Rotation_Mechanism_t, Ordered_t) ? Vec3{}
                                                                          : base - rotation.rotatedVector(base);
}

/// Where the owner puts it, before its own location: equipment in a slot, a component on a board, a column on the slab.
Vec3 seatOf(const Entity& entity, const Vec3& size)
{
    const Entity* owner = entity.getOwnerEntity();
    if (const Entity* room = roomSpannedBy(entity))
        return {0, -voidHeight(*room), 0};
    if (const Entity* cabinet = owner && owner->is(Slot_t) ? owner->getOwnerEntity() : nullptr)
        return {(cabinet->number(Geometry_t / Width_t) - size.x) / 2, 0,
                cabinet->number(Geometry_t / Depth_t) - size.z};
    if (owner && owner->is(PCB_t) && entity.is(Component_t))
        return {0, entity.choice(Board_Side_t) == Top_t ? owner->number(Geometry_t / Thickness_t) : -size.y, 0};
    return {};
}

/// From the entity's frame to its owner's.
Transform placementOf(const Entity& entity, const std::optional<Shape>& shape)
{
    if (const Entity* cabinet = entity.is(Slot_t) ? entity.getOwnerEntity() : nullptr)
        return Transform::createTranslation(
            {0, cabinet->number(Base_Height_t) + (entity.number(Slot_Number_t) - 1) * rackUnit, 0});
    const CompositeAttribute* placement = groupOf(entity, Placement_t);
    if (!placement)
        return {};

    const Transform rotation = rotationOf(*placement);
    Vec3 offset{getStandardDoubleValue(placement, X_Location_t), getStandardDoubleValue(placement, Y_Location_t),
                getStandardDoubleValue(placement, Z_Location_t)};
    if (shape)
        offset += originShift(*placement, *shape, rotation) + seatOf(entity, shape->getPlacedBound(rotation).getSize());
    return Transform::createTranslation(offset) * rotation;
}

} // namespace

Part& RoomGeometryBuilder::buildPart(Entity& entity)
{
    const Entity* owner = entity.getOwnerEntity();
    if (owner && !lookupPart(*owner)) {
        buildPart(entity.getRootOwner());
        return *lookupPart(entity);
    }
    deletePart(entity);
    Part* parent = owner ? lookupPart(*owner) : nullptr;
    return parent ? parent->addChild(build(entity, parent)) : *roots_.emplace_back(build(entity, nullptr));
}

std::unique_ptr<Part> RoomGeometryBuilder::build(Entity& entity, Part* parent)
{
    deletePart(entity); // it may have been built under another owner
    std::optional<Shape> shape;
    try {
        shape = shapeOf(entity);
    } catch (const std::invalid_argument& error) {
        errors_.emplace_back(&entity, "Shape", Severity::Critical, error.what());
    }
    const Transform transform = (parent ? parent->getTransform() : Transform()) * placementOf(entity, shape);
    auto part = std::make_unique<Part>(entity, parent, transform, std::move(shape));
    parts_[&entity] = part.get();
    for (Entity* child : entity.getChildren())
        part->addChild(build(*child, part.get()));
    return part;
}

Part* RoomGeometryBuilder::lookupPart(const Entity& entity) const
{
    const auto found = parts_.find(&entity);
    return found == parts_.end() ? nullptr : found->second;
}

void RoomGeometryBuilder::forget(const Part& part)
{
    parts_.erase(&part.getEntity());
    for (const auto& child : part.getChildren())
        forget(*child);
}

void RoomGeometryBuilder::deletePart(const Entity& entity)
{
    const Part* part = lookupPart(entity);
    if (!part)
        return;
    forget(*part);
    std::erase_if(errors_, [&](const EntityError& error) { return !parts_.contains(error.getEntity()); });
    if (part->getParent())
        part->getParent()->removeChild(*part);
    else
        std::erase_if(roots_, [&](const auto& root) { return root.get() == part; });
}

void RoomGeometryBuilder::deleteParts()
{
    roots_.clear();
    parts_.clear();
    errors_.clear();
}

void RoomGeometryBuilder::getErrors(std::vector<EntityError>& errors) const
{
    errors.insert(errors.end(), errors_.begin(), errors_.end());
}

} // namespace RoomConstructor
