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
/// Throws when there is no solution, or when its grid is of the other kind.
void initialiseFrom(const std::string& directory, CaseBuilder& builder);

/// Sets a project, whose iteration control counts from 1, to go on from the run in `store`. With `keepsStates`, its
/// controllers and heat models go on from theirs too, where those were made with the store's present attributes.
void continueRun(Ventrix::Project& project, const ProjectData::ProjectStore& store, const GenerationOptions& options,
                 bool keepsStates);

/// For a project that has been edited and goes on from the run in `store`: writes, into its own store, the states of
/// the attributes that are as they were.
void carryUnchangedStates(const Ventrix::Project& project, const ProjectData::ProjectStore& store,
                          const GenerationOptions& options);
/// Removes those that were written for an earlier edit.
void dropCarriedStates(const ProjectData::ProjectStore& store);

/// Loads the latest fields of a store with the same structure.
void takeFields(Ventrix::Project& project, const ProjectData::ProjectStore& store);

} // namespace CFDGenerator
