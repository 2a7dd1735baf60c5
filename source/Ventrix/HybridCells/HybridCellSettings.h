#pragma once

namespace Ventrix {

class SettingsText;

/// How cells that an object's surface cuts are treated.
struct HybridCellSettings {
    bool enabled = false;
    bool binaryOutput = false; ///< follows the project's setting when that is read
    bool ignoreHybridCells = false;
    bool excludeFlowBoundaries = false;
    int splitFaceOption = 1;
    double maxOpenAreaFraction = 2;
    double maxCellExpansionRatio = 10;
    bool useHybridCellRegions = true;
    bool eliminateTinyGaps = true;
    bool adjustFlowBoundaries = false;
    bool adjustResistanceBoundaries = false;
    bool adjustFriction = false;
    bool validateCells = true;
    double minOpenAreaFraction = 1e-4;
    double cellTolerance = 5e-4;
    double wallDistanceTolerance = 0.1;
    double minWallDistanceFraction = 0.1;
    bool smoothWallDistance = false;
    bool useAverageMass = false;
    bool mergeTinyCells = false;
    double mergingCriterion = 0.05;

    void describe(const SettingsText& text);
};

} // namespace Ventrix
