#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"

#include <gmock/gmock.h>

using namespace EntityModel;
using namespace Geometry;

namespace {

constexpr Vec3 xAxis{1, 0, 0}, yAxis{0, 1, 0}, zAxis{0, 0, 1};

testing::AssertionResult isNear(const Vec3& a, const Vec3& b)
{
    return testing::AssertionResult(distance(a, b) < 1e-9) << "got " << a.x << ", " << a.y << ", " << a.z;
}

Transform turn(double x, double y, double z)
{
    return Transform::createRotation(x, xAxis) * Transform::createRotation(y, yAxis) *
           Transform::createRotation(z, zAxis);
}

} // namespace

TEST(Transform, ComposesFromTheRightAndInverts)
{
    const Transform t =
        Transform::multiply(Transform::createTranslation({1, 2, 3}), Transform::createRotation(-270, zAxis));
    EXPECT_EQ(t.transformedVector(xAxis), (Vec3{1, 3, 3})); // exactly
    EXPECT_TRUE(isNear(Transform::createRotation(120, {1, 1, 1}).transformedVector(xAxis), yAxis));
    const Transform skew = t * turn(10, 20, 30);
    EXPECT_TRUE((skew.inverse() * skew).isIdentity());
    EXPECT_TRUE(t.isAxisAligned() && !skew.isAxisAligned() && !t.isIdentity());

    const Transform2D flat =
        Transform2D::multiply(Transform2D::createTranslation({1, 2}), Transform2D({0, 1}, {-1, 0}));
    EXPECT_EQ(flat.transformedVector({3, 4}), (Vec2{-3, 5}));
    EXPECT_EQ(flat.inverseTransformedVector({-3, 5}), (Vec2{3, 4}));
    EXPECT_DOUBLE_EQ(flat.getRotationAngle(), Transform2D::pi / 2);
}

TEST(Transform, GivesBackItsAngles)
{
    for (double x = -180; x <= 180; x += 45)
        for (double y = -180; y <= 180; y += 30)
            for (double z = -180; z <= 180; z += 60) {
                Vec3 angles;
                Transform::getRotationAnglesFromTransform(turn(x, y, z), angles.x, angles.y, angles.z);
                EXPECT_TRUE(turn(angles.x, angles.y, angles.z) == turn(x, y, z)) << x << ' ' << y << ' ' << z;
                if (x == 0 && z == 0) {
                    EXPECT_NEAR(std::remainder(angles.y - y, 360), 0, 1e-9) << y;
                }
            }
}

TEST(Bound, IncludesItsBoundaryAndMayBeEmpty)
{
    const Bound box({1, 1, 1}, {0, 0, 0});
    Bound united;
    EXPECT_FALSE(box.contains(united) || box.partiallyOverlaps(united) ||
                 united.transformedBound(turn(0, 90, 0)).isValid());
    united.unite(box);
    united.unite(Bound());
    EXPECT_EQ(united, box);
    EXPECT_TRUE(box.contains(box) && box.partiallyOverlaps(Bound({1, 1, 1}, {2, 2, 2})));
    EXPECT_FALSE(box.partiallyOverlaps(Bound({0, 0, 1.01})) || box.contains(Bound({0, -0.01, 0})));
    EXPECT_TRUE(Bound2D({0, 0}, {2, 1}).contains(Vec2{2, 1}) && !Bound2D().contains(Vec2{0, 0}));
}

namespace {

/// Of side `size` about (x, z), anticlockwise; turned by 45 degrees, clockwise.
std::vector<Vec2> square(double x, double z, double size)
{
    const double h = size / 2;
    return {{x - h, z - h}, {x + h, z - h}, {x + h, z + h}, {x - h, z + h}};
}

std::vector<Vec2> diamond(double x, double z, double size)
{
    return {{x, z - size}, {x - size, z}, {x, z + size}, {x + size, z}};
}

} // namespace

