#pragma once

#include "EntityModel/EntityError.h"

#include <vector>

/// The checks that Nestrel makes before it solves an equipment model: the entity checkers, with the equipment
/// overlap rules, on parts built afresh, then the shapes that could not be made. Groups of findings, by checker.
std::vector<EntityModel::EntityError> checkEquipment(EntityModel::Entity& root);
