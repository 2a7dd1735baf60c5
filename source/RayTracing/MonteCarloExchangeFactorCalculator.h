#pragma once

#include "RayTracing/FactorMap.h"
#include "RayTracing/RayTracerGeometry.h"

#include <functional>

namespace RayTracing {

struct RayTracerParams {
    std::uint64_t minSamplesPerTriangle = 3;
    std::uint64_t requestedSamples = 100000; ///< points, shared out by area
    std::uint64_t raysPerSample = 64;
};

/// Estimates the view factors between the surfaces of a geometry from cosine-weighted rays. The seed is fixed, so a
/// geometry always gives the same factors, and they are reciprocal. Surfaces of emissivity 0 only cast shadows.
class MonteCarloExchangeFactorCalculator {
public:
    // Optional. A step is a surface; the cancel callback is asked at every sample point.
    std::function<void(int)> stepCountCallback;
    std::function<void(int)> stepCallback;
    std::function<bool()> cancelCallback;

    /// The geometry must outlive the calculator.
    MonteCarloExchangeFactorCalculator(const RayTracerGeometry& geometry, const RayTracerParams& params)
        : geometry_(geometry), params_(params)
    {
    }

    /// False when it was cancelled; there are then no factors.
    bool run();

    /// Surfaces are named by their positions in the geometry.
    const FactorMap& exchangeFactors(int from) const { return factors_.at(from); }
    double exchangeFactor(int from, int to) const { return exchangeFactors(from)[to]; }
    std::uint64_t actualSamples() const { return actualSamples_; }

private:
    const RayTracerGeometry& geometry_;
    RayTracerParams params_;
    std::vector<FactorMap> factors_;
    std::uint64_t actualSamples_ = 0;
};

} // namespace RayTracing
