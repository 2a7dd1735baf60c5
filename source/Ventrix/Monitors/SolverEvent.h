#pragma once

#include <string_view>

namespace Ventrix {

/// What the solve loop tells the solver exchange. User libraries see the values.
enum class SolverEvent {
    Unknown = 0,
    Initialize = 1,
    Continue = 2,
    Cancelled = 3,
    Error = 4,
    Finished = 5,
    IterationStart = 10,
    IterationEnd = 11,
    ControllerUpdate = 12,
    TimeStepStart = 20,
    TimeStepEnd = 21,
    CFDGenerationStart = 101,
    CFDGenerationEnd = 102,
    SolverExchangeGenerationPassive = 200,
    SolverExchangeGeneration = 201
};

/// The name in the exchange log.
std::string_view solverEventName(SolverEvent event);

} // namespace Ventrix
