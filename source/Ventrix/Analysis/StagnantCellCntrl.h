#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Ventrix {

class ComputationalGrid;
class FaceRegion;

/// The dead ends of a structured grid: cells that air can reach through one face at most, so that none passes them.
class StagnantCellCntrl {
public:
    std::vector<std::int32_t> cells; ///< ascending

    /// A face of any of the regions counts as a way into its cell. Any other kind of grid has no such cells.
    void detectStagnantCells(const ComputationalGrid& grid, std::span<FaceRegion* const> regions);
    void writeStagnantCells(const std::string& path) const;
    /// Throws for a file that is cut, or that names a cell beyond `cellCount`.
    void readStagnantCells(const std::string& path, int cellCount);
};

} // namespace Ventrix
