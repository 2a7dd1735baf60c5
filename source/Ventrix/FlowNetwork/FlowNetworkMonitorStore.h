#pragma once

#include "Ventrix/FlowNetwork/NetworkHistory.h"

#include <iosfwd>
#include <optional>

namespace ProjectData {
class ProjectStore;
}

namespace Ventrix {

/// What is watched in the networks, and the readings of each iteration. The definitions are part of the settings file;
/// the readings have a file of their own.
class FlowNetworkMonitorStore {
public:
    /// By monitor index, one for each item.
    using Values = std::map<std::size_t, std::vector<double>>;

    struct MonitorDefinition {
        std::string id;
        std::string name;
        std::int32_t type = 0;
        std::vector<std::string> itemNames;
    };

    struct MonitorRow {
        std::int64_t iteration = 0;
        std::vector<double> values;
    };

    struct MonitorStepEntry {
        NetworkStep step;
        std::vector<std::vector<MonitorRow>> rows; ///< by monitor
    };

    struct PendingValues {
        NetworkStep step;
        std::int64_t iteration = 0;
        Values values;
    };

    /// The readings of an iteration that is recorded only if it turns out to be the last.
    std::optional<PendingValues> pending;

    const std::vector<MonitorDefinition>& definitions() const { return definitions_; }
    const StepList<MonitorStepEntry>& history() const { return history_; }

    void clear() { *this = {}; }
    void clearHistory();
    /// Returns its index. A known identifier changes nothing.
    std::size_t addMonitor(MonitorDefinition monitor);
    void recordValues(const NetworkStep& step, std::int64_t iteration, const Values& values);
    void recordPendingValues();
    /// One for each item of the monitor; -1e10 where there is no reading.
    std::vector<double> valuesAt(const MonitorStepEntry& entry, std::size_t monitor, std::int64_t iteration) const;

    void writeMetadata(std::ostream& stream) const;
    void readMetadata(std::istream& stream);
    /// Appends the steps that the file lacks.
    bool writeFlowNetworkMonitor(const ProjectData::ProjectStore& store) const;
    /// False without a file. A damaged step throws, and leaves those before it.
    bool readFlowNetworkMonitor(const ProjectData::ProjectStore& store);

private:
    MonitorStepEntry emptyEntry(const NetworkStep& step) const;

    std::vector<MonitorDefinition> definitions_;
    StepList<MonitorStepEntry> history_;
    mutable WrittenPart written_;
};

} // namespace Ventrix
