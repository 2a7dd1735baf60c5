#pragma once

#include "EntityModel/Checker.h"

namespace CFDGenerator {

/// What brings the derived values of a model up to date, such as its totals of power, in the order to run them.
std::vector<std::unique_ptr<EntityModel::Calculator>> makeCalculators();

} // namespace CFDGenerator
