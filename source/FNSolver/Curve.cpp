#include "FNSolver/Curve.h"

#include "Foundation/Maths/NearlyEqual.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace FNSolver {

namespace {

double onLine(const Curve::Point& from, const Curve::Point& to, double x)
{
    const double t = (x - from.x) / (to.x - from.x);
    return (1 - t) * from.y + t * to.y;
}

/// The curve with every step moved down by `width`, but never past the point before it.
Curve withEarlierSteps(const Curve& curve, double width)
{
    const auto& points = curve.points();
    std::vector<Curve::Point> moved;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 1 && points[i].x == points[i - 1].x) {
            const double x = std::max(points[i].x - width, moved[moved.size() - 2].x);
            moved.back() = {x, curve.evaluate(x)};
            moved.push_back({x, points[i].y});
        }
        moved.push_back(points[i]);
    }
    Curve result;
    for (const auto& [x, y] : moved)
        result.addPoint(x, y);
    return result;
}

} // namespace

Curve::Curve(std::initializer_list<Point> points)
{
    for (const auto& [x, y] : points)
        addPoint(x, y);
}

void Curve::addPoint(double x, double y)
{
    if (!empty() && points_.back().x > x)
        throw std::runtime_error("Ventrix: Invalid ordering in Curve object");
    points_.push_back({x, y});
}

double Curve::evaluate(double x, CurveEnds ends) const
{
    if (empty() || std::isnan(x))
        return 0;
    const Point& first = points_.front();
    const Point& last = points_.back();
    if (x > first.x && x < last.x) {
        const auto above = std::ranges::upper_bound(points_, x, {}, &Point::x);
        return onLine(above[-1], *above, x);
    }
    if (ends.periodic)
        return evaluate(wrapPeriodic(x, first.x, last.x));
    if (points_.size() == 1)
        return first.y;
    if (x <= first.x)
        return ends.extrapolateBelow && first.x < points_[1].x ? onLine(first, points_[1], x) : first.y;
    const Point& beforeLast = points_[points_.size() - 2];
    return ends.extrapolateAbove && beforeLast.x < last.x ? onLine(beforeLast, last, x) : last.y;
}

double wrapPeriodic(double x, double first, double last)
{
    const double period = last - first;
    if (period == 0)
        return first;
    if (x >= first && x <= last)
        return x;
    // The remainder in one step, where adding or taking away one period at a time would not end for an infinite x
    // (whose remainder is not a number, and so evaluates to nothing) and would take long for a far one.
    const double offset = std::fmod(x - first, period);
    if (x < first)
        return offset == 0 ? first : last + offset;
    return offset == 0 ? last : first + offset;
}

double CurveHysteresis::evaluate(const Curve& curve, double input)
{
    if (!(hysteresisWidth > 0))
        return curve.evaluate(input, ends);
    if (!initialised) {
        fallingCurve = withEarlierSteps(curve, hysteresisWidth);
        previousInput = currentInput = input;
        initialised = true;
    }
    if (trackInput) {
        previousInput = currentInput;
        currentInput = input;
    }
    const double rising = curve.evaluate(currentInput, ends);
    const double falling = fallingCurve.evaluate(currentInput, ends);
    if (trackInput) {
        if (Utilities::nearlyEqual(rising, falling, 1e-6))
            branch = Branch::Undecided;
        else if (branch == Branch::Undecided)
            branch = currentInput < previousInput ? Branch::Falling : Branch::Rising;
    }
    return branch == Branch::Falling ? falling : rising;
}

} // namespace FNSolver
