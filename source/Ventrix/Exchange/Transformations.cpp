#include "Ventrix/Exchange/Transformations.h"

#include <cmath>

namespace SolverExchange::Transformations {
namespace {

bool brackets(float a, float b, float x)
{
    constexpr double tolerance = 1e-6;
    const auto [low, high] = std::minmax(a, b);
    return low < high && (x >= low || std::abs(x - low) < tolerance) && (x <= high || std::abs(x - high) < tolerance);
}

} // namespace

void IdentityTransformation::describe(ExchangeRecord& r)
{
    r.block(getID(), [] {});
}

void SimpleScalingTransformation::describe(ExchangeRecord& r)
{
    r.block(getID(), [&] {
        r.value("OffSet", offset);
        r.value("Scaling", scaling);
    });
}

float PowerLawTransformation::apply(float x) const
{
    return std::pow(x, power) * scaling + offset;
}

void PowerLawTransformation::describe(ExchangeRecord& r)
{
    r.block(getID(), [&] {
        r.value("OffSet", offset);
        r.value("Scaling", scaling);
        r.value("Power", power);
    });
}

float CurveTransformation::apply(float x) const
{
    if (points.empty())
        return 0;
    for (std::size_t k = 1; k < points.size(); ++k)
        if (const Point a = points[k - 1], b = points[k]; brackets(a.x, b.x, x))
            return (x - a.x) / (b.x - a.x) * (b.y - a.y) + a.y;
    return points.front().x > x ? points.front().y : points.back().y;
}

void CurveTransformation::describe(ExchangeRecord& r)
{
    const auto describePoint = [&](Point& point) {
        r.block("Point", [&] {
            r.value("x", point.x);
            r.value("y", point.y);
        });
    };
    r.block(getID(), [&] { r.list("NumberOfPoints", points, describePoint); });
}

} // namespace SolverExchange::Transformations
