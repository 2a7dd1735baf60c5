#pragma once

#include "EntityModel/Entity.h"

namespace ProjectData {
class ProjectStore;
}
namespace Ventrix {
class Project;
}

namespace CFDGenerator {

bool hasSolverExchange(const EntityModel::Entity& root);

/// For a run that continues the one in `earlier`: the same handler gets its state back. Unless the objects were edited,
/// the values that it has set stay too.
void continueSolverExchange(Ventrix::Project& project, const ProjectData::ProjectStore& earlier);

} // namespace CFDGenerator
