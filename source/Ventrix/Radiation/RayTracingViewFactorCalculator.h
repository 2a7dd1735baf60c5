#pragma once

#include "Ventrix/Radiation/ViewFactorCalculator.h"

#include <cstdint>

namespace Ventrix {

/// View factors from rays between the triangles of the scene's geometry. The rays are traced on the processor by the
/// suite's own tracer, because this platform has no GPU ray-tracing library: the settings, the sampling budget and
/// the factors are those of the GPU form, and only the time differs, which the progress and the summary say.
class RayTracingViewFactorCalculator final : public ViewFactorCalculator {
public:
    explicit RayTracingViewFactorCalculator(const HeatRadiationSettings& settings) : settings_(settings) {}

    void calculate(RadiationSurfaces& surfaces, const RadiationScene& scene, RadiationProgress& progress) override;
    void writeInfo(std::ostream& out) const override;

private:
    const HeatRadiationSettings& settings_;
    std::uint64_t actualSamples_ = 0;
    std::uint64_t geometryBytes_ = 0;
};

} // namespace Ventrix
