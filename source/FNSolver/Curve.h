#pragma once

#include <vector>

namespace FNSolver {

/// What a curve does beyond its first and last points. By default it keeps their values.
struct CurveEnds {
    bool extrapolateBelow = false;
    bool extrapolateAbove = false;
    bool periodic = false;
};

/// A piecewise-linear function. Two points with one x make a step.
class Curve {
public:
    struct Point {
        double x = 0;
        double y = 0;
    };

    Curve() = default;
    Curve(std::initializer_list<Point> points);

    /// Throws std::runtime_error when x is below that of the last point.
    void addPoint(double x, double y);
    void clear() { points_.clear(); }
    bool empty() const { return points_.empty(); }
    const std::vector<Point>& points() const { return points_; }

    /// 0 for an empty curve, and for an x that is not a number.
    double evaluate(double x, CurveEnds ends = {}) const;

private:
    std::vector<Point> points_;
};

/// Maps x into the closed range by whole periods.
double wrapPeriodic(double x, double first, double last);

/// Keeps a result from chattering at the steps of a curve: while the input falls they lie `hysteresisWidth` lower.
struct CurveHysteresis {
    /// The values are stored in files.
    enum class Branch { Undecided = 0, Rising = 1, Falling = 2 };

    CurveEnds ends;
    bool initialised = false;
    Branch branch = Branch::Undecided;
    double hysteresisWidth = 0;
    double previousInput = 0;
    double currentInput = 0;
    Curve fallingCurve;
    bool trackInput = true; ///< otherwise the last input is evaluated again

    double evaluate(const Curve& curve, double input);
};

} // namespace FNSolver
