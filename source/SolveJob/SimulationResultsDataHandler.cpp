#include "SolveJob/SimulationResultsDataHandler.h"

namespace CFDTool {

namespace {

std::optional<bool>& saveCompressed()
{
    static std::optional<bool> compressed;
    return compressed;
}

} // namespace

void SimulationResultsDataHandler::setOverrideSaveCompressed(bool compressed)
{
    saveCompressed() = compressed;
}

std::optional<bool> SimulationResultsDataHandler::overrideSaveCompressed()
{
    return saveCompressed();
}

void SimulationResultsDataHandler::clearOverrideSaveCompressed()
{
    saveCompressed().reset();
}

} // namespace CFDTool