TEST(Shape, TrianglesEncloseItsVolume)
{
    const std::vector<Vec2> comb{{0, 0}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 0}, {1.5, 0}, {0, 0}};
    const double pi = std::numbers::pi;
    const std::tuple<Shape, double, double, double> cases[] = {
        {Shape::cuboid({{0, -1, 0}, {1, 1, 3}}), 6, 22, 1e-12},
        {Shape::prism(comb, 2), 10, 34, 1e-12},
        {Shape::cylinder(2, 3), 3 * pi, 8 * pi, 3e-3}, // a 48-gon lacks 0.29 % of its circle
        {Shape::cuboid({{}, {2, 3, 0}}), 0, 6, 1e-12},
        {Shape::cuboid({{}, {0, 3, 2}}), 0, 6, 1e-12},
        {Shape::prism(comb, 0), 0, 5, 1e-12},
        // A plate of 4 by 3 with two square holes, the second turned 45 degrees and given the other way round; the
        // comb, concave, with a hole in each tooth and one in its back.
        {Shape::prism({{0, 0}, {4, 0}, {4, 3}, {0, 3}}, 2, {square(1.5, 1.5, 1), diamond(3, 1.5, 0.5)}), 2 * (12 - 1.5),
         2 * (12 - 1.5) + 2 * (14 + 4 + 4 * std::sqrt(0.5)), 1e-12},
        {Shape::prism(comb, 1, {square(0.5, 1.5, 0.5), square(2.5, 1.5, 0.5), square(1.5, 0.5, 0.4)}),
         5 - 0.25 - 0.25 - 0.16, 2 * (5 - 0.66) + 12 + 2 + 2 + 1.6, 1e-12},
        // The slit from a hole runs level with a corner of the outline, past a notch that hides part of the way.
        {Shape::prism({{0, 0}, {4, 0}, {4, 1}, {3, 1.5}, {4, 2}, {4, 3}, {0, 3}}, 1, {square(1.5, 1.5, 1)}), 10.5,
         2 * 10.5 + 17 + 2 * std::sqrt(1.25), 1e-12},
        {Shape::prism({{0, 0}, {4, 0}, {4, 1}, {3, 1.5}, {4, 2}, {4, 3}, {0, 3}}, 1, {square(2, 1.5, 1)}), 10.5,
         2 * 10.5 + 17 + 2 * std::sqrt(1.25), 1e-12},
    };
    for (const auto& [shape, volume, area, tolerance] : cases) {
        EXPECT_DOUBLE_EQ(shape.getVolume(), volume);
        EXPECT_DOUBLE_EQ(shape.getArea(), area);
        double sumVolume = 0, sumArea = 0;
        Bound corners;
        for (const auto& triangle : shape.getTriangles(turn(10, 20, 30))) {
            sumVolume += dot(triangle.vertex0, triangle.edgeProduct()) / 6; // the divergence theorem
            sumArea += triangleArea(triangle);
            corners.unite(Bound(triangle.vertex0, triangle.vertex1));
            corners.unite(triangle.vertex2);
        }
        EXPECT_NEAR(sumVolume, volume, tolerance * std::max(volume, 1.0));
        EXPECT_NEAR(sumArea, area, tolerance * area);
        const Bound placed = shape.getPlacedBound(turn(10, 20, 30));
        EXPECT_TRUE(placed.contains(corners, 1e-12) && corners.contains(placed, tolerance));
    }
    EXPECT_TRUE(Shape::prism(comb, 2).contains({0.5, 1, 1}) && Shape::prism(comb, 2).contains({1, 2, 1.5}));
    EXPECT_FALSE(Shape::prism(comb, 2).contains({1.5, 1, 1.5}) || Shape::cylinder(2, 3).contains({0.1, 1, 0.1}));
    EXPECT_THROW(Shape::prism({{0, 0}, {3, 2}, {3, 0}, {0, 1}}, 1), std::invalid_argument);
    EXPECT_THROW(Shape::prism({}, 1), std::invalid_argument);

    // A hole is no part of the body, but its edge is; it must lie inside the outline and apart from other holes.
    const Shape plate = Shape::prism({{0, 0}, {4, 0}, {4, 3}, {0, 3}}, 2, {square(1.5, 1.5, 1)});
    EXPECT_FALSE(plate.contains({1.5, 1, 1.5}));
    EXPECT_TRUE(plate.contains({1, 1, 1.5}) && plate.contains({0.5, 1, 1.5}) && plate.contains({3, 2, 1.5}));
    const std::vector<Vec2> outer{{0, 0}, {4, 0}, {4, 3}, {0, 3}};
    const std::vector<std::vector<Vec2>> refused[] = {
        {square(4, 1, 1)}, {square(9, 1, 1)}, {square(1, 1, 1), square(1.5, 1, 1)}, {square(2, 1.5, 2), square(2, 1.5, 1)}};
    for (const auto& holes : refused)
        EXPECT_THROW(Shape::prism(outer, 1, holes), std::invalid_argument);
}

class PartsTest : public testing::Test {
protected:
    void build(std::string_view xml)
    {
        root = EntityLoader(modelDataFactory()).parseModel(xml).root;
        builder.buildPart(*root);
    }
    Part& part(const ID& id) const { return *builder.lookupPart(*root->findEntity(id)); }
    void expectBounds(std::initializer_list<std::tuple<ID, Vec3, Vec3>> cases) const
    {
        for (const auto& [id, low, high] : cases) {
            EXPECT_TRUE(isNear(part(id).getBound().getLow(), low)) << id;
            EXPECT_TRUE(isNear(part(id).getBound().getHigh(), high)) << id;
        }
    }

