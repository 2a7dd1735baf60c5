#include "Ventrix/Monitors/SettlingWatch.h"

#include "Foundation/Maths/Extremes.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Monitors/Monitor.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/Region.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/RegionTypes.h"
#include "Ventrix/Variables/Variable.h"
#include "Ventrix/Variables/VariableNames.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Ventrix {
namespace {

using Utilities::Extremes;

/// What each region reports: the greatest and the mean temperature of the air that enters and leaves it, and of its
/// solid; the air that enters and leaves it, the drop across it and, of an opening of a fan, its mean pressure.
struct WatchedItem {
    Monitor::Item item;
    SettlingWatch::Kind kind;
    const char* name;
};
constexpr std::array watchedItems = {
    WatchedItem{Monitor::MaxInflowTemperature, SettlingWatch::Kind::Temperature,
                "the greatest temperature of the air that enters "},
    WatchedItem{Monitor::MaxOutflowTemperature, SettlingWatch::Kind::Temperature,
                "the greatest temperature of the air that leaves "},
    WatchedItem{Monitor::MeanInflowTemperature, SettlingWatch::Kind::Temperature,
                "the mean temperature of the air that enters "},
    WatchedItem{Monitor::MeanOutflowTemperature, SettlingWatch::Kind::Temperature,
                "the mean temperature of the air that leaves "},
    WatchedItem{Monitor::MaxSolidTemperature, SettlingWatch::Kind::Temperature, "the greatest temperature of "},
    WatchedItem{Monitor::MeanSolidTemperature, SettlingWatch::Kind::Temperature, "the mean temperature of "},
    WatchedItem{Monitor::VolumeInflow, SettlingWatch::Kind::Flow, "the flow of the air that enters "},
    WatchedItem{Monitor::VolumeOutflow, SettlingWatch::Kind::Flow, "the flow of the air that leaves "},
    WatchedItem{Monitor::PressureDrop, SettlingWatch::Kind::Pressure, "the pressure drop across "},
    WatchedItem{Monitor::MeanPressure, SettlingWatch::Kind::Pressure, "the pressure of the fan "}};

/// A monitor holds 0 for what it has not measured, as well as `Monitor::noValue`.
bool isSample(float value)
{
    return value != Monitor::noValue && value != 0;
}

/// Whether the region is a fan, or an opening of one.
bool isPartOfFan(const Region& region)
{
    for (const Region* part = &region; part; part = part->parent)
        if (part->partType == PartType::Fan)
            return true;
    return false;
}

constexpr std::size_t kindCount = 4;

std::size_t indexOf(SettlingWatch::Kind kind)
{
    return static_cast<std::size_t>(kind);
}

} // namespace

std::optional<SettlingWatch::Kind> SettlingWatch::kindOf(const Sensor& sensor)
{
    if (sensor.variableName == VariableNames::temperature)
        return Kind::Temperature;
    if (sensor.variableName == VariableNames::pressure)
        return Kind::Pressure;
    if (sensor.variableName == "Velocity") // a sensor of the speed
        return Kind::Speed;
    return std::nullopt;
}

const char* SettlingWatch::Distance::unit() const
{
    static constexpr std::array<const char*, kindCount> units = {"K", "Pa", "m/s", "m3/s"};
    return units[indexOf(kind)];
}

