#pragma once

#include "Ventrix/Analysis/ExergyLossCalculator.h"
#include "Ventrix/Analysis/InfluenceZones.h"
#include "Ventrix/Analysis/StagnantCellCntrl.h"
#include "Ventrix/Monitors/Aisle.h"

namespace Ventrix {

/// What a project keeps of the analyses of its grid and of its solved flow.
struct Analyses {
    explicit Analyses(const ExergyLossSettings& settings) : exergy(settings) {}

    ExergyLossCalculator exergy;
    InfluenceZones zones;
    StagnantCellCntrl stagnant;
    std::vector<Aisle> aisles;
};

} // namespace Ventrix
