#include "Ventrix/Monitors/SettlingWatch.h"

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Monitors/Monitor.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/Region.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Ventrix {
namespace {

/// The greatest and the mean temperature of the air that enters and leaves a region, and of its solid.
constexpr std::array watchedItems = {Monitor::MaxInflowTemperature,  Monitor::MaxOutflowTemperature,
                                     Monitor::MeanInflowTemperature, Monitor::MeanOutflowTemperature,
                                     Monitor::MaxSolidTemperature,   Monitor::MeanSolidTemperature};

/// A monitor holds 0 for what it has not measured, as well as `Monitor::noValue`.
bool isSample(float value)
{
    return value != Monitor::noValue && value != 0;
}

struct Extremes {
    double lowest = HUGE_VAL;
    double highest = -HUGE_VAL;

    void add(double value)
    {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    double range() const { return highest > lowest ? highest - lowest : 0; }
};

} // namespace

void SettlingWatch::observe(const RegionCntrl& regions, double largestRatio)
{
    std::vector<float> values;
    values.reserve(regions.allRegions.size() * watchedItems.size());
    for (const Region* region : regions.allRegions)
        for (const Monitor::Item item : watchedItems)
            values.push_back(region->monitor.values[item]);
    values_.push_front(std::move(values));
    if (values_.size() > lag + 1)
        values_.pop_back();
    ratios_.push_front(largestRatio);
    if (ratios_.size() > decayWindow + 1)
        ratios_.pop_back();
}

bool SettlingWatch::isSettled(const Variable& temperature, const ComputationalGrid& grid) const
{
    // Each value's span over the window, so that one that swings is caught at the turn of its swing too; and the
    // range of the values, as the results report them.
    double fastest = 0; // K an iteration
    Extremes reported;
    if (values_.size() > 1) {
        const auto span = static_cast<double>(values_.size() - 1);
        for (std::size_t k = 0; k < values_.front().size(); ++k) {
            if (isSample(values_.front()[k]))
                reported.add(values_.front()[k]);
            Extremes swing;
            for (const std::vector<float>& values : values_)
                if (k < values.size() && isSample(values[k]))
                    swing.add(values[k]);
            fastest = std::max(fastest, swing.range() / span);
        }
    }
    Mpi::Reduction().max(fastest, reported.highest).min(reported.lowest).run();
    if (fastest == 0)
        return true;

    double range = reported.range();
    if (range == 0) { // a single value: the field's range measures it
        Extremes field;
        temperature.visitValues([&](auto values) {
            for (int cell = 0; cell < std::ssize(values); ++cell)
                if (!grid.isDummyCell(cell) && !grid.isHaloCell(cell))
                    field.add(values[cell]);
        });
        Mpi::Reduction().max(field.highest).min(field.lowest).run();
        range = field.range();
    }

    double decay = slowestDecay; // iterations in which the residuals fall by a factor e
    if (ratios_.size() > 1 && ratios_.front() > 0 && ratios_.back() > ratios_.front())
        decay = std::min(slowestDecay,
                         static_cast<double>(ratios_.size() - 1) / std::log(ratios_.back() / ratios_.front()));
    return range > 0 && fastest * decay <= farthest * range;
}

} // namespace Ventrix
