#pragma once

#include "EntityModel/Entity.h"

namespace CFDGenerator {

/// Linear between the points, and flat beyond them. The curve is not empty.
double valueAt(const EntityModel::Curve& curve, double x);

/// A value of an entity that may follow a curve over time.
struct Schedule {
    /// The steady value or, with a curve, its point of the greatest magnitude.
    double value = 0;
    EntityModel::Curve curve = {}; ///< over s; empty for a constant
};

/// Reads a number and its curve, or nothing when the entity gives neither. A transient solve follows the curve. A
/// steady one takes the number, or else the curve at time 0. Throws for a curve whose times fall,
/// or that goes below the range of the number.
std::optional<Schedule> readSchedule(const EntityModel::Entity& entity, EntityModel::TypeRef number,
                                     EntityModel::TypeRef curve);

inline constexpr double mostTimeSteps = 1e6;

/// s
struct TimeSteps {
    double endTime = 0;
    double step = 0;
};

/// Those of a time varying solution control. Throws when they are missing or make no sense.
TimeSteps timeStepsOf(const EntityModel::Entity& control);

} // namespace CFDGenerator
