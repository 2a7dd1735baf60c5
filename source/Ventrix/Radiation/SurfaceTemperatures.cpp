#include "Ventrix/Radiation/SurfaceTemperatures.h"

#include "Ventrix/Variables/EnvironmentBoundary.h"

#include <cmath>
#include <stdexcept>

namespace Ventrix {

double radiationSurfaceTemperature(const SurfaceBalance& surface, double start)
{
    return radiatingSurfaceTemperature(surface.radiation.emission, surface.conductance,
                                       surface.supply + surface.radiation.absorbed, start);
}

WallTemperature radiationWallTemperature(const SurfaceBalance& inner, double contact, const SurfaceBalance& outer,
                                         double start)
{
    constexpr double perfectContact = 1e10, tolerance = 0.001;
    constexpr int maximumSteps = 100;
    if (contact >= perfectContact) {
        const SurfaceBalance both{inner.radiation + outer.radiation, inner.conductance + outer.conductance,
                                  inner.supply + outer.supply};
        const double temperature = radiationSurfaceTemperature(both, start);
        return {temperature, both.slope(temperature)};
    }

    double u = start, v = start, slope = 0;
    for (int step = 0; step < maximumSteps; ++step) {
        const double passing = contact * (u - v), outerGain = outer.gain(v) + passing;
        const double outerSlope = outer.slope(v) + contact;
        slope = inner.slope(u) + contact * outer.slope(v) / outerSlope;
        const double du = (inner.gain(u) - passing + contact * outerGain / outerSlope) / slope;
        const double dv = (outerGain + contact * du) / outerSlope;
        u += du;
        v += dv;
        if (!(u > 0 && v > 0 && std::isfinite(u)))
            throw std::runtime_error(invalidSurfaceTemperature);
        if (std::abs(du) < tolerance * u && std::abs(dv) < tolerance * v)
            break;
    }
    return {u, slope};
}

} // namespace Ventrix
