#pragma once

namespace Ventrix {
class ComputationalGrid;
class RegionCntrl;
} // namespace Ventrix

namespace CFDGenerator {

/// Takes from each region the cells and faces where another must act, in time proportional to their number:
/// - of two bodies the later keeps the cells, and nothing is heated inside a hollow one;
/// - walls and surfaces give way to flow boundaries and grilles;
/// - a hollow body gives no heat to the far side of a partition, such as the floor that it stands on.
/// Throws when that leaves a heat with nowhere to go. The regions' lists must be up to date.
void settleOverlaps(Ventrix::RegionCntrl& regions, const Ventrix::ComputationalGrid& grid);

} // namespace CFDGenerator
