#pragma once

/// Properties of moist air. Temperatures are in °C, pressures in Pa and densities in kg/m3; `humidity` is the specific
/// humidity, kg of vapour per kg of moist air. The pressure is that of dry air of the given density at the dry bulb.
namespace Psychrometry {

inline constexpr double zeroCelsius = 273.15;               ///< K
inline constexpr double gasConstant = 8.31441;              ///< J/(mol K)
inline constexpr double molarMassOfAir = 0.0289645;         ///< kg/mol
inline constexpr double molarMassRatio = 0.621978629011376; ///< water to dry air
inline constexpr double specificHeatOfAir = 1006;           ///< J/(kg K)
inline constexpr double specificHeatOfVapour = 1805;        ///< J/(kg K)
inline constexpr double specificHeatOfWater = 4186;         ///< J/(kg K)
inline constexpr double latentHeat = 2501000;               ///< J/kg, at 0 °C

/// Over liquid water, also below 0 °C.
double saturationVapourPressure(double temperature);

/// The ideal-gas pressure of dry air.
double airPressure(double temperature, double density);

/// The specific humidity of air at `pressure` whose vapour has the partial pressure `vapourPressure`.
double specificHumidity(double vapourPressure, double pressure);

/// The specific humidity of air whose relative humidity is given in %.
double humidityFromRelative(double relativeHumidity, double dryBulb, double density);

/// The specific humidity of air that is saturated at `temperature`, under the pressure of air at `dryBulb`.
double saturationHumidity(double temperature, double dryBulb, double density);

/// The specific humidity of air with that wet bulb.
double specificHumidityFromWetBulb(double dryBulb, double wetBulb, double density);

/// In %, of air at `temperature` and `pressure`.
double relativeHumidity(double humidity, double temperature, double pressure);

/// The water that must leave to bring the air down to saturation, kg per kg of the air before; 0 below saturation.
double condensableMoisture(double humidity, double dryBulb, double density);

/// kg of vapour per kg of dry air.
double humidityRatio(double humidity);

/// J per kg of dry air, of air with that humidity ratio.
double enthalpy(double temperature, double ratio);
double temperatureOfEnthalpy(double enthalpy, double ratio);

/// The rise of the specific humidity of saturated air per kelvin, at constant density.
double saturationSlope(double temperature, double density);

// The searches below take the humidity as 0 to 1 and the dry bulb as -100 to 100 °C, and are good to 0.001 K.

double dewPointTemperature(double humidity, double dryBulb, double density);
double wetBulbTemperature(double humidity, double dryBulb, double density);

/// The temperature that the air reaches when brought to `relativeHumidity` (%) at constant enthalpy.
double humidifiedAirTemperature(double humidity, double dryBulb, double density, double relativeHumidity);

/// The water that adiabatic saturation adds, kg per kg of moist air.
double adiabaticSaturationUptake(double humidity, double dryBulb, double density);

} // namespace Psychrometry
