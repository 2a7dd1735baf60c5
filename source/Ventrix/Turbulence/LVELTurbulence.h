#pragma once

#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Turbulence/WallLawTable.h"

#include <cstdint>

namespace Ventrix {

/// An algebraic model: the law of the wall gives each cell's turbulent viscosity from its speed and its distance to
/// the nearest wall. It has no wall functions, so the cells beside the walls should lie in the viscous sublayer.
class LVELTurbulence final : public Turbulence {
public:
    WallLawTable wallLaw;

    LVELTurbulence() : Turbulence("LVEL") { wallLaw.build(); }

    bool needsWallDistance() const override { return true; }
    void beforeWallFunctions(bool initial) override;
    void addTurbulentDiffusion() override;
    void readSettings(std::istream& in) override;
    void writeSettings(std::ostream& out) const override;

private:
    std::span<float> optionalField(std::string_view fieldName) const;

    std::vector<std::int16_t> lastPoints_; ///< each cell's place in the table, which seldom changes
};

} // namespace Ventrix