void SettlingWatch::observe(const RegionCntrl& regions, std::span<const Sensor* const> sensors, double largestRatio)
{
    std::vector<float> values;
    values.reserve(regions.allRegions.size() * watchedItems.size() + sensors.size());
    kinds_.clear();
    kinds_.reserve(values.capacity());
    for (const Region* region : regions.allRegions) {
        // Of the fixed flows only those of a fan report their pressure, as its rise: that of its outlet, and where it
        // stands inside the model that of its inlet too, on a curve or at a fixed flow alike.
        const FixFlow* flow = region->attribute<FixFlow>();
        const bool reportsPressure = flow && (flow->followsCurve() || isPartOfFan(*region));
        for (const WatchedItem& watched : watchedItems) {
            const bool reported = watched.item != Monitor::MeanPressure || reportsPressure;
            values.push_back(reported ? region->monitor.values[watched.item] : Monitor::noValue);
            kinds_.push_back(watched.kind);
        }
    }
    for (const Sensor* sensor : sensors) {
        values.push_back(sensor->currentValue == Sensor::noValue ? Monitor::noValue : sensor->currentValue);
        kinds_.push_back(kindOf(*sensor).value_or(Kind::Temperature));
    }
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

SettlingWatch::Progress SettlingWatch::progressOf(const Variable& temperature, const Variable* pressure,
                                                  const ComputationalGrid& grid, double terminationFactor,
                                                  bool findsValue) const
{
    if (unseenBefore_ && values_.size() <= lag)
        return {.watched = false};
    double decay = 1; // iterations in which the residuals fall by a factor e
    if (ratios_.size() > 1 && ratios_.front() > 0 && ratios_.back() > ratios_.front())
        decay = static_cast<double>(ratios_.size() - 1) / std::log(ratios_.back() / ratios_.front());
    else if (ratios_.size() > 1)
        decay = slowestDecay;

    // Each value's span over the window, so that one that swings is caught at the turn of its swing too, and over the
    // window before; and the extremes of each kind of the values, as the results report them.
    const std::size_t window = std::min<std::size_t>(lag, values_.size() - 1);
    const auto spanOf = [&](std::size_t k, std::size_t first) {
        Extremes swing;
        for (std::size_t back = first; back <= first + window && back < values_.size(); ++back)
            if (k < values_[back].size() && isSample(values_[back][k]))
                swing.add(values_[back][k]);
        return swing.range();
    };
    std::vector<double> toGo(window > 0 ? values_.front().size() : 0); // in the unit of each value
    std::array<double, kindCount> farthestOfKind{};
    std::array<Extremes, kindCount> reported;
    std::array<double, kindCount> greatest{}; // magnitude
    for (std::size_t k = 0; k < toGo.size(); ++k) {
        const std::size_t kind = indexOf(kinds_[k]);
        if (const float value = values_.front()[k]; isSample(value)) {
            reported[kind].add(value);
            greatest[kind] = std::max(greatest[kind], std::abs(static_cast<double>(value)));
        }
        const double now = spanOf(k, 0);
        if (now == 0)
            continue;
        double slowing = decay;
        if (values_.size() > 2 * window) {
            const double before = spanOf(k, window);
            slowing = std::max(decay, before > now ? window / std::log(before / now) : slowestDecay);
        }
        toGo[k] = now / window * std::min(slowing, slowestDecay);
        if (const std::optional<Swing> swing = swingOf(k); swing && swing->laterSpan <= swing->earlierSpan)
            toGo[k] = std::min(toGo[k], swing->span / 2 + std::abs(swing->trend) * slowestDecay);
        farthestOfKind[kind] = std::max(farthestOfKind[kind], toGo[k]);
    }
    {
        Mpi::Reduction reduction;
        for (std::size_t kind = 0; kind < kindCount; ++kind)
            reduction.max(farthestOfKind[kind], reported[kind].highest, greatest[kind]).min(reported[kind].lowest);
        reduction.run();
    }
    Progress progress;
    if (std::ranges::all_of(farthestOfKind, [](double d) { return d == 0; }))
        return progress;

    // The scale of each kind: the range of the temperatures, or that of the field where there is but one; the
    // greatest speed and flow; the greatest pressure, which is above the ambient one, or the range of the pressures
    // where that is wider, or that of the field where there is but one. Two sensors side by side read nearly the same
    // pressure, whose range is no measure of either.
    const auto fieldRange = [&](const Variable& field) {
        Extremes extremes;
        field.visitValues([&](auto values) {
            for (int cell = 0; cell < std::ssize(values); ++cell)
                if (!grid.isDummyCell(cell) && !grid.isHaloCell(cell))
                    extremes.add(values[cell]);
        });
        Mpi::Reduction().max(extremes.highest).min(extremes.lowest).run();
        return extremes.range();
    };
    const double widening = farthest * std::max(1.0, terminationFactor / usualFactor);
    std::array<double, kindCount> scale{};
    for (const Kind kind : {Kind::Temperature, Kind::Pressure}) {
        const std::size_t i = indexOf(kind);
        scale[i] = reported[i].range();
        if (scale[i] == 0 && farthestOfKind[i] > 0) {
            const Variable* field = kind == Kind::Temperature ? &temperature : pressure;
            scale[i] = field ? fieldRange(*field) : 0;
        }
    }
    scale[indexOf(Kind::Pressure)] = std::max(scale[indexOf(Kind::Pressure)], greatest[indexOf(Kind::Pressure)]);
    for (const Kind kind : {Kind::Speed, Kind::Flow})
        scale[indexOf(kind)] = greatest[indexOf(kind)];
    std::array<double, kindCount> allowed{};
    for (std::size_t i = 0; i < kindCount; ++i)
        allowed[i] = std::max(scale[i], 0.0) * widening;

    // The temperatures in K; of the others, the one that lies farthest by its share of what its kind allows.
    const auto share = [&](std::size_t k) {
        const double allowedOfKind = allowed[indexOf(kinds_[k])];
        return toGo[k] == 0 ? 0.0 : allowedOfKind > 0 ? toGo[k] / allowedOfKind : HUGE_VAL;
    };
    double farthestShare = 0;
    int farthestFlowValue = -1, farthestTemperature = -1;
    for (std::size_t k = 0; k < toGo.size(); ++k) {
        if (kinds_[k] == Kind::Temperature) {
            if (toGo[k] > 0 && toGo[k] == farthestOfKind[indexOf(Kind::Temperature)] && farthestTemperature < 0)
                farthestTemperature = static_cast<int>(k);
        } else if (const double s = share(k); s > farthestShare) {
            farthestShare = s;
            farthestFlowValue = static_cast<int>(k);
        }
    }
    const double localShare = farthestShare;
    Mpi::Reduction().max(farthestShare).run();
    progress.temperatures = {.toGo = farthestOfKind[indexOf(Kind::Temperature)],
                             .allowed = allowed[indexOf(Kind::Temperature)]};
    if (farthestShare > 0) {
        // The rank that holds the farthest tells which value it is, and of what kind
        double which = localShare == farthestShare ? farthestFlowValue : -1;
        Mpi::Reduction().max(which).run();
        double kind = -1, flowToGo = 0;
        if (localShare == farthestShare && farthestFlowValue >= 0) {
            kind = static_cast<double>(indexOf(kinds_[static_cast<std::size_t>(farthestFlowValue)]));
            flowToGo = toGo[static_cast<std::size_t>(farthestFlowValue)];
        }
        Mpi::Reduction().max(kind, flowToGo).run();
        progress.flow.kind = static_cast<Kind>(static_cast<int>(kind));
        progress.flow.toGo = flowToGo;
        progress.flow.allowed = allowed[static_cast<std::size_t>(kind)];
        if (findsValue)
            progress.flow.value = static_cast<int>(which);
    }
    if (findsValue && progress.temperatures.toGo > 0) {
        double which = farthestTemperature;
        Mpi::Reduction().max(which).run();
        progress.temperatures.value = static_cast<int>(which);
    }
    return progress;
}

std::string SettlingWatch::nameOf(int value, const RegionCntrl& regions, std::span<const Sensor* const> sensors)
{
    if (value < 0)
        return {};
    const std::size_t k = static_cast<std::size_t>(value), perRegion = watchedItems.size();
    if (k < regions.allRegions.size() * perRegion)
        return watchedItems[k % perRegion].name + regions.allRegions[k / perRegion]->name;
    if (const std::size_t sensor = k - regions.allRegions.size() * perRegion; sensor < sensors.size()) {
        const std::optional<Kind> kind = kindOf(*sensors[sensor]);
        const char* what = kind == Kind::Pressure ? "the pressure of " : kind == Kind::Speed ? "the speed of " : "";
        return what + std::string("the sensor ") + sensors[sensor]->name;
    }
    return {};
}

} // namespace Ventrix
