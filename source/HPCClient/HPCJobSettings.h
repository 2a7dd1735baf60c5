#pragma once

#include "EntityModel/TypeRef.h"
#include "HPCServices/SolveSettings.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace HPCServices {

/// A value for one attribute of a queue's settings entity: its path and its text.
struct OptionValue {
    EntityModel::AttributePath path;
    std::string value;
    bool operator==(const OptionValue&) const = default;
};

/// The settings of one solve in a queue: those of a solve, and what only some queues understand.
struct HPCJobSettings : CFDSolveJob::CFDJobSettings {
    bool copyToServer = true;
    std::optional<int> solverCoresOverride;
    bool manualSubmission = false;
    /// For the queue's own options, applied in this order.
    std::vector<OptionValue> queueOptionValues;
    /// For the options of the solve, applied in this order.
    std::vector<OptionValue> solveOptionValues;
    std::map<std::string, std::string> environmentVariables;
};

} // namespace HPCServices
