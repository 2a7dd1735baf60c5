#pragma once

#include "CFDGenerator/Schedule.h"

namespace CFDGenerator {

/// The heat, in W, that an entity itself gives off, without that of what it holds. Nothing for one that gives none.
std::optional<Schedule> ownPower(const EntityModel::Entity& entity);

} // namespace CFDGenerator
