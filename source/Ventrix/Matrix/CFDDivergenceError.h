#pragma once

#include <stdexcept>

namespace Ventrix {

/// What the user is told when a solve diverges.
inline constexpr const char* divergenceMessage =
    "Solution Error. The software is unable to continue calculating the results. "
    "Please examine the model for high velocities, temperatures or pressures. "
    "For further advice, go to Help/User Guide/Errors/Fix a Divergent Model.";

/// The residual sums of an equation are not numbers, or beyond all reason. The solve loop ends the run as diverged.
class CFDDivergenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A solution was offered for a grid that it does not fit.
class WrongGridError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Ventrix
