#pragma once

#include "EntityModel/EntityError.h"

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What the tasks note in the "Simulation Results" of a model's solution control.

namespace CFDSolveJob {

namespace SolveRecord {

constexpr const char* solveStatus = "Simulation Results.Solve Status";
constexpr const char* generationTime = "Simulation Results.Generation Time";
constexpr const char* solveTime = "Simulation Results.Solve Time";
constexpr const char* lastOperation = "Simulation Results.Last Operation";
constexpr const char* verificationErrors = "Simulation Results.Verification Errors";
constexpr const char* solveErrors = "Simulation Results.Solve Errors";
constexpr const char* log = "Simulation Results.Log";

/// A time of the record, in seconds to the millisecond: the clock's nanoseconds are no figure of a run.
inline double recordedSeconds(double seconds)
{
    return std::round(seconds * 1000.0) / 1000.0;
}

} // namespace SolveRecord

/// Visits the findings below the groups, each with its line: `Cabinet "A1": message`.
void forEachFinding(const std::vector<EntityModel::EntityError>& findings,
                    const std::function<void(EntityModel::Severity, const std::string& line)>& visit);

/// The lines of the critical ones, each with its line feed.
std::string criticalFindingsText(const std::vector<EntityModel::EntityError>& findings);

/// Adds a line for each finding, with its severity, to the text of an attribute.
void appendFindings(EntityModel::Attribute& text, const std::vector<EntityModel::EntityError>& findings);
void appendFindingLines(EntityModel::Attribute& text,
                        const std::vector<std::pair<EntityModel::Severity, std::string>>& findings);

} // namespace CFDSolveJob
