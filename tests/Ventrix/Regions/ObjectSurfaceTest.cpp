// The surfaces of objects, built from their face regions on a grid whose levels meet at an object.

#include "RegionFixture.h"
#include "Support/TestModel.h"
#include "Support/TestModelContext.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Heat/GenericResistor.h"
#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/Regions/ObjectFieldContext.h"
#include "Ventrix/Regions/VolumeRegion.h"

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

/// Three cells of 1 m in a row along x on a structured grid; objects made of the faces on their sides.
class SidesOfCells : public testing::Test, public Support::TestModelContext {
protected:
    StructuredGrid cells{Support::boxNodes({3, 1, 1}, {3, 1, 1})};

    SidesOfCells() { grid = &cells; }

    /// The low y side of a cell: one face.
    FaceRegion& side(CompositeRegion& parent, std::string name, int cell)
    {
        return addSides(parent, std::move(name), cells, {cell}, 1, 0);
    }

    /// With no variable, as the radiation takes the shapes; `thermal`: only the faces that the temperature takes.
    ObjectField built(const Region& object, bool thermal)
    {
        prepare(regions, cells);
        ObjectField field;
        ObjectFieldContext(*this, nullptr, thermal).addObjectValues(field, object.index);
        return field;
    }
};

TEST_F(SidesOfCells, AnObjectKeepsTheFacesThatBlockUnlessAirPassesOne)
{
    CompositeRegion& object = regions.topRegion().add<CompositeRegion>("Object");
    side(object, "Blocked", 0).attach(add<Blockage>());
    side(object, "Open", 1);
    FaceRegion& last = side(object, "Last", 2);
    EXPECT_EQ(built(object, false).elements.size(), 3u) << "the filter is only for the temperature's surfaces";
    EXPECT_EQ(built(object, true).elements.size(), 1u);
    EXPECT_EQ(built(last, true).elements.size(), 1u) << "a region alone is kept";
    last.attach(add<FaceResistance>());
    EXPECT_EQ(built(object, true).elements.size(), 3u);
}

TEST_F(SidesOfCells, AMemberOfAResistorNetworkTakesTheFacesThatFeedItsNode)
{
    CompositeRegion& chip = regions.topRegion().add<CompositeRegion>("Chip");
    const FaceRegion& first = side(chip, "First", 0);
    const FaceRegion& second = side(chip, "Second", 1);
    const FaceRegion& apart = side(chip, "Apart", 2);
    chip.add<VolumeRegion>("Core");
    auto& network = add<GenericResistor>();
    network.externalLinks = {{.node = 0, .regions = {3, 0, 1}}, {.node = 1, .regions = {0}}};
    chip.attach(network);
    for (const FaceRegion* member : {&first, &second}) {
        const ObjectField field = built(*member, false);
        EXPECT_EQ(field.elementFaces, std::vector<int>({first.faces[0], second.faces[0]}))
            << member->name << ": the first group that holds it";
        EXPECT_EQ(field.objectIndex, member->index);
    }
    EXPECT_TRUE(built(apart, false).elements.empty()) << "in no group";
}

TEST_F(SidesOfCells, TheTwoSidesOfAPlateOfTwoMembersHaveCornersOfTheirOwn)
{
    // The face between the first two cells, once from each of them.
    CompositeRegion& plate = regions.topRegion().add<CompositeRegion>("Plate");
    addSides(plate, "Front", cells, {0}, 0, 1).attach(add<Blockage>());
    addSides(plate, "Back", cells, {1}, 0, 0).attach(add<Blockage>());
    ObjectField field = built(plate, true);
    ASSERT_EQ(field.elements.size(), 2u);
    EXPECT_TRUE(field.twoSidedObject);
    EXPECT_EQ(field.vertices.size(), 8u);
    EXPECT_EQ(field.elementNormals[0].x, -1) << "into the front's cell";
    EXPECT_EQ(field.elementNormals[1].x, 1);

    plate.add<VolumeRegion>("Core"); // a third member: no longer a plate of two sides
    field = built(plate, true);
    EXPECT_FALSE(field.twoSidedObject);
    EXPECT_EQ(field.vertices.size(), 4u);
}

// A solid cell between two air cells: a face that it shares with the air takes the temperature of the interface, by
// the two cells' conductances; a face on the grid's boundary that of the solid cell.
TEST(SolidBoundary, AFaceBetweenTwoMaterialsTakesTheTemperatureOfTheirInterface)
{
    Support::TestModel model(Support::boxGrid({3, 1, 1}, {3, 1, 1}));
    Material& solid = model.add<Material>();
    solid.materialType = Material::Type::Solid;
    solid.setThermalConductivityValue(1);
    const VolumeRegion& block = model.addVolume({{1, 0, 0}, {2, 1, 1}}, {&solid});
    Variable& temperature = model.addVariable("Temperature");
    model.init();
    for (const auto& [cell, value] : {std::pair{0, 10.0f}, {1, 50.0f}, {2, 30.0f}})
        temperature.setValue(cell, value);

    ObjectField field;
    ObjectFieldContext(model, &temperature).addRegionBoundaryValues(field, block);
    ASSERT_EQ(field.elementFaces.size(), 6u);
    const float air = 0.025f; // W/(m K), over cells 1 m wide
    for (std::size_t i = 0; i < field.elementFaces.size(); ++i) {
        const int face = field.elementFaces[i], other = model.grid.neighbourAcrossFace(face, 1);
        const float beyond = other == 0 ? 10 : other == 2 ? 30 : 50;
        EXPECT_NEAR(field.elementValues[i], (beyond * air + 50 * 1) / (air + 1), 1e-4) << face;
    }
    EXPECT_NEAR(field.minValue, (10 * air + 50) / (air + 1), 1e-4);
    EXPECT_EQ(field.maxValue, 50);
}

} // namespace
} // namespace Ventrix
