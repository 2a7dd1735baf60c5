#include "Ventrix/Export/PolyhedralMesh.h"

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Grid/PointNumbering.h"
#include "Ventrix/Regions/RegionCntrl.h"

namespace Ventrix {
namespace {

/// One for each face of the grid; without an owner where it has no cell of the mesh.
std::vector<PolyhedralMesh::Face> describeFaces(const ComputationalGrid& grid, std::span<const int> cellNumbers,
                                                std::vector<Point>& points)
{
    PointNumbering numbering(points, grid.cellCount());
    const auto numberOf = [&](double x, double y, double z) { return numbering.numberOf({x, y, z}); };
    const auto cellNumber = [&](int cell) { return cell < 0 ? -1 : cellNumbers[cell]; };

    std::vector<PolyhedralMesh::Face> faces(grid.faceCount());
    for (int number = 0; number < grid.faceCount(); ++number) {
        const FaceCells cells = grid.faceCells(number);
        if (cells.low < 0 && cells.high < 0)
            continue;
        const auto [bounds, axis] = grid.faceBox(number);
        const auto [p, q] = bounds;
        PolyhedralMesh::Face& face = faces[number];
        if (axis == 0)
            face.corners = {numberOf(p.x, p.y, p.z), numberOf(p.x, p.y, q.z), numberOf(q.x, q.y, q.z),
                            numberOf(q.x, q.y, p.z)};
        else
            face.corners = {numberOf(p.x, p.y, p.z), numberOf(q.x, p.y, p.z), numberOf(q.x, q.y, q.z),
                            numberOf(p.x, q.y, q.z)};
        const int low = cellNumber(cells.low), high = cellNumber(cells.high);
        face.owner = low >= 0 ? low : high;
        face.neighbour = low >= 0 ? high : -1;
        // Which way the corners turn follows from the axis and from the side the owner is on, in place of a test of
        // the corners against the owner's centre: the two agree for every face of a box, but the test, made with the
        // corners in single precision, can come out either way for a thin cell far from the origin.
        const bool turnsAboutAxis = axis == 2; // the others turn about the opposite direction
        face.facesOwner = turnsAboutAxis == (low < 0);
    }
    return faces;
}

std::optional<OpenFoamPatch::Type> patchTypeOf(const FaceRegion& region)
{
    if (region.has(RegionAttributeType::FixFlow))
        return OpenFoamPatch::Type::Inlet;
    if (region.has(RegionAttributeType::FixPressure))
        return OpenFoamPatch::Type::Outlet;
    return region.has(RegionAttributeType::Friction) ? std::optional(OpenFoamPatch::Type::Wall) : std::nullopt;
}

} // namespace

PolyhedralMesh::PolyhedralMesh(const ComputationalGrid& grid, const RegionCntrl& regions)
{
    std::vector<int> cellNumbers(grid.cellCount(), -1);
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (!grid.isDummyCell(cell))
            cellNumbers[cell] = cellCount++;

    // A face that is placed loses its owner here: listed twice, it would leave its cell open.
    std::vector<Face> unplaced = describeFaces(grid, cellNumbers, points);
    const auto place = [&](Face& face) {
        if (face.owner >= 0)
            faces.push_back(face);
        face.owner = -1;
    };
    const auto addPatch = [&](const std::string& name, OpenFoamPatch::Type type, const auto& placeFaces) {
        const int start = static_cast<int>(faces.size());
        placeFaces();
        if (const int count = static_cast<int>(faces.size()) - start; count > 0)
            patches.push_back({name, type, count, start});
    };

    for (Face& face : unplaced)
        if (face.neighbour >= 0)
            place(face);
    for (const FaceRegion* region : regions.faceRegions)
        if (const auto type = patchTypeOf(*region))
            addPatch(region->name, *type, [&] {
                for (int i = 0; i < region->size(); ++i)
                    if (cellNumbers[region->cells[i]] >= 0)
                        place(unplaced[region->faces[i]]);
            });
    addPatch("SymBndry", OpenFoamPatch::Type::Symmetry, [&] { std::ranges::for_each(unplaced, place); });
}

} // namespace Ventrix
