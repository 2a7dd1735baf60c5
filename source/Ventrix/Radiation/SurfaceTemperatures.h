#pragma once

#include "Ventrix/Regions/RadiantExchange.h"

// Heat balances of radiating surfaces, solved by Newton steps. Temperatures are in K, and all else is per area in W.
// They throw `std::runtime_error` when a temperature falls to 0 K.
namespace Ventrix {

/// Of a perfect contact, W/(m² K).
inline constexpr double infiniteConductance = 1e20;

/// A surface with all that it takes heat from.
struct SurfaceBalance {
    RadiantExchange radiation;
    double conductance = 0; ///< the sum of its ties
    double supply = 0;      ///< the imposed heat, plus each tie times its temperature

    void tie(double tieConductance, double temperature)
    {
        conductance += tieConductance;
        supply += tieConductance * temperature;
    }
    double gain(double temperature) const { return supply - conductance * temperature + radiation.gain(temperature); }
    double slope(double temperature) const { return conductance + radiation.slope(temperature); }
};

/// The temperature at which the surface gains nothing.
double radiationSurfaceTemperature(const SurfaceBalance& surface, double start);

struct WallTemperature {
    double inner;
    /// W/(m² K): how much more the wall loses, on both its sides, for each kelvin that the inner one warms up.
    double slope;
};

/// A wall whose two surfaces are joined by `contact`.
WallTemperature radiationWallTemperature(const SurfaceBalance& inner, double contact, const SurfaceBalance& outer,
                                         double start);

} // namespace Ventrix
