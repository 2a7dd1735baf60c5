#pragma once

namespace Ventrix {

inline constexpr double stefanBoltzmann = 5.6704e-8; ///< W/(m² K⁴)

constexpr double fourthPower(double value)
{
    return value * value * value * value;
}

/// What a surface exchanges with all others, whose temperatures are taken as given. Temperatures are in K.
struct RadiantExchange {
    double emission = 0; ///< W/(m² K⁴)
    double absorbed = 0; ///< W/m²

    /// W/m², into the surface.
    double gain(double temperature) const { return absorbed - emission * fourthPower(temperature); }
    /// W/(m² K): how much less it gains for each kelvin that it warms up.
    double slope(double temperature) const { return 4 * emission * temperature * temperature * temperature; }

    RadiantExchange operator+(const RadiantExchange& other) const
    {
        return {emission + other.emission, absorbed + other.absorbed};
    }
    RadiantExchange operator*(double share) const { return {emission * share, absorbed * share}; }

    /// With black surroundings at that temperature.
    static RadiantExchange with(double surroundings, double emissivity = 1)
    {
        return {emissivity * stefanBoltzmann, emissivity * stefanBoltzmann * fourthPower(surroundings)};
    }
};

} // namespace Ventrix
