#pragma once

#include "EntityModel/EntityError.h"

#include <vector>

/// Brings the derived values of an equipment model up to date on parts built afresh: the totals of power, then the
/// identifiers that repeat within their board, substrate, chassis or chamber, which get the lowest free "_<n>".
void calculateEquipment(EntityModel::Entity& root);

/// The checks that Nestrel makes before it solves an equipment model: after `calculateEquipment`, the entity checkers
/// judge with the equipment overlap rules, then come the shapes that could not be made. Groups of findings, by checker.
std::vector<EntityModel::EntityError> checkEquipment(EntityModel::Entity& root);
