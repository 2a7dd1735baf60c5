#include "Ventrix/Decomposition/PartitionGeometry.h"

#include "CFDGeometry/MeshObjects/SurfaceMeshObject.h"
#include "Ventrix/Grid/ComputationalGrid.h"

namespace Ventrix {

CFDGeometry::Colour PartitionColourRamp::colourOf(int index) const
{
    constexpr double firstHue = 260, lastHue = 20, sectorWidth = 60; // degrees
    const bool onRamp = count_ > 1 && index >= 0 && index < count_;
    const double hue = onRamp ? firstHue - (firstHue - lastHue) / (count_ - 1) * index : firstHue;

    // Fully saturated and bright: in each sector one channel is full, one is off, and one rises or falls. On the ramp
    // and off it, saturation and value are 1 and no setting changes them, so the general conversion from hue,
    // saturation and value reduces to this; the hues stay below 360, so no sector past the fifth is reached.
    const auto sector = static_cast<int>(hue / sectorWidth);
    const double falling = 1 - (hue / sectorWidth - sector), rising = 1 - falling;
    const double sectors[][3] = {{1, rising, 0}, {falling, 1, 0}, {0, 1, rising}, {0, falling, 1}, {rising, 0, 1}};
    const auto byte = [](double level) { return static_cast<std::uint8_t>(level * 255); };
    const auto [red, green, blue] = sectors[sector];
    return {byte(1), byte(red), byte(green), byte(blue)};
}

std::unique_ptr<CFDGeometry::CompositeMeshObject>
partitionGeometry(const ComputationalGrid& grid, std::span<const std::vector<int>> partitions, const std::string& name)
{
    const auto count = static_cast<int>(partitions.size());
    auto all = std::make_unique<CFDGeometry::CompositeMeshObject>();
    all->setName(name);
    for (int part = 0; part < count; ++part) {
        QuadSurface sides = grid.extractCellSetSurface(partitions[part]);
        if (sides.quads.empty())
            continue;
        auto object = std::make_unique<CFDGeometry::SurfaceMeshObject>();
        object->setName("Prt_" + std::to_string(part));
        object->setColor(PartitionColourRamp(count).colourOf(part));
        object->surface->vertices = std::move(sides.vertices);
        for (const auto& [a, b, c, d] : sides.quads)
            object->surface->faces.insert(object->surface->faces.end(), {{a, b, c}, {a, c, d}});
        all->addObject(std::move(object));
    }
    return all;
}

void writePartitionGeometry(const ComputationalGrid& grid, std::span<const std::vector<int>> partitions,
                            const std::string& directory, const std::string& name)
{
    partitionGeometry(grid, partitions, name)->writeFile(directory + '/' + name + ".mobj");
}

} // namespace Ventrix
