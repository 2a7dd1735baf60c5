#pragma once

#include "Ventrix/Monitors/Monitor.h"
#include "Ventrix/Regions/WeightedMean.h"

namespace Ventrix {

/// Where a monitor keeps the three statistics of one temperature.
struct RangeItems {
    Monitor::Item min, max, mean;
};

inline constexpr RangeItems solidItems{Monitor::MinSolidTemperature, Monitor::MaxSolidTemperature,
                                       Monitor::MeanSolidTemperature};
inline constexpr RangeItems surfaceItems{Monitor::MinSurfaceTemperature, Monitor::MaxSurfaceTemperature,
                                         Monitor::MeanSurfaceTemperature};

inline void addRange(WeightedRange& range, const Monitor& monitor, const RangeItems& items, double weight)
{
    range.add(monitor.values[items.mean], weight, monitor.values[items.min], monitor.values[items.max]);
}

/// Leaves the monitor as it is when nothing had any weight.
inline void storeRange(const WeightedRange& range, Monitor& monitor, const RangeItems& items)
{
    if (!(range.weight > 0))
        return;
    monitor.values[items.min] = range.min;
    monitor.values[items.max] = range.max;
    monitor.values[items.mean] = range.mean();
}

} // namespace Ventrix
