#pragma once

#include "Ventrix/Attributes/Flow/FieldPattern.h"

namespace Ventrix {

/// An analytic round jet with a Gaussian profile, which spreads and decays along its axis.
class Jet final : public FieldPattern {
public:
    double spreadAngle = 0.2;    ///< rad
    double nozzleDiameter = 0.2; ///< m
    double speed = 1;            ///< m/s, at the centre of the nozzle

    Jet(const Point& nozzle, const Vector& axis);

    /// m, from the axis.
    double radialDistance(const Point& point) const;
    /// 1 at the centre of the nozzle, and 0 far from the jet.
    double profile(const Point& point) const;

    double scalar(const Point& point) const { return ambientValue + profile(point) * (coreValue - ambientValue); }
    double velocity(int component, const Point& point) const { return profile(point) * speed * direction[component]; }
    double scalarGradient(int axis, const Point& point) const override;
    double velocityGradient(int component, int axis, const Point& point) const;

private:
    double profileGradient(int axis, const Point& point) const;
};

} // namespace Ventrix
