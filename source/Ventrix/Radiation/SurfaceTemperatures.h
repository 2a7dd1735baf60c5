#pragma once

#include "Ventrix/Regions/RadiantExchange.h"

#include <array>

// Heat balances of radiating surfaces, solved by Newton steps. Temperatures are in K, and all else is per area in W.
// They throw `std::runtime_error` when a temperature falls to 0 K or the steps have no solution.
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

/// A wall whose two surfaces are joined by `contact`, from `start` on both. Newton steps on both at once, until each
/// changes by less than 0.001 of itself, or after 100 steps; a perfect contact makes them one temperature, after 10 steps
/// at most.
WallTemperature radiationWallTemperature(const SurfaceBalance& inner, double contact, const SurfaceBalance& outer,
                                         double start);

/// One side of a thin wall: its surface, tied to the cell before it only, and how it is tied to the middle of the wall.
struct ThinWallSide {
    SurfaceBalance surface;
    double core = 0; ///< from the surface to the middle; `infiniteConductance` when nothing lies between them
};

struct ThinWallTemperatures {
    double core;
    std::array<double, 2> surfaces;
    /// W/(m² K): how much less each side gives its cell for each kelvin that the cell warms up.
    std::array<double, 2> slopes;
};

/// A thin wall whose middle is tied to `core` (its heat capacity to its previous temperature) and takes its imposed
/// heat, from the surface temperatures `start`. Newton steps on both surfaces at once, until each changes by less
/// than `tolerance` of itself, or after 100 steps; when both sides touch the middle, all three are one temperature,
/// after 10 steps at most.
ThinWallTemperatures thinWallTemperatures(double tolerance, const SurfaceBalance& core,
                                          const std::array<ThinWallSide, 2>& sides, std::array<double, 2> start);

} // namespace Ventrix
