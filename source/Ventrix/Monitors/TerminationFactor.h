#pragma once

#include "Ventrix/Monitors/StatisticalData.h"

#include <functional>
#include <iosfwd>
#include <span>
#include <string_view>
#include <vector>

namespace Ventrix {

class AttributeLists;
class Monitor;
class Record;
class Sensor;

enum class TerminationStrategy { ResidualsOnly = 0, MonitorsOnly = 1, ResidualsAndMonitors = 2 };

/// Decides when the outer iterations have converged, by residuals, by monitors that have gone flat, or by both; and
/// when a transient run stops early because a watched temperature is too high.
class TerminationFactor {
public:
    /// Whether every residual is below its stop level times the multiplier.
    using ResidualTest = std::function<bool(float multiplier)>;

    /// Collects the sensors and monitor items that are chosen for the two tests; they must outlive this use of them.
    /// False when the strategy needed some, found none and has fallen back to residuals only.
    bool prepare(const AttributeLists& attributes, std::span<const Monitor* const> monitors);
    /// To be asked once after each outer iteration: it samples the monitors.
    bool isConverged(const ResidualTest& residualsBelow);
    /// Takes a sample of each watched value, and tests whether a line through its last samples is flat and fits.
    bool monitorsConverged();
    /// The same test of the samples taken so far.
    bool monitorsSettled() const;
    /// Whether the transient stop is on and a watched value is above its temperature.
    bool transientStopReached() const;

    std::string_view strategyName() const;
    void parseStrategy(std::string_view name);
    /// The block of the project file. Where it is absent, nothing is read.
    void read(std::istream& in);
    void write(std::ostream& out) const;

    TerminationStrategy strategy = TerminationStrategy::ResidualsOnly;
    float factor = 1.0f;                   ///< multiplies every variable's residual normaliser
    float gradientTolerance = 0.001f;      ///< largest slope, in the item's unit per outer iteration
    float minimumMeanSumOfSquares = 0.01f; ///< largest scatter about the line, relative to the mean
    float weighting = 10.0f;               ///< slack on the residuals once the monitors have converged
    std::size_t windowSize = 20;           ///< samples in a fit
    bool useReferenceValues = false;
    bool useSolidCellCorrection = false;
    bool useCellFlux = false;
    bool useTransientStop = false;
    float transientStopTemperature = 0.0f; ///< °C

private:
    struct WatchedValue {
        const float* current = nullptr;
        StatisticalData samples;
    };

    void describe(Record r);
    void readLegacy(Record r);
    bool isSettled(const StatisticalData& samples) const;

    std::vector<WatchedValue> watched_;
    std::vector<const float*> stopTemperatures_;
};

} // namespace Ventrix
