#include "Ventrix/Radiation/RegionShapes.h"

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Regions/FaceRegion.h"

#include <algorithm>
#include <tuple>

namespace Ventrix {

using CFDGeometry::firstTangent;
using CFDGeometry::secondTangent;

namespace {

int facingOf(const FaceRegion& region, int i)
{
    return region.grid->faceSign(region.faces[i], region.cells[i]) * (region.outsideSurface ? -1 : 1);
}

FaceGeometry rectangleOf(const Box& box, int axis, int facing)
{
    FaceGeometry rectangle{{}, {box.min, box.min, box.max, box.min}};
    rectangle.normal[axis] = facing;
    rectangle.vertices[1][firstTangent(axis)] = box.max[firstTangent(axis)];
    rectangle.vertices[3][secondTangent(axis)] = box.max[secondTangent(axis)];
    if (facing < 0)
        std::ranges::reverse(rectangle.vertices);
    return rectangle;
}

/// Joins the rectangles that follow each other along one axis and agree across it.
void joinAlong(std::vector<Box>& boxes, int along, int across)
{
    std::ranges::sort(boxes, {},
                      [=](const Box& box) { return std::tuple(box.min[across], box.max[across], box.min[along]); });
    std::vector<Box> joined;
    for (const Box& box : boxes) {
        if (Box* last = joined.empty() ? nullptr : &joined.back(); last && last->max[along] == box.min[along] &&
                                                                   last->min[across] == box.min[across] &&
                                                                   last->max[across] == box.max[across])
            last->max[along] = box.max[along];
        else
            joined.push_back(box);
    }
    boxes = std::move(joined);
}

void joinInPlane(std::vector<Box>& boxes, int axis)
{
    constexpr double roundOff = 1e-9;
    Box bounds = Box::inverted();
    double area = 0;
    for (const Box& box : boxes) {
        bounds.expand(box.min);
        bounds.expand(box.max);
        area += box.crossSection(axis);
    }
    if (area >= (1 - roundOff) * bounds.crossSection(axis))
        boxes = {bounds};
    for (std::size_t before = 0; before != boxes.size();) {
        before = boxes.size();
        joinAlong(boxes, firstTangent(axis), secondTangent(axis));
        joinAlong(boxes, secondTangent(axis), firstTangent(axis));
    }
}

} // namespace

bool isExposedFace(const FaceRegion& region, int i)
{
    return region.ownsFace(i) && region.grid->isFlowCell(region.cells[i]);
}

FaceGeometry polygonOfFace(const FaceRegion& region, int i)
{
    const auto [bounds, axis] = region.grid->faceBox(region.faces[i]);
    return rectangleOf(bounds, axis, facingOf(region, i));
}

/// Two regions that pair up in one object are the two sides of a thin one only when they lie on the same faces: the
/// walls of a room may pair up too, and see each other.
int otherSideOf(const FaceRegion& region)
{
    const FaceRegion* pair = region.PairedRegion();
    if (!pair)
        return -1;
    std::vector<int> faces = pair->faces;
    std::ranges::sort(faces);
    const bool onTheSameFaces =
        std::ranges::any_of(region.faces, [&](int face) { return std::ranges::binary_search(faces, face); });
    return onTheSameFaces ? pair->index : -1;
}

RadiationScene::Shape shapeOf(const FaceRegion& region)
{
    RadiationScene::Shape shape{.buried = true, .otherSide = otherSideOf(region)};
    for (int i = 0; i < region.size() && shape.buried; ++i)
        shape.buried = !isExposedFace(region, i);

    std::map<std::tuple<int, int, double>, std::vector<Box>> planes; // by axis, facing and position
    for (int i = 0; i < region.size(); ++i)
        if (shape.buried ? !region.grid->isFlowCell(region.cells[i]) : isExposedFace(region, i)) {
            const auto [bounds, axis] = region.grid->faceBox(region.faces[i]);
            planes[{axis, facingOf(region, i), bounds.min[axis]}].push_back(bounds);
        }
    for (auto& [plane, boxes] : planes) {
        const auto [axis, facing, position] = plane;
        joinInPlane(boxes, axis);
        for (const Box& box : boxes)
            shape.patches.push_back(rectangleOf(box, axis, facing));
    }
    return shape;
}

} // namespace Ventrix
