#pragma once

#include "EntityModel/EntityError.h"

namespace ModelServer {

/// The faults of a model that an upload records: its parts built anew, every calculator run, then every checker with
/// the overlap rules of its kind of model. One group a checker that found something, in the checkers' order, and
/// "Geometry" last for shapes that could not be made. Empty for a model without faults. The lists of calculators and
/// checkers are made anew for each run, so nothing of an earlier one is used; runs must not overlap.
std::vector<EntityModel::EntityError> runPreUploadChecks(EntityModel::Entity& root);

} // namespace ModelServer
