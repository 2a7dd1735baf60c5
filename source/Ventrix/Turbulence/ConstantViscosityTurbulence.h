#pragma once

#include "Ventrix/Turbulence/Turbulence.h"

namespace Ventrix {

/// Adds one turbulent viscosity to every cell.
class ConstantViscosityTurbulence : public Turbulence {
public:
    float value = 0.01f; ///< kg/(m s)

    ConstantViscosityTurbulence() : Turbulence("Constant_Viscosity") {}

    void addTurbulentDiffusion() override;
    void readSettings(std::istream& in) override;
    void writeSettings(std::ostream& out) const override;
};

} // namespace Ventrix
