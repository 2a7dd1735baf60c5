#include "Ventrix/Regions/ObjectField.h"

#include <gmock/gmock.h>

#include <sstream>

namespace Ventrix {
namespace {

/// Two triangles on one edge, and a vertex that belongs to neither.
ObjectField twoTriangles()
{
    ObjectField field;
    field.name = "Lid";
    field.vertices = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {3, 3, 0}, {9, 9, 9.5}};
    field.resize(2);
    field.elements = {{0, 1, 2}, {1, 3, 2}};
    field.elementValues = {1, 3};
    field.elementNormals = {{0, 0, 1}, {0, 0, -1}};
    field.elementFaces = {7, 7};
    return field;
}

TEST(ObjectField, DerivesCentresVertexValuesAndTheElementOfEachFace)
{
    ObjectField field = twoTriangles();
    field.averageVertexValues();
    EXPECT_THAT(field.vertexValues, testing::ElementsAre(1, 2, 2, 3, 0));
    EXPECT_EQ(field.elementCentre(1), (CFDGeometry::Point{2, 2, 0}));
    EXPECT_THAT(field.mapFacesToElements(), testing::ElementsAre(testing::Pair(7, 0)));

    // A build fills the entries by index, over whatever the field held.
    field.resize(3);
    EXPECT_EQ(field.elements, std::vector<std::vector<int>>(3, {-1, -1, -1, -1}));
    EXPECT_EQ(field.elementValues, std::vector<double>(3, 0));
    EXPECT_EQ(field.elementNormals, std::vector<CFDGeometry::Vector>(3));
    field.elementFaces = {7, 3, 7};
    EXPECT_THAT(field.mapFacesToElements(), testing::ElementsAre(testing::Pair(3, 1), testing::Pair(7, 0)));
    field.elements = {{}};
    EXPECT_EQ(field.elementCentre(0), (CFDGeometry::Point{}));
}

TEST(ObjectField, WritesItsGeometryInBothForms)
{
    std::ostringstream text, binary;
    twoTriangles().writeText(text);
    EXPECT_EQ(text.str(), "Lid\nNumber Of Vertices= 5\n0  0  0\n3  0  0\n0  3  0\n3  3  0\n9  9  9.5\n"
                          "Number Of Elements= 2\n3\n0\n1\n2\n3\n1\n3\n2\nNormals\n0  0  1\n0  0  -1\n");
    twoTriangles().writeBinary(binary);
    EXPECT_EQ(binary.str().size(), (4 + 3) + (4 + 5 * 24) + (4 + 2 * 16) + 2 * 24);
    EXPECT_TRUE(binary.str().starts_with(std::string("\3\0\0\0Lid\5\0\0\0", 11)));
}

} // namespace
} // namespace Ventrix
