#pragma once

#include <array>
#include <string_view>

/// The names by which variables are found and stored.
namespace Ventrix::VariableNames {

inline constexpr std::string_view temperature = "Temperature";
inline constexpr std::string_view radiantTemperature = "Radiant Temperature";
inline constexpr std::string_view pressure = "Pressure";
inline constexpr std::array<std::string_view, 3> velocity = {"X Velocity", "Y Velocity", "Z Velocity"};
inline constexpr std::string_view velocityMagnitude = "VelocityMagnitude";
inline constexpr std::string_view kineticEnergy = "KE";
inline constexpr std::string_view dissipation = "EP";
inline constexpr std::string_view humidity = "Humidity";
/// Stands before a concentration's name in the variables file.
inline constexpr std::string_view concentrationPrefix = "[Concentration]";

} // namespace Ventrix::VariableNames
