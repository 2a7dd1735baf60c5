#include "Ventrix/Monitors/SettlingWatch.h"

#include "Foundation/Maths/Extremes.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Monitors/Monitor.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/Region.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Ventrix {
namespace {

using Utilities::Extremes;

/// The greatest and the mean temperature of the air that enters and leaves a region, and of its solid.
constexpr std::array watchedItems = {Monitor::MaxInflowTemperature,  Monitor::MaxOutflowTemperature,
                                     Monitor::MeanInflowTemperature, Monitor::MeanOutflowTemperature,
                                     Monitor::MaxSolidTemperature,   Monitor::MeanSolidTemperature};

/// A monitor holds 0 for what it has not measured, as well as `Monitor::noValue`.
bool isSample(float value)
{
    return value != Monitor::noValue && value != 0;
}

} // namespace

void SettlingWatch::observe(const RegionCntrl& regions, std::span<const Sensor* const> sensors, double largestRatio)
{
    std::vector<float> values;
    values.reserve(regions.allRegions.size() * watchedItems.size() + sensors.size());
    for (const Region* region : regions.allRegions)
        for (const Monitor::Item item : watchedItems)
            values.push_back(region->monitor.values[item]);
    for (const Sensor* sensor : sensors)
        values.push_back(sensor->currentValue == Sensor::noValue ? Monitor::noValue : sensor->currentValue);
    if (courses_.empty() || courses_.front().iterations == lag || courses_.front().counts.size() != values.size()) {
        const std::size_t n = values.size();
        courses_.push_front({0, std::vector<int>(n), std::vector<float>(n, HUGE_VALF),
                             std::vector<float>(n, -HUGE_VALF), std::vector<double>(n), std::vector<double>(n)});
        if (courses_.size() > courses + 1)
            courses_.pop_back();
    }
    Course& course = courses_.front();
    for (std::size_t k = 0; k < values.size(); ++k)
        if (const float value = values[k]; isSample(value)) {
            ++course.counts[k];
            course.lowest[k] = std::min(course.lowest[k], value);
            course.highest[k] = std::max(course.highest[k], value);
            course.sums[k] += value;
            course.moments[k] += static_cast<double>(course.iterations) * value;
        }
    ++course.iterations;
    values_.push_front(std::move(values));
    if (values_.size() > 2 * lag + 1)
        values_.pop_back();
    ratios_.push_front(largestRatio);
    if (ratios_.size() > decayWindow + 1)
        ratios_.pop_back();
}

std::optional<SettlingWatch::Swing> SettlingWatch::swingOf(std::size_t k) const
{
    if (courses_.size() <= courses)
        return std::nullopt;
    // The courses in the order of their iterations, each from its first: the oldest first.
    double iterations = 0, samples = 0, sum = 0, weighted = 0;
    Extremes later, earlier;
    for (std::size_t c = courses_.size(); c-- > 0;) {
        const Course& course = courses_[c];
        if (k >= course.counts.size() || course.counts[k] != course.iterations)
            return std::nullopt;
        Extremes& half = c <= courses / 2 ? later : earlier;
        half.add(course.lowest[k]);
        half.add(course.highest[k]);
        samples += course.iterations;
        sum += course.sums[k];
        weighted += course.moments[k] + iterations * course.sums[k];
        iterations += course.iterations;
    }
    // The least-squares slope through consecutive iterations 0 to n - 1: the sum of (i - mean i) v over that of the
    // squares of (i - mean i).
    const double meanIteration = (samples - 1) / 2;
    const double squares = samples * (samples * samples - 1) / 12;
    Extremes all = later;
    all.add(earlier.lowest);
    all.add(earlier.highest);
    return Swing{later.range(), earlier.range(), all.range(), (weighted - meanIteration * sum) / squares};
}

SettlingWatch::Progress SettlingWatch::progressOf(const Variable& temperature, const ComputationalGrid& grid,
                                                  double terminationFactor, bool findsValue) const
{
    if (unseenBefore_ && values_.size() <= lag)
        return {.watched = false};
    double decay = 1; // iterations in which the residuals fall by a factor e
    if (ratios_.size() > 1 && ratios_.front() > 0 && ratios_.back() > ratios_.front())
        decay = static_cast<double>(ratios_.size() - 1) / std::log(ratios_.back() / ratios_.front());
    else if (ratios_.size() > 1)
        decay = slowestDecay;

    // Each value's span over the window, so that one that swings is caught at the turn of its swing too, and over the
    // window before; and the range of the values, as the results report them.
    const std::size_t window = std::min<std::size_t>(lag, values_.size() - 1);
    const auto spanOf = [&](std::size_t k, std::size_t first) {
        Extremes swing;
        for (std::size_t back = first; back <= first + window && back < values_.size(); ++back)
            if (k < values_[back].size() && isSample(values_[back][k]))
                swing.add(values_[back][k]);
        return swing.range();
    };
    double farthestToGo = 0; // K
    int farthestValue = -1;
    Extremes reported;
    for (std::size_t k = 0; window > 0 && k < values_.front().size(); ++k) {
        if (isSample(values_.front()[k]))
            reported.add(values_.front()[k]);
        const double now = spanOf(k, 0);
        if (now == 0)
            continue;
        double slowing = decay;
        if (values_.size() > 2 * window) {
            const double before = spanOf(k, window);
            slowing = std::max(decay, before > now ? window / std::log(before / now) : slowestDecay);
        }
        double toGo = now / window * std::min(slowing, slowestDecay);
        if (const std::optional<Swing> swing = swingOf(k); swing && swing->laterSpan <= swing->earlierSpan)
            toGo = std::min(toGo, swing->span / 2 + std::abs(swing->trend) * slowestDecay);
        if (toGo > farthestToGo) {
            farthestToGo = toGo;
            farthestValue = static_cast<int>(k);
        }
    }
    const double local = farthestToGo;
    Mpi::Reduction().max(farthestToGo, reported.highest).min(reported.lowest).run();
    Progress progress{.toGo = farthestToGo};
    if (farthestToGo == 0)
        return progress;
    if (findsValue) { // the rank that holds the farthest tells which value it is
        double which = local == farthestToGo ? farthestValue : -1;
        Mpi::Reduction().max(which).run();
        progress.value = static_cast<int>(which);
    }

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
    progress.allowed = std::max(range, 0.0) * farthest * std::max(1.0, terminationFactor / usualFactor);
    return progress;
}

std::string SettlingWatch::nameOf(int value, const RegionCntrl& regions, std::span<const Sensor* const> sensors)
{
    static constexpr std::array<const char*, watchedItems.size()> items = {
        "the greatest temperature of the air that enters ",
        "the greatest temperature of the air that leaves ",
        "the mean temperature of the air that enters ",
        "the mean temperature of the air that leaves ",
        "the greatest temperature of ",
        "the mean temperature of "};
    if (value < 0)
        return {};
    const std::size_t k = static_cast<std::size_t>(value), perRegion = watchedItems.size();
    if (k < regions.allRegions.size() * perRegion)
        return items[k % perRegion] + regions.allRegions[k / perRegion]->name;
    if (const std::size_t sensor = k - regions.allRegions.size() * perRegion; sensor < sensors.size())
        return "the sensor " + sensors[sensor]->name;
    return {};
}

} // namespace Ventrix
