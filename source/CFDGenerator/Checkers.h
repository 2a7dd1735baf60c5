#pragma once

#include "CFDGenerator/CollisionRules.h"
#include "EntityModel/Checker.h"

namespace RoomConstructor {
class RoomGeometryBuilder;
}

namespace CFDGenerator {

/// The model checkers in the order to run them, that of overlaps first. They look up the parts in `builder`, where the
/// caller builds them before a check, and judge overlaps by what `rules` holds then. Both outlive the checkers. Only a
/// critical finding stops a solve.
std::vector<std::unique_ptr<EntityModel::Checker>> makeCheckers(const RoomConstructor::RoomGeometryBuilder& builder,
                                                                const CollisionRules& rules);

/// Which overlaps belong in a room, and which are critical.
CollisionRules roomCollisionRules();

} // namespace CFDGenerator
