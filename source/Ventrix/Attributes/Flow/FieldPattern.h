#pragma once

#include "Ventrix/Attributes/Float3.h"
#include "Ventrix/Attributes/Record.h"

namespace Ventrix {

/// A direction field that shapes an inflow, and the base of the analytic fields. An axis is 0, 1 or 2.
class FieldPattern {
public:
    /// The values are stored in files.
    enum class Type { Uniform = 0, FixedDirection = 1, Swirl = 2 };

    Type patternType = Type::Uniform;
    Point position{};          ///< a point on the axis
    Vector direction{1, 0, 0}; ///< of the flow, or of the axis of the swirl
    double swirlAngle = 0;     ///< degrees
    double axialAngle = 0;     ///< degrees
    double scaleFactor = 1;

    // Of an analytic scalar field
    double coreValue = 25;
    double ambientValue = 20;
    double stepFactor = 0.001; ///< sets the step of its differences

    virtual ~FieldPattern() = default;
    virtual double scalarGradient(int /*axis*/, const Point& /*point*/) const { return 0; }

    /// The pattern's component at a point; `uniformValue` is that of a uniform pattern before scaling.
    double componentValue(double uniformValue, int axis, const Point& point) const;
    double directionComponent(int axis) const { return direction[axis] * scaleFactor; }
    /// Outwards from the axis, turned by the swirl angle, tilted by the axial angle, and falling off as 1/r.
    double swirlComponent(int axis, const Point& point) const;
    /// The magnitude of that component of the radial unit vector of a swirl; 1 for other patterns.
    double radialComponent(int axis, const Point& point) const;

    /// The pattern's lines in the record of a fixed flow.
    void describe(Record r);
};

} // namespace Ventrix
