#pragma once

#include <cstdint>
#include <string>

namespace Ventrix {

/// A finding of the modelling checks.
struct ProjectError {
    enum class Severity : std::int32_t { Warning = 0, Error = 1 };

    /// The `kind` of the failure that ended a run. What is found while a model is prepared has kind 0.
    static constexpr std::int32_t runTimeFailure = 3;

    std::int32_t kind = 0;
    std::int32_t number = 0; ///< usually the number of the region concerned
    std::string message;
    std::string details; ///< usually the path of that region
    Severity severity = Severity::Error;

    bool operator==(const ProjectError&) const = default;
};

} // namespace Ventrix
