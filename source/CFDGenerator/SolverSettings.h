#pragma once

#include "CFDGenerator/CaseObjects.h"

namespace Ventrix {
class Project;
}

// The settings with which a case converges. The solver's own defaults solve nothing.
namespace CFDGenerator {

/// Gives a project that has its grid and its fluid the variables, in solving order, with their first fields.
void setUpSolver(Ventrix::Project& project, const Physics& physics, const Numerics& numerics);

/// Derives the false time steps that have not been set from the speeds and the buoyancy to be expected. The regions
/// must have their sizes.
void chooseFalseTimeSteps(Ventrix::Project& project);

/// After that, for a case with solids: a stop test and steps that suit them. In a steady case, where it plays no part
/// in the answer, they get the heat capacity of the fluid.
void adaptToSolids(Ventrix::Project& project);

} // namespace CFDGenerator
