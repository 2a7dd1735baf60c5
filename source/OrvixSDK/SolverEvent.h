#pragma once

#include <cstdint>
#include <string_view>

namespace OrvixSDK {

/// What the solver tells an event handler. A solve sends none of those above 100.
enum class SolverEvent : std::int32_t {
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

constexpr bool startsRun(SolverEvent event)
{
    return event == SolverEvent::Initialize || event == SolverEvent::Continue;
}

constexpr bool endsRun(SolverEvent event)
{
    return event == SolverEvent::Cancelled || event == SolverEvent::Error || event == SolverEvent::Finished;
}

/// The name in the exchange log.
constexpr std::string_view solverEventName(SolverEvent event)
{
    switch (event) {
    case SolverEvent::Initialize: return "Initialize";
    case SolverEvent::Continue: return "Continue";
    case SolverEvent::Cancelled: return "Cancelled";
    case SolverEvent::Error: return "Error";
    case SolverEvent::Finished: return "Finished";
    case SolverEvent::IterationStart: return "IterationStart";
    case SolverEvent::IterationEnd: return "IterationEnd";
    case SolverEvent::ControllerUpdate: return "ControllerUpdate";
    case SolverEvent::TimeStepStart: return "TimeStepStart";
    case SolverEvent::TimeStepEnd: return "TimeStepEnd";
    case SolverEvent::CFDGenerationStart: return "CFDGenerationStart";
    case SolverEvent::CFDGenerationEnd: return "CFDGenerationEnd";
    case SolverEvent::SolverExchangeGenerationPassive: return "SolverExchangeGeneration_Passive";
    case SolverEvent::SolverExchangeGeneration: return "SolverExchangeGeneration";
    default: return "Unknown";
    }
}

} // namespace OrvixSDK
