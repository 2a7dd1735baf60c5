// The surfaces of objects, built from their face regions on a grid whose levels meet at an object.

#include "RegionFixture.h"
#include "Support/TestModelContext.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Regions/ObjectFieldContext.h"

namespace Ventrix {
namespace {

using CFDGeometry::Point;
using CFDGeometry::Vector;

/// 4 × 3 × 1 cells of 1 m; those of x < 2, y < 2 halved along every axis. The block is the coarse cell beside the fine
/// ones, so the faces of its low x side belong to four fine cells and its corners at x = 2 to both levels.
class LevelsAtABlock : public testing::Test, public Support::TestModelContext {
protected:
    MultiLevelGrid cells = Support::patchGrid(Support::boxNodes({4, 3, 1}, {4, 3, 1}), {{0, 0, 0}, {1.5, 1.5, 1}});
    int block = cells.findCell({2.5, 1.5, 0.5});
    CompositeRegion& object = regions.topRegion().add<CompositeRegion>("Block");
    Variable& temperature = variables.addVariable("Temperature");

    LevelsAtABlock()
    {
        grid = &cells;
        temperature.values.assign(cells.cellCount(), 20);
        temperature.values[block] = 35;
        for (int axis = 0; axis < 3; ++axis)
            for (const int side : {0, 1}) {
                FaceRegion& sideRegion = addSides(object, "Side", cells, {block}, axis, side);
                sideRegion.outsideSurface = true;
                sideRegion.attach(add<Blockage>());
            }
        prepare(regions, cells);
    }

    ObjectField built()
    {
        ObjectField field;
        ObjectFieldContext(*this, &temperature).addObjectValues(field, object.index);
        return field;
    }
};

Vector areaOf(const ObjectField& field, int element)
{
    const auto& corners = field.elements[element];
    Vector area{};
    for (std::size_t k = 2; k < corners.size(); ++k)
        area += cross(field.vertices[corners[k - 1]] - field.vertices[corners[0]],
                      field.vertices[corners[k]] - field.vertices[corners[0]]) /
                2;
    return area;
}

TEST_F(LevelsAtABlock, ItsSurfaceTakesTheFinerCellsFacesAndEnclosesItOutward)
{
    ASSERT_GE(block, 0);
    EXPECT_EQ(cells.cellLevel(block), 1);
    const ObjectField field = built();
    ASSERT_EQ(field.elements.size(), 9u) << "four fine faces on its low x side, one on each other side";
    EXPECT_EQ(field.vertices.size(), 13u) << "its corners, and five more where the fine faces meet";
    double enclosed = 0, lowSideArea = 0;
    for (int i = 0; i < std::ssize(field.elements); ++i) {
        const Vector area = areaOf(field, i);
        const Vector& normal = field.elementNormals[i];
        EXPECT_GT(dot(area, normal), 0) << "element " << i << " turns about its normal";
        enclosed += dot(field.elementCentre(i), area) / 3;
        if (normal[0] < 0)
            lowSideArea += dot(area, normal);
        EXPECT_EQ(field.elementValues[i], 35);
    }
    EXPECT_NEAR(enclosed, 1, 1e-12) << "a closed surface around the block, facing out";
    EXPECT_NEAR(lowSideArea, 1, 1e-12) << "its fine faces cover the side once";
    EXPECT_EQ(field.minValue, 35);
    EXPECT_EQ(field.rangeMin, 20);
    EXPECT_EQ(field.rangeMax, 35);
}

TEST_F(LevelsAtABlock, CornersThatTheLevelsPlaceAHairApartAreOneVertex)
{
    // The coarse level's line at x = 2 lies 4e-15 m from the fine level's.
    CFDGeometry::LevelGrid& coarse = *cells.levelGridCntrl().level(1);
    CFDGeometry::NodeCoordinates nodes = coarse.coordinates();
    nodes[0][2] += 4e-15;
    coarse.setCoordinates(nodes, false);
    EXPECT_EQ(built().vertices.size(), 13u);

    nodes[0][2] += 4e-14;
    coarse.setCoordinates(nodes, false);
    EXPECT_EQ(built().vertices.size(), 17u) << "4.4e-14 m apart they are not";
}

TEST_F(LevelsAtABlock, AProcessWithoutItsFacesLeavesTheFieldAsItWas)
{
    for (const auto& member : object.GetMembers())
        member->asFace()->KeepFaces({});
    ObjectField field = built();
    EXPECT_TRUE(field.elements.empty());
    EXPECT_EQ(field.rangeMin, ObjectField().rangeMin);
    EXPECT_EQ(field.rangeMax, ObjectField().rangeMax);
    EXPECT_EQ(field.valueName, ObjectField().valueName);
}

} // namespace
} // namespace Ventrix
