#pragma once

#include "CFDGenerator/CollisionRules.h"

namespace CFDSolveJob {

/// The overlaps that belong in a model of a cabinet, and in one of equipment.
CFDGenerator::CollisionRules cabinetCollisionRules();
CFDGenerator::CollisionRules equipmentCollisionRules();

} // namespace CFDSolveJob
