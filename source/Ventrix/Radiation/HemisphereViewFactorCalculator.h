#pragma once

#include "Ventrix/Radiation/ViewFactorCalculator.h"

namespace Ventrix {

/// View factors as the mean, by area, of the views from the pieces of a surface.
///
/// At the Simplified level the factors are kept by region. They are the shares seen, never scaled to sum to 1.
class HemisphereViewFactorCalculator final : public ViewFactorCalculator {
public:
    explicit HemisphereViewFactorCalculator(const HeatRadiationSettings& settings) : settings_(settings) {}

    void calculate(RadiationSurfaces& surfaces, const RadiationScene& scene, RadiationProgress& progress) override;

private:
    const HeatRadiationSettings& settings_;
};

} // namespace Ventrix
