#include "Rovarozez/DesignImport/QuorvaneEntityBuilderBase.h"

#include "Rovarozez/DesignImport/Quorvane2DGeometry.h"
#include "Rovarozez/DesignImport/Quorvane3DGeometry2DExtrusion.h"
#include "Rovarozez/DesignImport/QuorvaneElements.h"
#include "Rovarozez/DesignImport/QuorvaneEntityWrites.h"
#include "Rovarozez/DesignImport/QuorvanePowerMapReader.h"
#include "Rovarozez/DesignImport/QuorvaneSimplifiedLayeredPart.h"
#include "Rovarozez/DesignImport/QuorvaneSimplifiedLayerPart.h"
#include "Rovarozez/DesignImport/QuorvaneTolerance.h"
#include "Rovarozez/DesignImport/QuorvaneTypes.h"

#include <fmt/core.h>

#include <algorithm>

namespace Quorvane {

using namespace EntityModel;
using Geometry::Bound;
using Geometry::Transform;
using Geometry::Vec3;

namespace {

bool nearlyZero(double value)
{
    return nearlyEqual(value, 0);
}

/// Exactly two components below 1e-9.
bool isAxisAligned(const Vec3& v)
{
    return (std::abs(v.x) < 1e-9) + (std::abs(v.y) < 1e-9) + (std::abs(v.z) < 1e-9) == 2;
}

Vec3 normalise(const Vec3& v)
{
    const double length = vectorLength(v);
    return length > 0 ? v / length : v;
}

/// The outward direction of a terminal in the frame of the part's room-axes placement.
Vec3 roomNormal(const QDomElement& terminal, const PartPlacement& placement)
{
    const Vec3 inRoom = QuorvanePlacedGeometry::designToRoomRotation().rotatedVector(normal(terminal));
    return normalise(placement.geometry.transform.inverse().rotatedVector(inRoom));
}

TypeRef conductionOf(const QDomElement& terminal)
{
    return terminalConnectionType(terminal) != "External" ? Yes_t : No_t;
}

std::string text(const QString& value)
{
    return value.toStdString();
}

void writePoint(Entity& entity, const AttributePath& group, const Vec3& point)
{
    setNumber(entity, group / X_Location_t, point.x);
    setNumber(entity, group / Y_Location_t, point.y);
    setNumber(entity, group / Z_Location_t, point.z);
}

/// The corners of the box round the nodes (mapped into the part's frame) and the part's own box.
Bound boxRound(const Points3D& nodes, const Transform& toFrame, const Bound& own)
{
    Bound box = own;
    for (const Vec3& node : nodes)
        box.unite(toFrame.transformedVector(node));
    return box;
}

} // namespace

PartPlacement QuorvaneEntityBuilderBase::placementOf(const QuorvanePart& part, const Transform& reference)
{
    const auto& base = dynamic_cast<const QuorvanePartBase&>(part);
    PartPlacement placement{.geometry = toRoomAxes(base.straightenedGeometry())};
    placement.relative = Transform::multiply(reference.inverse(), placement.geometry.transform);
    placement.origin = placement.relative.transformedVector(placement.geometry.bound.getLow());
    return placement;
}

void QuorvaneEntityBuilderBase::writeAngles(Entity& entity, const Transform& turn)
{
    double a = 0, b = 0, c = 0;
    Transform::getRotationAnglesFromTransform(turn, a, b, c);
    setNumber(entity, Angle_1_t, c);
    setNumber(entity, Angle_2_t, b);
    setNumber(entity, Angle_3_t, a);
    setChoice(entity, Rotation_Mechanism_t, Ordered_t);
    setChoice(entity, Rotation_Order_t, ZYX_t);
}

void QuorvaneEntityBuilderBase::writePlacement(Entity& entity, const PartPlacement& placement)
{
    setChoice(entity, Origin_Point_t, Low_Corner_t);
    setNumber(entity, X_Location_t, placement.origin.x);
    setNumber(entity, Y_Location_t, placement.origin.y);
    setNumber(entity, Z_Location_t, placement.origin.z);
    writeAngles(entity, placement.relative);
}

std::string QuorvaneEntityBuilderBase::outlineText(const Points3D& points)
{
    std::string outline;
    for (const Vec3& point : points)
        outline += fmt::format("{}{:f},{:f}", outline.empty() ? "" : ",", point.x, point.z);
    return outline + " <m>";
}

Entity* QuorvaneEntityBuilderBase::modelRoot() const
{
    return parentEntity ? &parentEntity->getRootOwner() : nullptr;
}

void QuorvaneEntityBuilderBase::buildTerminals(const QuorvanePart& part, Entity* entity, const Transform& transform)
{
    const auto* basic = dynamic_cast<const QuorvaneBasicPart*>(&part);
    if (!basic)
        return;
    for (const QDomElement& terminal : basic->terminalElements) {
        if (terminal.isNull())
            continue;
        Entity* group = terminalGroupEntity(terminal, part, entity);
        if (!group)
            continue;
        const PartPlacement placement = placementOf(part, transform);
        const Vec3 n = roomNormal(terminal, placement);
        if (!isAxisAligned(n))
            continue;
        const int nx = gridCountX(terminal), ny = gridCountY(terminal);
        if (nx <= 1 && ny <= 1) {
            buildTerminal(terminal, part, group, transform, {}, {});
            continue;
        }
        Entity* array = createEntity(Terminal_Group_t, group, Terminals_t);
        if (!array)
            continue;
        setChoice(*array, Construction_t / Type_t, Quorvane_Simplified_t);
        setText(*array, Name_t, text(nameOf(terminal)));
        const AttributePath size = Quorvane_Simplified_t / Array_Size_t;
        setInteger(*array, size / Array_Indices_t / X_Index_t, -1);
        setInteger(*array, size / Array_Indices_t / Y_Index_t, -1);
        setInteger(*array, size / Nx_t, nx);
        setInteger(*array, size / Ny_t, ny);
        const Vec3 extent = placement.size(), o = placement.origin;
        for (int i = 0; i < ny; ++i)
            for (int j = 0; j < nx; ++j) {
                Entity* member = createEntity(Terminal_t, array, Terminals_t);
                if (!member)
                    continue;
                setText(*member, Name_t, text(nameOf(terminal) + QString("_%1_%2").arg(j).arg(i)));
                setChoice(*member, Construction_t / Type_t, Quorvane_Simplified_t);
                setInteger(*member, Quorvane_Simplified_t / Array_Indices_t / X_Index_t, j);
                setInteger(*member, Quorvane_Simplified_t / Array_Indices_t / Y_Index_t, i);
                setChoice(*member, Include_Conduction_t, conductionOf(terminal));
                // Along the side's first axis by j, along its second by i.
                const auto side = [&](TypeRef name, double first, double second, double low1, double low2) {
                    setChoice(*member, Side_t, name);
                    setNumber(*member, Width_t, first / nx);
                    setNumber(*member, Depth_t, second / ny);
                    setNumber(*member, Offset_1_t, first / nx * j + low1);
                    setNumber(*member, Offset_2_t, second / ny * i + low2);
                };
                if (!nearlyZero(n.x))
                    side(n.x > 0 ? Left_t : Right_t, extent.z, extent.y, o.z, o.y);
                else if (!nearlyZero(n.y))
                    side(n.y > 0 ? Top_t : Bottom_t, extent.x, extent.z, o.x, o.z);
                else
                    side(n.z > 0 ? Front_t : Rear_t, extent.x, extent.y, o.x, o.y);
                writePinPosition(*member, terminal, part);
            }
    }
}

Entity* QuorvaneEntityBuilderBase::terminalGroupEntity(const QDomElement& terminal, const QuorvanePart& part,
                                                       Entity* entity)
{
    const QString key = terminalGroupName(terminal);
    if (const auto found = terminalGroups.find(key); found != terminalGroups.end())
        return found->second;
    Entity* group = createEntity(Terminal_Group_t, entity, Terminals_t);
    if (!group)
        return nullptr;
    QString name = key;
    if (name.endsWith("_Group"))
        name.chop(6);
    setText(*group, Name_t, text(name));
    setChoice(*group, Hidden_t, Yes_t);
    setChoice(*group, Construction_t / Type_t, Quorvane_Simplified_t);
    setText(*group, Export_Options_t / Export_Type_t, text(terminalType(terminal)));
    setChoice(*group, Include_Conduction_t, conductionOf(terminal));
    terminalGroups[key] = group;

    int nx = 1, ny = 1;
    const auto* layer = dynamic_cast<const QuorvaneSimplifiedLayerPart*>(part.parent());
    if (const QuorvaneSimplifiedLayeredPart* simplified = layer ? layer->simplifiedPart() : nullptr) {
        nx = std::max(gridCountX(simplified->modelElement), 1);
        ny = std::max(gridCountY(simplified->modelElement), 1);
    }
    setInteger(*group, Quorvane_Simplified_t / Array_Size_t / Nx_t, nx);
    setInteger(*group, Quorvane_Simplified_t / Array_Size_t / Ny_t, ny);
    return group;
}

Entity* QuorvaneEntityBuilderBase::buildTerminal(const QDomElement& terminal, const QuorvanePart& part, Entity* group,
                                                 const Transform& transform, ArrayIndex index, const QString& suffix)
{
    Entity* made = createEntity(Terminal_t, group, Terminals_t);
    if (!made)
        return nullptr;

    // The side of the board that the component stands on: a terminal on a component below the board faces the other
    // way.
    Entity* holder = group->getOwnerEntity();
    while (holder && holder->is(Terminal_Group_t))
        holder = holder->getOwnerEntity();
    Entity* below = nullptr;
    Entity* board = holder;
    while (board && !board->is(PCB_t)) {
        below = board;
        board = board->getOwnerEntity();
    }
    const bool onTop = !(board && below && hasAttributeSetTo(below, Placement_t / Board_Side_t, Bottom_t));

    setText(*made, Name_t, text(nameOf(terminal) + suffix));
    setChoice(*made, Construction_t / Type_t, Quorvane_Simplified_t);
    setChoice(*made, Include_Conduction_t, conductionOf(terminal));
    const AttributePath indices = Quorvane_Simplified_t / Array_Size_t / Array_Indices_t;
    setInteger(*made, indices / X_Index_t, index.valid ? index.x : -1);
    setInteger(*made, indices / Y_Index_t, index.valid ? index.y : -1);

    const PartPlacement placement = placementOf(part, transform);
    const Vec3 n = roomNormal(terminal, placement), extent = placement.size(), o = placement.origin;
    const auto side = [&](TypeRef name, double width, double depth, double first, double second) {
        setChoice(*made, Side_t, name);
        setNumber(*made, Width_t, width);
        setNumber(*made, Depth_t, depth);
        setNumber(*made, Offset_1_t, first);
        setNumber(*made, Offset_2_t, second);
    };
    if (!nearlyZero(n.x)) {
        side((n.x > 0) == onTop ? Left_t : Right_t, extent.z, extent.y, o.z, o.y);
    } else if (!nearlyZero(n.y)) {
        side((n.y > 0) == onTop ? Top_t : Bottom_t, extent.x, extent.z, o.x, o.z);
        const auto* body = dynamic_cast<const Quorvane3DGeometry2DExtrusion*>(placement.geometry.geometry.get());
        if (holder == board && board && getTypeValue(board, Geometry_t / Shape_t) == Polygon_t && body &&
            (!body->profile() || !body->profile()->isPrimitiveShape())) {
            setValueOrThrow(*made, Outline_t, outlineText(body->bottomCorners()));
            setValueOrThrow(*made, Shape_t, Polygon_t.getName());
        }
    } else if (!nearlyZero(n.z)) {
        side(n.z > 0 ? Front_t : Rear_t, extent.x, extent.y, o.x, o.y);
    }
    writePinPosition(*made, terminal, part);

    // The group's nodes: the corners of the box round its terminals' parts, in the design's axes.
    const QuorvanePlacedGeometry straight = dynamic_cast<const QuorvanePartBase&>(part).straightenedGeometry();
    const Bound box = boxRound(groupNodes(group), straight.transform.inverse(), straight.bound);
    Points3D nodes;
    for (const Vec3& corner : box.getCorners()) {
        const Vec3 node = straight.transform.transformedVector(corner);
        if (std::ranges::none_of(nodes, [&](const Vec3& known) { return nearlyEqual(known, node); }))
            nodes.push_back(node);
    }
    setGroupNodes(group, nodes);
    return made;
}

void QuorvaneEntityBuilderBase::writePinPosition(Entity& terminal, const QDomElement& element, const QuorvanePart& part)
{
    // The centre of the face of the part's box through which the terminal's normal points, in the design's axes. The
    // face is found in the box's own frame and only then placed: adding the box's extents to its placed low corner
    // would put the pin of a part that the design turns about z beside the face instead of on it.
    const QuorvanePlacedGeometry straight = dynamic_cast<const QuorvanePartBase&>(part).straightenedGeometry();
    const Vec3 n = normalise(straight.transform.inverse().rotatedVector(normal(element)));
    const Vec3 low = straight.bound.getLow(), extent = straight.bound.getSize();
    Vec3 local;
    for (int axis = 0; axis < 3; ++axis)
        local[axis] = low[axis] + (nearlyEqual(n[axis], 1)    ? extent[axis]
                                   : nearlyEqual(n[axis], -1) ? 0
                                                              : extent[axis] / 2);
    writePoint(terminal, Quorvane_Simplified_t / Pin_Position_t, straight.transform.transformedVector(local));
}

Points3D QuorvaneEntityBuilderBase::groupNodes(Entity* group)
{
    return group ? groupNodeLists[group] : Points3D();
}

void QuorvaneEntityBuilderBase::setGroupNodes(Entity* group, const Points3D& nodes)
{
    if (!group)
        return;
    groupNodeLists[group] = nodes;
    Bound box;
    for (const Vec3& node : nodes)
        box.unite(node);
    const double middle = box.isValid() ? (box.getLow().z + box.getHigh().z) / 2 : 0;
    const auto before = [](const Vec3& a, const Vec3& b) {
        if (!nearlyEqual(a.x, b.x))
            return a.x < b.x;
        if (!nearlyEqual(a.y, b.y))
            return a.y < b.y;
        return a.z < b.z;
    };
    Points3D flat;
    for (const Vec3& node : nodes) {
        const Vec3 point{node.x, node.y, middle};
        const auto at = std::ranges::lower_bound(flat, point, before);
        if (at == flat.end() || !nearlyEqual(*at, point))
            flat.insert(at, point);
    }
    const AttributePath list = Quorvane_Simplified_t / Terminal_Nodes_t / Nodes_t;
    const Attribute* nodeList = group->findAttribute(list);
    if (!nodeList || nodeList->getKind() != Kind::Counted)
        return;
    setInteger(*group, list, static_cast<long long>(flat.size()));
    for (std::size_t i = 0; i < flat.size(); ++i)
        writePoint(*group, itemPath(list, i) / Position_t, flat[i]);
}

void QuorvaneEntityBuilderBase::buildPowerSources(const QuorvaneBasicPart& part, Entity* entity,
                                                  const Transform& transform)
{
    for (const QDomElement& source : part.powerSourceElements)
        if (!source.isNull())
            buildPowerMapSources(source, part, entity, transform);
}

void QuorvaneEntityBuilderBase::buildPowerMapSources(const QDomElement& source, const QuorvaneBasicPart& part,
                                                     Entity* entity, const Transform& transform)
{
    const PowerMap map = readPowerMapFile(powerMapFileOf(source));
    const double scale = attributeNumber(source, "PowerScale", 1), angle = attributeNumber(source, "Rotataion");
    const double xll = attributeNumber(source, "xll"), yll = attributeNumber(source, "yll");
    const QuorvanePlacedGeometry& body = part.geometry();
    const double top = body.transform.transformedVector(body.bound.getLow()).z + body.bound.getSize().z;
    const Transform onTop =
        Transform::multiply(Transform::createTranslation({xll, yll, top}), Transform::createRotation(angle, {0, 0, 1}));
    int k = 0;
    for (const PowerMapCell& cell : map.cells()) {
        if (!cell.areaPower)
            continue;
        Entity* heat = createEntity(Heat_Source_t, entity, Heat_Sources_t);
        if (!heat)
            continue;
        setText(*heat, Name_t, text(nameOf(source) + QString("_%1").arg(k++)));
        setChoice(*heat, Modelling_Level_t, Thin_t);
        const QuorvanePlacedGeometry area(onTop, Bound({cell.area.getLow().x, cell.area.getLow().y, 0},
                                                       {cell.area.getHigh().x, cell.area.getHigh().y, 0}));
        const QuorvanePlacedGeometry inRoom = toRoomAxes(area);
        PartPlacement placement{.geometry = inRoom};
        placement.relative = Transform::multiply(transform.inverse(), inRoom.transform);
        placement.origin = placement.relative.transformedVector(inRoom.bound.getLow());
        writePlacement(*heat, placement);
        const Vec3 size = inRoom.bound.getSize();
        setNumber(*heat, Width_t, size.x);
        setNumber(*heat, Height_t, size.y);
        setNumber(*heat, Depth_t, size.z);

        const auto curve = cell.areaPower->powerCurve();
        if (curve.empty()) {
            setChoice(*heat, Temperature_Dependent_Heat_Dissipation_t, No_t);
            setNumber(*heat, Heat_Dissipated_t, cell.areaPower->power * scale);
            continue;
        }
        setChoice(*heat, Temperature_Dependent_Heat_Dissipation_t, Yes_t);
        // In °C and W, which the curve's definition holds, with no unit of length behind it as an outline's text has;
        // at full precision, where six decimals would turn a cell that gives off less than a microwatt into none.
        std::string points;
        double highest = 0;
        for (const auto& [temperature, power] : curve) {
            points += fmt::format("{}{},{}", points.empty() ? "" : ",", temperature, scale * power);
            highest = std::max(highest, scale * power);
        }
        setValueOrThrow(*heat, Heat_Dissipated_Temperature_Curve_t, points);
        setNumber(*heat, Heat_Dissipated_t, highest);
    }
}

} // namespace Quorvane
