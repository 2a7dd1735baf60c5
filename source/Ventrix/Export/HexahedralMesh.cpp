#include "Ventrix/Export/HexahedralMesh.h"

#include "Ventrix/Grid/ComputationalGrid.h"

#include <bit>
#include <unordered_map>

namespace Ventrix {
namespace {

struct PointHash {
    std::size_t operator()(const Point& point) const noexcept
    {
        std::uint64_t hash = 0;
        for (int axis = 0; axis < 3; ++axis) {
            hash = (hash ^ std::bit_cast<std::uint64_t>(point[axis] + 0.0)) * 0x9E3779B97F4A7C15; // + 0.0: no -0
            hash ^= hash >> 32;
        }
        return hash;
    }
};

} // namespace

HexahedralMesh::HexahedralMesh(const ComputationalGrid& grid)
{
    // Cells take their bounds from the same node lists, so the corners that they share are exactly equal.
    std::unordered_map<Point, int, PointHash> numbers(grid.cellCount());
    const auto numberOf = [&](double x, double y, double z) {
        const auto [entry, isNew] = numbers.try_emplace({x, y, z}, static_cast<int>(points.size()));
        if (isNew)
            points.push_back(entry->first);
        return entry->second;
    };

    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        if (grid.isDummyCell(cell))
            continue;
        const auto [a, b] = grid.cellBounds(cell);
        corners.push_back({numberOf(a.x, a.y, a.z), numberOf(b.x, a.y, a.z), numberOf(b.x, b.y, a.z),
                           numberOf(a.x, b.y, a.z), numberOf(a.x, a.y, b.z), numberOf(b.x, a.y, b.z),
                           numberOf(b.x, b.y, b.z), numberOf(a.x, b.y, b.z)});
        cells.push_back(cell);
    }
}

} // namespace Ventrix
