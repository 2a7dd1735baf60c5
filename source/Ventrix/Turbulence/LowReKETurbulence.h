#pragma once

#include "Ventrix/Turbulence/KETurbulence.h"
#include "Ventrix/Turbulence/WallLawTable.h"

namespace Ventrix {

/// The factors by which a low-Reynolds model damps the viscosity, and the production and destruction of epsilon.
struct Damping {
    float fMu;
    float f1;
    float f2;
};

/// `type` 0 is Lam and Bremhorst's; any but 0 and 1 is Chang, Hsieh and Chen's. The Reynolds numbers are
/// k² / (nu epsilon) and sqrt(k) y / nu.
Damping lowReynoldsDamping(int type, float turbulenceReynolds, float wallReynolds);

/// The k-epsilon model for grids that resolve the viscous layer: it damps the turbulence towards the walls.
class LowReKETurbulence final : public KETurbulence {
public:
    LowReKETurbulence();

    bool needsWallDistance() const override { return true; }
    void calculateWallFunctions() override;
    void updateTurbulentViscosity(bool initial) override;

private:
    void addKineticEnergySources() override;
    void addDissipationSources() override;
    /// Gives a function of the fields and a cell.
    auto dampingOfCells();

    WallLawTable wallLaw_;
};

} // namespace Ventrix
