#include "Ventrix/Regions/ObjectField.h"

#include "Foundation/Streams/BinaryIO.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

namespace Ventrix {

using CFDGeometry::Point;
using CFDGeometry::Vector;

void ObjectField::reserve(int count)
{
    resize(0);
    elements.reserve(count);
    elementValues.reserve(count);
    elementNormals.reserve(count);
    elementFaces.reserve(count);
}

void ObjectField::resize(int count)
{
    elements.assign(count, {-1, -1, -1, -1});
    elementValues.assign(count, 0.0);
    elementNormals.assign(count, Vector{});
    elementFaces.assign(count, -1);
}

Point ObjectField::elementCentre(int element) const
{
    Point sum{};
    for (const int vertex : elements[element])
        sum += vertices[vertex];
    return elements[element].empty() ? sum : sum / static_cast<double>(elements[element].size());
}

std::map<int, int> ObjectField::mapFacesToElements() const
{
    std::map<int, int> elementOfFace;
    for (int element = 0; element < std::ssize(elementFaces); ++element)
        elementOfFace.try_emplace(elementFaces[element], element);
    return elementOfFace;
}

void ObjectField::averageVertexValues()
{
    vertexValues.assign(vertices.size(), 0.0);
    std::vector<int> counts(vertices.size());
    for (std::size_t element = 0; element < std::min(elements.size(), elementValues.size()); ++element)
        for (const int vertex : elements[element]) {
            vertexValues[vertex] += elementValues[element];
            ++counts[vertex];
        }
    for (std::size_t vertex = 0; vertex < counts.size(); ++vertex)
        if (counts[vertex] > 0)
            vertexValues[vertex] /= counts[vertex];
}

void ObjectField::writeText(std::ostream& out) const
{
    const auto writePoints = [&](const std::vector<Point>& points) {
        for (const Point& point : points)
            out << point.x << "  " << point.y << "  " << point.z << '\n';
    };
    out << name << "\nNumber Of Vertices= " << vertices.size() << '\n';
    writePoints(vertices);
    out << "Number Of Elements= " << elements.size() << '\n';
    for (const std::vector<int>& element : elements) {
        out << element.size() << '\n';
        for (const int vertex : element)
            out << vertex << '\n';
    }
    out << "Normals\n";
    writePoints(elementNormals);
}

void ObjectField::writeBinary(std::ostream& out) const
{
    const auto writeCount = [&](const auto& list) {
        CustomStreams::writeBinary(out, static_cast<std::int32_t>(list.size()));
    };
    const auto writeList = [&](const auto& list) {
        writeCount(list);
        CustomStreams::writeBinaryArray(out, list);
    };
    static_assert(sizeof(Point) == 3 * sizeof(double));
    writeList(name);
    writeList(vertices);
    writeCount(elements);
    for (const std::vector<int>& element : elements)
        writeList(element);
    CustomStreams::writeBinaryArray(out, elementNormals);
}

} // namespace Ventrix