    EntityPtr root;
    RoomConstructor::RoomGeometryBuilder builder;
};

TEST_F(PartsTest, PlacesWhatARoomHolds)
{
    build(R"(<Room_Project><Room id="room" Width="12" Height="3" Depth="9">
        <Raised_Floor id="floor" Height="0.5"/>
        <Floor_Grille id="grille" X_Location="1" Z_Location="2" Width="0.6" Depth="0.6"/>
        <Cabinet id="cabinet" X_Location="2" Z_Location="3" Angle="90" Width="0.6" Height="2" Depth="1.2" Base_Height="0.1">
          <Slot Slot_Number="11"><IT_Equipment id="server" Width="0.4" Height="2 U" Depth="0.7"/></Slot>
        </Cabinet>
        <Column id="column" Shape="Cylinder" Diameter="1" X_Location="6" Z_Location="6" Origin_Point="Centre" Angle="30"/>
        <Solid_Obstruction id="wedge" Shape="Polygon" Outline="8,1, 10,1, 10,2" Height="1"/>
        <Partition_Wall id="wall" Width="2" Height="3" Angle="270" X_Location="4"/>
        <Sensor id="sensor" X_Location="1" Y_Location="2" Z_Location="3"/>
      </Room></Room_Project>)");
    expectBounds({{"room", {0, -0.5, 0}, {12, 3, 9}},
                  {"floor", {0, 0, 0}, {12, 0, 9}},
                  {"grille", {1, 0, 2}, {1.6, 0, 2.6}},
                  {"cabinet", {2, 0, 3}, {3.2, 2, 3.6}},
                  {"server", {2.5, 0.5445, 3.1}, {3.2, 0.6334, 3.5}},
                  {"column", {5.5, -0.5, 5.5}, {6.5, 3, 6.5}},
                  {"wedge", {8, 0, 1}, {10, 1, 2}},
                  {"wall", {4, 0, 0}, {4, 3, 2}},
                  {"sensor", {1, 2, 3}, {1, 2, 3}}});
    EXPECT_EQ(part("server").getTransform().rotatedVector(zAxis), xAxis);
    EXPECT_TRUE(part("wedge").contains({9.9, 0.5, 1.5}) && !part("wedge").contains({8.1, 0.5, 1.5}));
    EXPECT_THAT(part("room").findChildrenOfTypes({IT_Equipment_t, Cabinet_t}),
                testing::ElementsAre(&part("cabinet"), &part("server")));
    EXPECT_TRUE(part("room").findChildrenOfType(IT_Equipment_t, false).empty());
}

TEST_F(PartsTest, PlacesWhatABoardHolds)
{
    build(R"(<Quorvane_Solver_Project><Chassis Width="9" Height="9" Depth="9" X_Location="10">
        <PCB Width="4" Depth="3" Thickness="0.1" Y_Location="1">
          <Component id="top" Width="2" Height="0.5" Depth="1" Origin_Point="Low Corner" Angle="90"/>
          <Component id="bottom" Width="2" Height="0.5" Depth="1" Board_Side="Bottom"/>
        </PCB>
        <Solid_Obstruction id="tilted" Width="1" Height="2" Depth="3" Origin_Point="Low Corner"
                           Rotation_Mechanism="Ordered" Angle_1="90" Angle_3="90"/>
      </Chassis></Quorvane_Solver_Project>)");
    expectBounds({{"top", {10.5, 1.1, -0.5}, {11.5, 1.6, 1.5}},
                  {"bottom", {10, 0.5, 0}, {12, 1, 1}},
                  {"tilted", {8, -3, 0}, {10, 0, 1}}});
}

TEST_F(PartsTest, ReportsAMissingSizeUntilItIsRebuilt)
{
    build(R"(<Room_Project><Room id="room" Width="1" Height="1" Depth="1">
               <Solid_Obstruction id="box" Width="1" Height="1"/></Room></Room_Project>)");
    std::vector<EntityError> errors;
    builder.getErrors(errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].getErrorsOfType(Critical_t), "Solid Obstruction \"box\": it has no Depth.");

    root->findEntity("box")->setValue(Depth_t, "0.5");
    EXPECT_EQ(builder.buildPart(*root->findEntity("box")).getGeometry()->getVolume(), 0.5);
    EXPECT_EQ(part("room").getChildren().size(), 1u);
    errors.clear();
    builder.getErrors(errors);
    EXPECT_TRUE(errors.empty());
}
