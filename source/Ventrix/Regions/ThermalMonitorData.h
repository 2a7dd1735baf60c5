#pragma once

#include <set>
#include <span>

namespace Ventrix {

class FaceRegion;
class ModelContext;
class SolutionMatrix;

/// Heat that other models release in the cells. Each array is empty while its model is off.
struct OtherCellHeat {
    std::span<const float> sunlight;  ///< W
    std::span<const float> jouleHeat; ///< W/m³
};

/// Fills the monitors with the heat that crosses each blocking face region, in each direction, and with the heat that
/// is released in each solid. Where a plate, a network's node or an environment lies on a face, its heat flow counts
/// in place of the conduction between the cells. It reads the regions' `faceValues`. Collective.
void updateThermalMonitorData(const SolutionMatrix& matrix, const OtherCellHeat& other = {});

/// The regions whose `faceValues` count the heat into their own cells. All others count that towards a face's low cell.
/// Collective.
std::set<const FaceRegion*> regionsCountingIntoOwnCell(ModelContext& model);

} // namespace Ventrix
