#pragma once

#include "CFDGeometry/MeshObjects/MeshObject.h"

#include <span>
#include <string>
#include <vector>

namespace Ventrix {

class ComputationalGrid;

/// A colour for each partition: hues spread evenly from blue-violet to red-orange.
class PartitionColourRamp {
public:
    explicit PartitionColourRamp(int count) : count_(count) {}
    /// Alpha, red, green, blue.
    CFDGeometry::Colour colourOf(int index) const;

private:
    int count_;
};

/// The surfaces of the partitions, each given by its cells.
std::unique_ptr<CFDGeometry::CompositeMeshObject>
partitionGeometry(const ComputationalGrid& grid, std::span<const std::vector<int>> partitions, const std::string& name);
/// Writes them as the mesh object `name` in `directory`.
void writePartitionGeometry(const ComputationalGrid& grid, std::span<const std::vector<int>> partitions,
                            const std::string& directory, const std::string& name);

} // namespace Ventrix
