#include "CFDGenerator/Placement.h"

#include "CFDGenerator/Findings.h"

#include <cmath>

namespace CFDGenerator {

namespace {

void requireQuarterTurns(const Part& part)
{
    if (!part.getTransform().isAxisAligned())
        throw TurnRefused();
}

int flatAxisCount(const Box& box)
{
    return (box.width(0) < positionTolerance) + (box.width(1) < positionTolerance) + (box.width(2) < positionTolerance);
}

} // namespace

Box boundsOf(const Part& part)
{
    if (!part.getGeometry())
        throw std::runtime_error("it has no shape: give all its sizes.");
    return part.getBound().box();
}

bool isSheet(const Part& part)
{
    return part.getGeometry() && part.getGeometry()->isSheet();
}

bool isAlignedBox(const Part& part)
{
    return part.getGeometry() && part.getGeometry()->getForm() == Geometry::Shape::Form::Cuboid &&
           part.getTransform().isAxisAligned();
}

Box bodyOf(const Part& part)
{
    const Box box = boundsOf(part);
    if (isSheet(part) || flatAxisCount(box) > 0)
        throw std::runtime_error("it has no volume: its width, height and depth must all be above 0.");
    return box;
}

Rectangle sheetOf(const Part& part)
{
    requireQuarterTurns(part);
    Box box = boundsOf(part);
    if (flatAxisCount(box) != 1)
        throw std::runtime_error("it is a sheet: give two of its width, height and depth, and leave the third at 0.");
    const int axis = box.width(0) < positionTolerance ? 0 : box.width(1) < positionTolerance ? 1 : 2;
    return {box.face(axis, 0), axis, 1};
}

Side turnedSide(const Part& part, Side ownSide)
{
    requireQuarterTurns(part);
    Vector normal;
    normal[axisOf(ownSide)] = isHigh(ownSide) ? 1 : -1;
    normal = part.getTransform().rotatedVector(normal);
    const int axis = CFDGeometry::largestComponentAxis(normal);
    return static_cast<Side>(2 * axis + (normal[axis] > 0));
}

std::optional<Rectangle> onSideOf(const Box& box, const Rectangle& rectangle)
{
    if (std::abs(rectangle.position() - box.min[rectangle.axis]) < positionTolerance)
        return Rectangle{rectangle.bounds, rectangle.axis, 1};
    if (std::abs(rectangle.position() - box.max[rectangle.axis]) < positionTolerance)
        return Rectangle{rectangle.bounds, rectangle.axis, -1};
    return std::nullopt;
}

Box grown(const Box& box, double margin)
{
    const Vector step{margin, margin, margin};
    return {box.min - step, box.max + step};
}

const Part* solvedSpace(const Part& model)
{
    for (const TypeRef type : {Room_t, Test_Chamber_t, Chassis_t})
        if (const auto found = model.findChildrenOfType(type, false); !found.empty())
            return found.front();
    return nullptr;
}

bool hasPlace(const Part& part)
{
    const bool isPoint = part.getChildren().empty() && part.getEntity().findMember(Placement_t) &&
                         !part.getEntity().findMember(Geometry_t);
    return part.getGeometry() || isPoint;
}

bool isSolvedIn(const Part& part, const Box& space)
{
    return hasPlace(part) && grown(space, positionTolerance).contains(part.getBound().box().centre());
}

std::vector<const Part*> partsBeside(const std::vector<const Part*>& parts, const Part& space)
{
    Box body;
    try {
        body = bodyOf(space);
    } catch (const std::runtime_error&) {
        return {};
    }
    std::vector<const Part*> beside;
    for (const Part* part : parts) {
        const Entity& entity = part->getEntity();
        if (!entity.isWithin(space.getEntity()) && !space.getEntity().isWithin(entity) && isSolvedIn(*part, body))
            beside.push_back(part);
    }
    return beside;
}

} // namespace CFDGenerator
