#pragma once

#include "CFDGenerator/GenerationOptions.h"

namespace ProjectData {
class ProjectStore;
}
namespace Ventrix {
class Project;
}

// Where a solve starts when that is not from rest.
namespace CFDGenerator {

class CaseBuilder;

/// Gives each cell the values that the solution in that directory has at its centre. The grids need not be the same.
/// Throws when there is no solution.
void initialiseFrom(const std::string& directory, CaseBuilder& builder);

/// Sets a project, whose iteration control counts from 1, to go on from the run in `store`. With `keepsStates`, its
/// controllers and heat models go on from theirs too, where those were made with the store's present attributes.
void continueRun(Ventrix::Project& project, const ProjectData::ProjectStore& store, const GenerationOptions& options,
                 bool keepsStates);

/// Loads the latest fields of a store with the same structure.
void takeFields(Ventrix::Project& project, const ProjectData::ProjectStore& store);

} // namespace CFDGenerator
