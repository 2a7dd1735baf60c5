#include "Ventrix/Regions/WeightedPercentile.h"

#include <algorithm>
#include <span>

namespace Ventrix {

namespace {

/// Sorts the samples, which are not empty, and returns those from the percentile up: at least the highest.
std::span<const WeightedValue> upperPart(std::vector<WeightedValue>& samples, float fraction)
{
    std::ranges::stable_sort(samples, {}, &WeightedValue::value);
    double total = 0;
    for (const WeightedValue& sample : samples)
        total += sample.weight;

    std::size_t first = 0;
    for (double reached = samples[0].weight; reached < fraction * total && first + 1 < samples.size();)
        reached += samples[++first].weight;
    return std::span(samples).subspan(first);
}

} // namespace

float weightedPercentile(std::vector<WeightedValue> samples, float fraction)
{
    return samples.empty() ? 0 : upperPart(samples, fraction).front().value;
}

float UpperMean(std::vector<WeightedValue> samples, float fraction)
{
    if (samples.empty())
        return 0;
    double sum = 0, weight = 0;
    for (const WeightedValue& sample : upperPart(samples, fraction)) {
        sum += static_cast<double>(sample.weight) * sample.value;
        weight += sample.weight;
    }
    return weight != 0 ? static_cast<float>(sum / weight) : samples.back().value;
}

} // namespace Ventrix
