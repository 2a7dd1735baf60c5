#pragma once

#include "Foundation/Progress/Progress.h"

#include <map>
#include <optional>
#include <vector>

namespace CFDProgress {

/// The kind of solve that an iteration record reports. The values are stored in progress files.
enum class AdditionalCFDProgressType : std::uint8_t {
    FlowSolution = 0,
    ElectricPotential = 1,
    FlowPotential = 2,
    FlowNetwork = 3,
    FlowNetworkPlotted = 4
};

/// Stands for a residual or monitor value that was infinite or not a number.
inline constexpr double invalidValue = -1e10;

/// What the values of an iteration record are. It changes rarely.
struct AdditionalCFDProgressHeader {
    struct MonitorInfo {
        /// An attribute's `partType` is this plus its type code.
        static constexpr std::int32_t firstAttributePartType = 10000;

        std::string name;      ///< of the region or attribute
        std::int32_t item = 0; ///< the region's variable slot, or the attribute's result item
        std::int32_t partType = 0;
        std::string variableName; ///< attributes only

        bool operator==(const MonitorInfo&) const = default;
    };

    bool transient = false;
    AdditionalCFDProgressType progressType = AdditionalCFDProgressType::FlowSolution;
    std::vector<std::string> variableNames;
    std::vector<MonitorInfo> monitorInfos;

    bool empty() const { return variableNames.empty() && monitorInfos.empty(); }
    bool operator==(const AdditionalCFDProgressHeader&) const = default;
};

/// Where in the run an iteration lies.
struct AdditionalCFDProgressTimingsData {
    struct TransientStep {
        double time = 0; ///< simulated, s
        bool newTimeStep = false;

        bool operator==(const TransientStep&) const = default;
    };

    std::int32_t iteration = -1;
    std::int32_t flowNetworkIteration = -1;
    std::optional<TransientStep> transientStep; ///< present exactly when the run is transient
    std::map<std::int32_t, double> timings;     ///< seconds by `SolverProfiler::Phase`

    bool operator==(const AdditionalCFDProgressTimingsData&) const = default;
};

/// The values of one iteration, in the order of the header's names. Comparing two compares only their timings data.
struct AdditionalCFDProgressData : AdditionalCFDProgressTimingsData {
    bool validMonitorData = false; ///< some monitored quantity had a recorded value
    /// Of the store's history, which a continued solve sends before it iterates; the progress log does not keep it.
    bool replayed = false;
    std::vector<double> residuals;
    std::vector<double> monitorValues;

    bool empty() const { return residuals.empty() && monitorValues.empty(); }
    void clear() { *this = {}; }
};

/// The solver's record of one outer iteration, which travels with a progress step.
class AdditionalCFDProgress final : public Tools::Progress::AdditionalProgressAbstract {
public:
    AdditionalCFDProgress() = default;
    AdditionalCFDProgress(AdditionalCFDProgressHeader header, AdditionalCFDProgressData data)
        : header_(std::move(header)), data_(std::move(data))
    {
    }

    /// The record that a step message carries, or null.
    static const AdditionalCFDProgress* of(const Tools::Progress::ProgressStepData& step)
    {
        return dynamic_cast<const AdditionalCFDProgress*>(&step.getAdditionalData());
    }

    Tools::Progress::AdditionalKind getId() const override { return Tools::Progress::AdditionalKind::CFDData; }
    std::unique_ptr<AdditionalProgressAbstract> clone() const override;

    AdditionalCFDProgressHeader& header() { return header_; }
    const AdditionalCFDProgressHeader& header() const { return header_; }
    AdditionalCFDProgressData& data() { return data_; }
    const AdditionalCFDProgressData& data() const { return data_; }

    AdditionalCFDProgressType getProgresstype() const { return header_.progressType; }
    bool isTransient() const { return header_.transient; }
    double time() const { return data_.transientStep ? data_.transientStep->time : 0; }

    /// Whether the record has values that are worth sending.
    bool isValid() const;

private:
    AdditionalCFDProgressHeader header_;
    AdditionalCFDProgressData data_;
};

} // namespace CFDProgress
