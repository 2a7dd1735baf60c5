#include "Ventrix/HybridCells/HybridCellSettings.h"

#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

void HybridCellSettings::describe(const SettingsText& text)
{
    if (text.heading("Hybrid Cells") || text.heading("Allow Hybrid Cells"))
        text.choice(onOff(enabled));
    if (!enabled)
        return;

    text.skipObsolete("Use Face Splitting Method");
    text.flag("Ignore Hybrid Cells", ignoreHybridCells);
    text.flag("Exclude Flow Boundaries", excludeFlowBoundaries);
    if (text.optionalValue("Split Face Generation Option=", "Error reading split face generation option!\n",
                           splitFaceOption))
        text.value("Max Open Area Fraction=", "Error reading max open area fraction!\n", maxOpenAreaFraction);
    text.optionalValue("Max Cell Expansion Ratio=", "Error reading max cell expansion ratio!\n", maxCellExpansionRatio);
    text.flag("Use Hybrid Cell Regions", useHybridCellRegions);
    text.flag("Eliminate Tiny Gaps", eliminateTinyGaps);
    text.flag("Adjust Flow Boundaries", adjustFlowBoundaries);
    text.flag("Adjust Resistance Boundaries", adjustResistanceBoundaries);
    text.flag("Adjust Friction", adjustFriction);
    text.skipObsolete("Merge Solid Cell Pressure");
    text.flag("Validate Cells", validateCells, "Validate");

    text.value("Minimum Open Area Fraction=", "Error reading open area fraction!\n", minOpenAreaFraction);
    text.value("Cell Tolerance=", "Error reading cell tolerance!\n", cellTolerance);
    text.value("Wall Distance Tolerance=", "Error reading wall distance tolerance!\n", wallDistanceTolerance);
    if (text.optionalValue("Minimum Wall Distance Fraction=", "Error reading minimum wall distance fraction!\n",
                           minWallDistanceFraction, "Min"))
        text.record().require(text.flag("Smooth Wall Distance", smoothWallDistance, "Smooth"),
                              "Error reading wall distance option!\n");
    text.flag("Use Average Mass", useAverageMass, "Use");
    text.flag("Merge Tiny Cells", mergeTinyCells, "Merge");
    if (mergeTinyCells)
        text.record().indented(6).scanned("Merging Criterion=", "Error reading merging criterion!\n", mergingCriterion);
}

} // namespace Ventrix
