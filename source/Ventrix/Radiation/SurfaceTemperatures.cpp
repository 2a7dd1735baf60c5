#include "Ventrix/Radiation/SurfaceTemperatures.h"

#include "Ventrix/Variables/EnvironmentBoundary.h"

#include <cmath>
#include <stdexcept>

namespace Ventrix {

namespace {

/// Anything touching more than this is one temperature with it, W/(m² K).
constexpr double perfectContact = 1e10;

void checkTemperature(double temperature)
{
    if (!(temperature > 0 && std::isfinite(temperature)))
        throw std::runtime_error(invalidSurfaceTemperature);
}

/// Newton steps from `start`, until one changes the temperature by less than `tolerance` of it.
double balanceTemperature(const SurfaceBalance& surface, double start, double tolerance, int maximumSteps)
{
    double temperature = start;
    for (int step = 0; step < maximumSteps; ++step) {
        const double change = surface.gain(temperature) / surface.slope(temperature);
        temperature += change;
        checkTemperature(temperature);
        if (std::abs(change) < tolerance * temperature)
            break;
    }
    return temperature;
}

SurfaceBalance operator+(const SurfaceBalance& one, const SurfaceBalance& other)
{
    return {one.radiation + other.radiation, one.conductance + other.conductance, one.supply + other.supply};
}

} // namespace

double radiationSurfaceTemperature(const SurfaceBalance& surface, double start)
{
    return radiatingSurfaceTemperature(surface.radiation.emission, surface.conductance,
                                       surface.supply + surface.radiation.absorbed, start);
}

WallTemperature radiationWallTemperature(const SurfaceBalance& inner, double contact, const SurfaceBalance& outer,
                                         double start)
{
    constexpr double tolerance = 0.001;
    if (contact >= perfectContact) {
        const SurfaceBalance both = inner + outer;
        const double temperature = balanceTemperature(both, start, tolerance, 10);
        return {temperature, both.slope(temperature)};
    }

    double u = start, v = start, slope = 0;
    for (int step = 0; step < 100; ++step) {
        const double passing = contact * (u - v), outerGain = outer.gain(v) + passing;
        const double outerSlope = outer.slope(v) + contact;
        slope = inner.slope(u) + contact * outer.slope(v) / outerSlope; // the determinant over the outer slope
        if (!(slope != 0))
            throw std::runtime_error(invalidSurfaceTemperature);
        const double du = (inner.gain(u) - passing + contact * outerGain / outerSlope) / slope;
        const double dv = (outerGain + contact * du) / outerSlope;
        u += du;
        v += dv;
        checkTemperature(u);
        checkTemperature(v);
        if (std::abs(du) < tolerance * u && std::abs(dv) < tolerance * v)
            break;
    }
    return {u, slope};
}

ThinWallTemperatures thinWallTemperatures(double tolerance, const SurfaceBalance& core,
                                          const std::array<ThinWallSide, 2>& sides, std::array<double, 2> start)
{
    const auto& [first, second] = sides;
    if (first.core >= perfectContact && second.core >= perfectContact) {
        const SurfaceBalance all = core + first.surface + second.surface;
        const double temperature = balanceTemperature(all, (start[0] + start[1]) / 2, tolerance, 10);
        const double slope = all.slope(temperature);
        ThinWallTemperatures result{temperature, {temperature, temperature}, {}};
        for (int k = 0; k < 2; ++k) {
            const double film = sides[k].surface.conductance;
            result.slopes[k] = film * (slope - film) / slope;
        }
        return result;
    }

    // The middle has the temperature at which it gains nothing: (core supply + Σ tie·surface) / total. Each surface
    // gains heat = its own gain + tie·(middle − surface), and `others[k]` = total − tie of k, written out so that an
    // infinite tie does not cancel itself.
    const double total = core.conductance + first.core + second.core;
    const std::array others{core.conductance + second.core, core.conductance + first.core};
    const double coupling = first.core * second.core / total;
    std::array<double, 2> surfaces = start, beyondFilm{}; // of the slope of each surface's loss
    double determinant = 0;
    const auto linearise = [&] {
        for (int k = 0; k < 2; ++k)
            beyondFilm[k] = sides[k].surface.radiation.slope(surfaces[k]) + sides[k].core * others[k] / total;
        determinant = (sides[0].surface.conductance + beyondFilm[0]) * (sides[1].surface.conductance + beyondFilm[1]) -
                      coupling * coupling;
        if (!(determinant != 0 && std::isfinite(determinant)))
            throw std::runtime_error(invalidSurfaceTemperature);
    };
    for (int step = 0; step < 100; ++step) {
        linearise();
        std::array<double, 2> gains{};
        for (int k = 0; k < 2; ++k) {
            const double middle = core.supply + sides[1 - k].core * surfaces[1 - k] - others[k] * surfaces[k];
            gains[k] = sides[k].surface.gain(surfaces[k]) + sides[k].core * middle / total;
        }
        const std::array slopes{sides[0].surface.conductance + beyondFilm[0],
                                sides[1].surface.conductance + beyondFilm[1]};
        const std::array changes{(slopes[1] * gains[0] + coupling * gains[1]) / determinant,
                                 (slopes[0] * gains[1] + coupling * gains[0]) / determinant};
        bool settled = true;
        for (int k = 0; k < 2; ++k) {
            surfaces[k] += changes[k];
            checkTemperature(surfaces[k]);
            settled = settled && std::abs(changes[k]) < tolerance * surfaces[k];
        }
        if (settled)
            break;
    }

    linearise();
    ThinWallTemperatures result{
        (core.supply + first.core * surfaces[0] + second.core * surfaces[1]) / total, surfaces, {}};
    for (int k = 0; k < 2; ++k) {
        // A warmer cell warms its surface by film · (the inverse of the system's matrix)[k][k] for each kelvin.
        const double film = sides[k].surface.conductance, across = sides[1 - k].surface.conductance + beyondFilm[1 - k];
        result.slopes[k] = film * (beyondFilm[k] * across - coupling * coupling) / determinant;
    }
    return result;
}

} // namespace Ventrix
