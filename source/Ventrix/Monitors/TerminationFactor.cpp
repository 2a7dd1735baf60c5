#include "Ventrix/Monitors/TerminationFactor.h"

#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Monitors/Monitor.h"
#include "Ventrix/Monitors/Sensor.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <utility>

namespace Ventrix {
namespace {

constexpr int blockVersion = 2;
constexpr const char* factorError = "Error reading termination factor\n";

void describeNormalisation(TerminationFactor& settings, Record r)
{
    r.optionalScanned("Use Reference Values=", factorError, yesNo(settings.useReferenceValues));
    r.optionalScanned("Use Solid Cell Correction=", factorError, yesNo(settings.useSolidCellCorrection));
    r.optionalScanned("Use Cell Flux=", factorError, yesNo(settings.useCellFlux));
}

/// A value that cannot be parsed reads as 0.
template <class Number>
void describeLimit(Record r, std::string_view key, Number& value)
{
    if (!r.lenient(key, value))
        value = 0;
}

} // namespace

bool TerminationFactor::prepare(const AttributeLists& attributes, std::span<const Monitor* const> monitors)
{
    watched_.clear();
    stopTemperatures_.clear();

    // Each watched value is sampled where it is kept, not from its history: a sensor's history records its one
    // value, and a monitor's the items of its values, after each outer iteration, so the samples are the same, and
    // every watched value gains one each time, so all of them fill their window together.
    for (const Sensor* sensor : attributes.all<Sensor>()) {
        if (sensor->solutionTermination && sensor->historyActive())
            watched_.push_back({&sensor->currentValue});
        if (sensor->transientTermination && sensor->variableName == "Temperature")
            stopTemperatures_.push_back(&sensor->currentValue);
    }
    for (const Monitor* monitor : monitors) {
        for (int item = 0; item < Monitor::itemCount; ++item) {
            if (monitor->history.inTermination[item])
                watched_.push_back({&monitor->values[item]});
            if (monitor->history.inTransientStop[item])
                stopTemperatures_.push_back(&monitor->values[item]);
        }
    }
    if (!watched_.empty())
        return true;
    return std::exchange(strategy, TerminationStrategy::ResidualsOnly) == TerminationStrategy::ResidualsOnly;
}

bool TerminationFactor::isConverged(const ResidualTest& residualsBelow)
{
    switch (strategy) {
    case TerminationStrategy::ResidualsOnly: return residualsBelow(1.0f);
    case TerminationStrategy::MonitorsOnly: return monitorsConverged();
    case TerminationStrategy::ResidualsAndMonitors:
        return (monitorsConverged() && residualsBelow(weighting)) || residualsBelow(1.0f);
    }
    return false;
}

bool TerminationFactor::isSettled(const StatisticalData& samples) const
{
    if (samples.size() < windowSize)
        return false;
    const LinearFit line = samples.fit();
    // Tested as "within" the limits, so a monitor that has gone to NaN never counts as settled.
    return std::abs(line.slope) <= gradientTolerance && line.normalisedDeviation() <= minimumMeanSumOfSquares;
}

bool TerminationFactor::monitorsConverged()
{
    for (auto& [current, samples] : watched_) {
        samples.add({samples.size() > 0 ? samples.newest().x + 1.0 : 0.0, *current});
        if (samples.size() > windowSize)
            samples.dropOldest();
    }
    return monitorsSettled();
}

bool TerminationFactor::monitorsSettled() const
{
    return !watched_.empty() && std::ranges::all_of(watched_, [&](const auto& w) { return isSettled(w.samples); });
}

bool TerminationFactor::transientStopReached() const
{
    return useTransientStop && std::ranges::any_of(stopTemperatures_, [&](const float* value) {
               return *value > transientStopTemperature;
           });
}

std::string_view TerminationFactor::strategyName() const
{
    switch (strategy) {
    case TerminationStrategy::MonitorsOnly: return "Monitors Only";
    case TerminationStrategy::ResidualsAndMonitors: return "Residuals and Monitors";
    default: return "Residuals Only";
    }
}

void TerminationFactor::parseStrategy(std::string_view name)
{
    strategy = name == "Residuals and Monitors" ? TerminationStrategy::ResidualsAndMonitors
               : name == "Monitors Only"        ? TerminationStrategy::MonitorsOnly
                                                : TerminationStrategy::ResidualsOnly;
}

void TerminationFactor::describe(Record r)
{
    int version = blockVersion;
    if (!r.indented(2).optionalScanned("Termination Factor Version", factorError, version)) {
        readLegacy(r);
        return;
    }
    std::string strategyText(strategyName());
    r.scanned("", factorError, restOfLine(strategyText));
    if (r.reading())
        parseStrategy(strategyText);
    r.scanned("", factorError, factor);

    if (strategy != TerminationStrategy::MonitorsOnly)
        describeNormalisation(*this, r);
    if (strategy != TerminationStrategy::ResidualsOnly) {
        describeLimit(r, "Gradient Tolerance=", gradientTolerance);
        describeLimit(r, "Minimum Mean Sum of Squares=", minimumMeanSumOfSquares);
        describeLimit(r, "Termination Factor Weighting=", weighting);
        describeLimit(r, "Number of Monitor Values=", windowSize);
        if (r.reading() && windowSize < 2)
            strategy = TerminationStrategy::ResidualsOnly;
    }
    if (r.when(version >= 2).scanned("Use Transient Stop=", factorError, yesNo(useTransientStop)) && useTransientStop)
        r.scanned("Transient Stop Temperature=", factorError, transientStopTemperature);
}

void TerminationFactor::readLegacy(Record r)
{
    if (!r.optionalScanned("Termination Factor", factorError))
        return;
    r.scanned("", factorError, factor);
    describeNormalisation(*this, r);
}

void TerminationFactor::read(std::istream& in)
{
    describe(Record(in, Record::newestVersion));
}

void TerminationFactor::write(std::ostream& out) const
{
    const_cast<TerminationFactor*>(this)->describe(Record(out)); // a writing pass changes nothing
}

} // namespace Ventrix
