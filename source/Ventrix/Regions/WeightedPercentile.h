#pragma once

#include <vector>

namespace Ventrix {

struct WeightedValue {
    float value = 0;
    float weight = 0;
};

/// The lowest value at which the weights up to and including its own reach `fraction` of their total; the highest
/// value when none does, and 0 without samples.
float weightedPercentile(std::vector<WeightedValue> samples, float fraction);

/// The weighted mean of the samples from that percentile up; the highest value when they weigh nothing.
float UpperMean(std::vector<WeightedValue> samples, float fraction);

} // namespace Ventrix
