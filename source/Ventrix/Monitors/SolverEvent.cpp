#include "Ventrix/Monitors/SolverEvent.h"

namespace Ventrix {

std::string_view solverEventName(SolverEvent event)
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
    case SolverEvent::Unknown: break;
    }
    return "Unknown";
}

} // namespace Ventrix
