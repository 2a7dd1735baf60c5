#pragma once

#include "CFDGenerator/CollisionRules.h"

namespace CFDGenerator {

/// The overlaps that belong in a model of a cabinet, and in one of equipment, for the solver and the editors alike.
CollisionRules cabinetCollisionRules();
CollisionRules equipmentCollisionRules();

} // namespace CFDGenerator
