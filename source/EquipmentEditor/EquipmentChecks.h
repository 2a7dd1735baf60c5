#pragma once

#include "EntityModel/EntityError.h"

#include <vector>

/// The checks that Nestrel makes before it solves an equipment model: on parts built afresh, the calculators bring the
/// derived values up to date, then the entity checkers judge with the equipment overlap rules, then come the shapes
/// that could not be made. Groups of findings, by checker.
std::vector<EntityModel::EntityError> checkEquipment(EntityModel::Entity& root);
