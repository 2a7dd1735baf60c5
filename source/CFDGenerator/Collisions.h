#pragma once

#include "CFDGenerator/CollisionRules.h"
#include "CFDGenerator/Findings.h"
#include "CFDGenerator/Translator.h"

#include <set>

namespace CFDGenerator {

/// Reports the pairs of parts that take up the same space, as the rules judge them, in a time that follows the number
/// of parts and of their neighbours. The entities `leftOut`, which are at fault already, are not tested.
void findCollisions(const Part& model, const CollisionRules& rules, Findings& findings,
                    const std::set<const EntityModel::Entity*>& leftOut = {});

} // namespace CFDGenerator
