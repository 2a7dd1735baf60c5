#pragma once

#include "Ventrix/Regions/SolutionRegion.h"

#include <memory>
#include <string>

namespace Ventrix {

class ModelContext;

/// Owns the solution regions and the clusters of linked ones, with their reference pressures and temperatures.
class SolutionRegionCntrl {
public:
    /// Where a floating cluster's pressure is held.
    struct PressureReference {
        int cell = -1;   ///< -1: a boundary sets the level, or the cell is on another process
        float value = 0; ///< Pa
    };

    std::string name = "solregion";
    ModelContext* project = nullptr;
    bool enabled = true;

    // The block "Multiple Solution Regions"
    bool removePassiveRegions = true;
    bool keepHeatFluxRegions = true;
    bool useRegionSolvers = false;
    bool correctFlowOnlyRegionBoundaries = false;
    bool applyFixPressureForOutflowBoundaries = false;
    bool useMultipleReferenceTemperatures = false;
    bool storeRegionGeometry = false;
    bool writeRegionSummary = false;

    std::vector<std::unique_ptr<SolutionRegion>> solutionRegions; ///< by number
    std::vector<std::vector<int>> clusters;                       ///< the numbers of regions joined by any link
    std::vector<PressureReference> pressureData;                  ///< one for each cluster

    bool hasPassiveRegions() const;
    /// Shifts the pressure of each floating cluster back to its reference value. Collective.
    void correctFloatingPressure();
    /// With multiple reference temperatures: gives each cluster without an opening its mean temperature. Collective.
    void updateReferenceTemperatures();
};

} // namespace Ventrix
