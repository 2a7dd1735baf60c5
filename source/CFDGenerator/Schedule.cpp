#include "CFDGenerator/Schedule.h"

#include "CFDGenerator/Findings.h"
#include "EntityModel/EntityFetcher.h"

#include <algorithm>
#include <cmath>

namespace CFDGenerator {

using namespace EntityModel;

double valueAt(const Curve& curve, double x)
{
    const auto next = std::ranges::upper_bound(curve, x, {}, &CurvePoint::x);
    if (next == curve.begin() || next == curve.end())
        return (next == curve.end() ? curve.back() : curve.front()).y;
    const CurvePoint& last = next[-1];
    return std::lerp(last.y, next->y, (x - last.x) / (next->x - last.x));
}

std::optional<Schedule> readSchedule(const Entity& entity, TypeRef number, TypeRef curve)
{
    const std::optional<double> steady = entity.optionalNumber(number);
    if (!entity[curve].isDefined())
        return steady ? std::optional(Schedule{*steady}) : std::nullopt;

    const Curve& points = entity.curve(curve);
    if (!std::ranges::is_sorted(points, {}, &CurvePoint::x))
        throw std::runtime_error("the times of its " + curve.getName() + " must not fall.");
    const Definition& range = entity[number].getDefinition();
    if (std::ranges::any_of(points, [&](const CurvePoint& point) { return point.y < range.minimum; }))
        throw std::runtime_error("its " + curve.getName() + " has a value that its " + number.getName() +
                                 " cannot have.");
    if (!EntityFetcher::isTransient(&entity))
        return Schedule{steady.value_or(valueAt(points, 0))};
    const double peak = std::ranges::max(points, {}, [](const CurvePoint& point) { return std::abs(point.y); }).y;
    return peak == 0 ? Schedule{0} : Schedule{peak, points};
}

TimeSteps timeStepsOf(const Entity& control)
{
    const auto end = control.optionalNumber(End_Time_t), step = control.optionalNumber(Time_Step_t);
    require(end && step, "a time varying solve needs an End Time and a Time Step.");
    require(*step <= *end, "its Time Step is longer than its End Time.");
    require(*end / *step <= mostTimeSteps, "its Time Step gives over a million steps.");
    return {*end, *step};
}

} // namespace CFDGenerator
