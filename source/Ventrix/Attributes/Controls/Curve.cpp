#include "Ventrix/Attributes/Controls/Curve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Ventrix {
namespace {

constexpr const char* orderingError = "Ventrix: Invalid ordering in Curve object";
constexpr std::size_t maxPointCount = 1'000'000'000;

/// The line through two points, at x.
float interpolate(const CurvePoint& a, const CurvePoint& b, float x)
{
    const float u = (x - a.x) / (b.x - a.x);
    return (1.0f - u) * a.y + u * b.y;
}

float slopeBetween(const CurvePoint& a, const CurvePoint& b)
{
    return b.x > a.x ? (b.y - a.y) / (b.x - a.x) : 0.0f;
}

/// Shifts x by whole periods until it first lies in [low, high]. The remainder is taken at once and in double, where
/// periods taken off one at a time would not end for an x far outside the curve, and in float would not move it.
float wrapIntoRange(double x, double low, double high)
{
    const double period = high - low;
    if (period == 0.0)
        return static_cast<float>(low);
    if (x > high) {
        const double excess = std::fmod(x - high, period);
        return static_cast<float>(excess == 0.0 ? high : low + excess);
    }
    const double shortfall = std::fmod(low - x, period);
    return static_cast<float>(shortfall == 0.0 ? low : high - shortfall);
}

} // namespace

Curve::Curve(std::initializer_list<CurvePoint> points)
{
    for (const CurvePoint& point : points)
        append(point.x, point.y);
}

bool Curve::sameAbscissas(const Curve& other) const
{
    return std::ranges::equal(points_, other.points_, {}, &CurvePoint::x, &CurvePoint::x);
}

std::ptrdiff_t Curve::lastPointAtOrBelow(float x) const
{
    return std::ranges::upper_bound(points_, x, {}, &CurvePoint::x) - points_.begin() - 1;
}

float Curve::evaluate(float x, CurveEnds ends) const
{
    // An x that is not a number gives 0, where the search for its points would compare it with nothing and wrapping
    // would never bring it into range.
    if (empty() || std::isnan(x))
        return 0.0f;
    if (ends.wrap && (x < front().x || x > back().x))
        return evaluate(wrapIntoRange(x, front().x, back().x));

    const std::size_t n = size();
    if (x <= front().x) {
        const bool extend = ends.extrapolateLow && n >= 2 && points_[1].x > front().x;
        return extend ? interpolate(front(), points_[1], x) : front().y;
    }
    if (x >= back().x) {
        const bool extend = ends.extrapolateHigh && n >= 2 && back().x > points_[n - 2].x;
        return extend ? interpolate(points_[n - 2], back(), x) : back().y;
    }
    const auto i = lastPointAtOrBelow(x);
    return interpolate(points_[i], points_[i + 1], x);
}

/// By the trapezoid rule, which is exact here; a <= b, and no wrapping.
double Curve::integral(float a, float b, CurveEnds ends) const
{
    double doubled = 0.0;
    CurvePoint from{a, evaluate(a, ends)};
    const auto advanceTo = [&](CurvePoint to) {
        doubled += (double(to.x) - from.x) * (double(to.y) + from.y);
        from = to;
    };
    // Points that lie exactly at a count too: the curve may begin with a vertical step there.
    auto point = std::ranges::lower_bound(points_, a, {}, &CurvePoint::x);
    for (; point != points_.end() && point->x <= b; ++point)
        advanceTo(*point);
    advanceTo({b, evaluate(b, ends)});
    return doubled / 2.0;
}

float Curve::average(float a, float b, CurveEnds ends) const
{
    if (a > b)
        std::swap(a, b);
    // A curve of one point is its constant value, whether it wraps or not: the record's 0 for a wrapped one would be
    // the average of no curve.
    if (a == b || size() <= 1)
        return evaluate(a, ends);
    const double length = double(b) - a;
    if (!ends.wrap)
        return static_cast<float>(integral(a, b, ends) / length);

    const Period first = periodOf(a);
    const Period last = periodOf(b);
    if (first.number == last.number)
        return average(first.x, last.x);
    const double wholePeriods = last.number - first.number - 1.0;
    const double total = integral(first.x, back().x, {}) + integral(front().x, last.x, {}) +
                         wholePeriods * integral(front().x, back().x, {});
    return static_cast<float>(total / length);
}

float Curve::inverse(float y) const
{
    if (empty())
        return 0.0f;
    for (std::size_t i = 1; i < size(); ++i) {
        const CurvePoint& a = points_[i - 1];
        const CurvePoint& b = points_[i];
        if (a.y <= y && y < b.y)
            return interpolate({a.y, a.x}, {b.y, b.x}, y);
    }
    const CurvePoint& lowest = *std::ranges::min_element(points_, {}, &CurvePoint::y);
    if (y <= lowest.y)
        return lowest.x;
    const CurvePoint& highest = *std::ranges::max_element(points_, {}, &CurvePoint::y);
    return y >= highest.y ? highest.x : 0.0f;
}

float Curve::slope(float x) const
{
    if (size() < 2 || std::isnan(x))
        return 0.0f;
    const auto lastSegment = static_cast<std::ptrdiff_t>(size()) - 2;
    const auto i = x <= front().x ? 0 : std::min(lastPointAtOrBelow(x), lastSegment);
    return slopeBetween(points_[i], points_[i + 1]);
}

Curve::Period Curve::periodOf(float x) const
{
    const double period = empty() ? 0.0 : double(back().x) - front().x;
    if (!(period > 0.0))
        return {0.0, x};
    const double number = std::floor((double(x) - front().x) / period);
    return {number, static_cast<float>(x - number * period)};
}

void Curve::append(float x, float y)
{
    if (!empty() && back().x > x)
        throw std::runtime_error(orderingError);
    points_.push_back({x, y});
}

void Curve::add(const Curve& other, float factor)
{
    if (empty() || other.empty())
        return;
    std::vector<CurvePoint> sum;
    sum.reserve(size() + other.size());
    for (std::size_t i = 0, j = 0; i < size() || j < other.size();) {
        const bool takeMine = i < size() && (j == other.size() || !(other[j].x < points_[i].x));
        const bool takeTheirs = j < other.size() && (i == size() || !(points_[i].x < other[j].x));
        const float x = takeMine ? points_[i].x : other[j].x;
        const float mine = takeMine ? points_[i++].y : evaluate(x);
        const float theirs = takeTheirs ? other[j++].y : other.evaluate(x);
        sum.push_back({x, mine + factor * theirs});
    }
    points_ = std::move(sum);
    removeDuplicatePoints();
}

Curve Curve::scaled(float xFactor, float yFactor) const
{
    Curve result;
    result.points_.reserve(size());
    for (const CurvePoint& point : points_)
        result.append(point.x * xFactor, point.y * yFactor);
    return result;
}

void Curve::removeDuplicatePoints()
{
    points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
}

void Curve::describe(Record r)
{
    constexpr const char* countError = "Error reading Curve number of values";
    std::size_t count = size();
    r.scanned("", countError, count);
    r.require(count <= maxPointCount, countError);
    r.items(points_, count, [&](CurvePoint& point) { r.keyed("", "Curve Values", point.x, point.y); });

    // An abscissa that is not a number is refused with the ordering error too: it compares with nothing, so it would
    // pass the test of order and leave every search and average over its neighbours undefined.
    const bool hasNaN = std::ranges::any_of(points_, [](const CurvePoint& point) { return std::isnan(point.x); });
    r.require(!hasNaN && std::ranges::is_sorted(points_, {}, &CurvePoint::x), orderingError);
}

} // namespace Ventrix
