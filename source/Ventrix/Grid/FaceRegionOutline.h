#pragma once

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Grid/FaceGeometry.h"

namespace Ventrix {

/// A face region as the grid sees it: entry i is the face `faces[i]` of the cell `cells[i]`.
struct FaceEntries {
    std::span<const int> cells;
    std::span<const int> faces;
    const BitSet* selected = nullptr; ///< the entries that take part; null for all
    int direction = -1;               ///< the axis that all are normal to; anything but 0 to 2 when they differ
    int sign = 1;                     ///< of that normal: +1 when the faces lie on the low sides of their cells
};

/// The rectangle around the entries: in their plane when they share a direction, else in their area-weighted mean
/// plane. It has no vertices when no entry takes part, or when their areas cancel. `flowCellsOnly` leaves the entries
/// of dummy and solid cells out of a rectangle that is normal to an axis.
FaceGeometry computeFaceRegionGeometry(const ComputationalGrid& grid, const FaceEntries& entries, bool flowCellsOnly);

} // namespace Ventrix
