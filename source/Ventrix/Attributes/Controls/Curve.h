#pragma once

#include "Ventrix/Attributes/Record.h"

#include <initializer_list>
#include <span>
#include <vector>

namespace Ventrix {

struct CurvePoint {
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(const CurvePoint&) const = default;
};

/// What a curve does beyond its ends. By default it is flat there.
struct CurveEnds {
    bool extrapolateLow = false;
    bool extrapolateHigh = false;
    bool wrap = false; ///< periodic; wins over extrapolation
};

/// A piecewise-linear function of one variable. The x of its points never decrease; equal ones make a vertical step.
class Curve {
public:
    Curve() = default;
    Curve(std::initializer_list<CurvePoint> points);

    std::span<const CurvePoint> points() const { return points_; }
    std::size_t size() const { return points_.size(); }
    bool empty() const { return points_.empty(); }
    const CurvePoint& operator[](std::size_t i) const { return points_[i]; }
    const CurvePoint& front() const { return points_.front(); }
    const CurvePoint& back() const { return points_.back(); }
    bool operator==(const Curve&) const = default;
    bool sameAbscissas(const Curve& other) const;

    /// 0 for an empty curve. At a vertical step, the value after the step.
    float evaluate(float x, CurveEnds ends = {}) const;
    /// The mean over the interval between a and b.
    float average(float a, float b, CurveEnds ends = {}) const;
    /// The x at which the first rising segment reaches y; beyond the range of the values, the x of the nearest
    /// extreme; otherwise 0.
    float inverse(float y) const;
    /// dy/dx; beyond the ends, that of the end segment.
    float slope(float x) const;

    struct Period {
        double number = 0.0; ///< whole periods from the first point
        float x = 0.0f;      ///< reduced into the curve's own range
    };
    Period periodOf(float x) const;

    /// Throws when x is below the last point's.
    void append(float x, float y);
    void clear() { points_.clear(); }
    /// Adds `factor` times the other curve, with points at the x of both. Does nothing when either is empty.
    void add(const Curve& other, float factor);
    /// A copy with every x and y multiplied; throws when that upsets the order.
    [[nodiscard]] Curve scaled(float xFactor, float yFactor) const;
    void removeDuplicatePoints();

    /// A line with the number of points, then a line "x y" for each.
    void describe(Record r);
    void read(std::istream& in) { readRecord(*this, in); }
    void write(std::ostream& out) const { writeRecord(*this, out); }

private:
    std::ptrdiff_t lastPointAtOrBelow(float x) const;
    double integral(float a, float b, CurveEnds ends) const;

    std::vector<CurvePoint> points_;
};

} // namespace Ventrix
