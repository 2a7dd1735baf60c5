#pragma once

#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionTypes.h"

#include <algorithm>

namespace Ventrix {

/// Σ weight · value / Σ weight, summed in double precision.
struct WeightedMean {
    double weightedSum = 0;
    double weight = 0;

    void add(double value, double valueWeight)
    {
        weightedSum += valueWeight * value;
        weight += valueWeight;
    }
    /// 0 when nothing has any weight.
    float mean() const { return weight > 0 ? static_cast<float>(weightedSum / weight) : 0.0f; }
    MonitorValue result() const { return {mean(), static_cast<float>(weight)}; }
};

/// A weighted mean with the extremes of its values.
struct WeightedRange : WeightedMean {
    float min = 1e20f;
    float max = -1e20f;

    void add(float value, double valueWeight) { add(value, valueWeight, value, value); }
    /// For the mean of a part that has extremes of its own.
    void add(float value, double valueWeight, float low, float high)
    {
        WeightedMean::add(value, valueWeight);
        min = std::min(min, low);
        max = std::max(max, high);
    }
    bool hasValues() const { return max >= min; }
    void reduceWith(Mpi::Reduction& reduction) { reduction.sum(weightedSum, weight).min(min).max(max); }
};

} // namespace Ventrix
