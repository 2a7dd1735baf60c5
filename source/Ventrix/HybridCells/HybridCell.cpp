#include "Ventrix/HybridCells/HybridCell.h"

#include "Ventrix/HybridCells/RecordLines.h"

#include <algorithm>
#include <optional>

namespace Ventrix {

using namespace RecordLines;

namespace {

constexpr int sinceOtherPart = 1;
constexpr int sinceIgnored = 3;

/// An edge of a cell: its corners, and the two sides that meet in it.
struct Edge {
    int first, second;
    std::array<int, 2> sides;
};

/// By axis, in order round it: an edge's second side is the first of the next.
constexpr Edge edges[3][4] = {{{0, 1, {2, 4}}, {2, 3, {4, 3}}, {6, 7, {3, 5}}, {4, 5, {5, 2}}},
                              {{0, 2, {4, 0}}, {4, 6, {0, 5}}, {5, 7, {5, 1}}, {1, 3, {1, 4}}},
                              {{0, 4, {0, 2}}, {1, 5, {2, 1}}, {3, 7, {1, 3}}, {2, 6, {3, 0}}}};

/// The verdict for a cut that runs along the axis; none for any other.
std::optional<bool> cutTestAlong(const HybridCell& record, int axis)
{
    std::vector<int> full;
    for (int i = 0; i < 4; ++i) {
        const bool first = record.vertexStatus[edges[axis][i].first];
        if (first != record.vertexStatus[edges[axis][i].second])
            return std::nullopt;
        if (first)
            full.push_back(i);
    }
    const auto facesFreeSide = [&](int side) { return record.objectAreaFractions[side ^ 1] < 1e-9; };
    switch (full.size()) {
    case 1: return std::ranges::all_of(edges[axis][full[0]].sides, facesFreeSide);
    case 2: return full[1] - full[0] != 2 && facesFreeSide(edges[axis][full[0]].sides[full[1] - full[0] == 1]);
    case 3: return true;
    default: return std::nullopt;
    }
}

void writeVector(std::ostream& out, const char* key, const Vector& vector)
{
    out << key << vector.x << "  " << vector.y << "  " << vector.z << '\n';
}

} // namespace

Point boxCorner(const Box& box, int corner)
{
    return {(corner & 1 ? box.max : box.min).x, (corner & 2 ? box.max : box.min).y, (corner & 4 ? box.max : box.min).z};
}

CFDGeometry::CutPolygon sidePolygon(const Box& box, int dir, int side)
{
    constexpr int corners[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    CFDGeometry::CutPolygon polygon;
    for (const int corner : corners[sideIndex(dir, side)])
        polygon.addPoint(boxCorner(box, corner));
    return polygon;
}

void HybridCell::writeText(std::ostream& out) const
{
    out << "Cell= " << cell << "\nOther Part Cell= " << otherPartCell << "\nSurface= " << surface
        << "\nType= " << static_cast<int>(type) << "\nIgnored= " << int{ignored} << "\nWall Distance= " << wallDistance
        << "\nEffective Wall Distance= " << effectiveWallDistance << "\nWall Area= " << wallArea << '\n';
    writeVector(out, "Wall Normal= ", wallNormal);
    writeVector(out, "Wall Point= ", wallPoint);
    out << "nTriangles= " << triangles.size() << '\n';
    for (const int triangle : triangles)
        out << triangle << '\n';
    out << "Object Area Fractions\n";
    for (const double fraction : objectAreaFractions)
        out << "  " << fraction << '\n';
    out << "Vertex Status:";
    for (const bool status : vertexStatus)
        out << "  " << int{status};
    out << '\n';
    if (cutSurface.surface)
        cutSurface.surface->writeText(out);
}

void HybridCell::readText(std::istream& in, int version, bool keepEffectiveDistance)
{
    int typeCode = 0, ignoredCode = 0;
    scan(in, "Error reading hybrid cell index!\n", word, cell);
    if (version >= sinceOtherPart)
        scan(in, "Error reading other part cell index!\n", word, word, word, otherPartCell);
    scan(in, "Error reading hybrid cell surface index!\n", word, surface);
    scan(in, "Error reading hybrid cell type index!\n", word, typeCode);
    if (version >= sinceIgnored)
        scan(in, "Error reading hybrid cell ignore status!\n", word, ignoredCode);
    type = static_cast<Type>(typeCode);
    ignored = ignoredCode == 1;
    scan(in, "Error reading hybrid cell wall distance!\n", word, word, wallDistance);
    if (version >= sinceOtherPart)
        scan(in, "Error reading hybrid cell effective wall distance!\n", word, word, word, effectiveWallDistance);
    if (version < sinceOtherPart || !keepEffectiveDistance)
        effectiveWallDistance = wallDistance;
    scan(in, "Error reading hybrid cell wall area!\n", word, word, wallArea);
    scan(in, "Error reading hybrid cell wall normal!\n", word, word, wallNormal.x, wallNormal.y, wallNormal.z);
    scan(in, "Error reading hybrid cell wall point!\n", word, word, wallPoint.x, wallPoint.y, wallPoint.z);
    triangles = scanNumbers(in, scanCount(in, "Error reading number of hybrid cell triangles!\n", word),
                            "Error reading hybrid cell triangle index!\n");
    CustomStreams::readLine(in);
    for (double& fraction : objectAreaFractions)
        scan(in, "Error reading hybrid cell object area fractions!\n", fraction);
    std::array<int, 8> s{};
    scan(in, "Error reading hybrid cell object vertex status!\n", word, word, s[0], s[1], s[2], s[3], s[4], s[5], s[6],
         s[7]);
    std::ranges::transform(s, vertexStatus.begin(), [](int code) { return code == 1; });

    // Nothing else tells whether a cut surface follows, so its heading does.
    cutSurface.surface.reset();
    const CustomStreams::StreamMark mark(in);
    if (CustomStreams::readLine(in) != CFDGeometry::MeshSurface::typeLine) {
        mark.rewind();
        return;
    }
    mark.rewind();
    cutSurface.surface.emplace().readText(in);
}

void HybridCell::writeBinary(std::ostream& out) const
{
    CustomStreams::writeBinary(out, std::array{cell, otherPartCell, surface, static_cast<int>(type), int{ignored}});
    CustomStreams::writeBinary(out, std::array{wallDistance, effectiveWallDistance, wallArea});
    CustomStreams::writeBinary(out, std::array{wallNormal, wallPoint});
    writeBinaryNumbers(out, triangles);
    CustomStreams::writeBinary(out, objectAreaFractions);
    for (const bool status : vertexStatus)
        CustomStreams::writeBinary(out, int{status});
}

void HybridCell::readBinary(std::istream& in, int version, bool keepEffectiveDistance)
{
    // A record cut short is refused, where reading on would fill the rest of the cell with what lies in memory.
    constexpr const char* cut = "Error reading hybrid cell: the file ends inside its record!\n";
    cell = binary<int>(in, cut);
    otherPartCell = version >= sinceOtherPart ? binary<int>(in, cut) : cell;
    surface = binary<int>(in, cut);
    type = binary<Type>(in, cut);
    ignored = version >= sinceIgnored && binary<int>(in, cut) == 1;
    wallDistance = binary<double>(in, cut);
    const double stored = version >= sinceOtherPart ? binary<double>(in, cut) : wallDistance;
    effectiveWallDistance = keepEffectiveDistance ? stored : wallDistance;
    wallArea = binary<double>(in, cut);
    wallNormal = binary<Vector>(in, cut);
    wallPoint = binary<Point>(in, cut);
    triangles = binaryNumbers(in, cut);
    objectAreaFractions = binary<std::array<double, 6>>(in, cut);
    for (bool& status : vertexStatus)
        status = binary<int>(in, cut) == 1;
    cutSurface = {};
}

bool CutSurface::operator==(const CutSurface& other) const
{
    if (!surface || !other.surface)
        return !surface && !other.surface;
    return surface->vertices == other.surface->vertices && surface->faces == other.surface->faces;
}

double HybridCell::planeDistance(const TriangularMeshSurface& object, const Box& box, int corner) const
{
    double least = 1e20;
    for (const CFDGeometry::Triangle& triangle : object.triangleGeometries(triangles))
        least = std::min(least, std::abs(dot(boxCorner(box, corner) - triangle.vertex0, triangle.unitNormal())));
    return least;
}

bool HybridCell::cutTest(const TriangularMeshSurface& object, const Box& box) const
{
    for (int axis = 0; axis < 3; ++axis)
        if (const std::optional<bool> verdict = cutTestAlong(*this, axis))
            return *verdict;
    if (const auto inside = std::ranges::count(vertexStatus, true); inside == 0 || inside == 7)
        return inside == 7;

    // The diagonal that crosses the wall most steeply must have an end in the object, or at its surface.
    int steepest = -1;
    double largest = 0;
    for (int corner = 0; corner < 4; ++corner)
        if (const double slope =
                std::abs(dot(wallNormal, normalized(boxCorner(box, 7 - corner) - boxCorner(box, corner))));
            slope > largest) {
            largest = slope;
            steepest = corner;
        }
    if (steepest < 0 || vertexStatus[steepest] || vertexStatus[7 - steepest])
        return true;
    const double near = 0.01 * std::min({box.width(0), box.width(1), box.width(2)});
    return planeDistance(object, box, steepest) <= near || planeDistance(object, box, 7 - steepest) <= near;
}

} // namespace Ventrix
