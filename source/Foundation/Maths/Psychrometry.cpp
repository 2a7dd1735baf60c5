#include "Foundation/Maths/Psychrometry.h"

#include <algorithm>
#include <cmath>

namespace Psychrometry {

namespace {

constexpr double temperatureTolerance = 0.001; // K
constexpr int maxIterations = 100;

/// Like std::clamp, but a NaN gives `low`.
double limited(double value, double low, double high)
{
    return value > low ? std::min(value, high) : low;
}

double limitedDryBulb(double temperature)
{
    return limited(temperature, -100, 100);
}

/// The specific humidity of air whose vapour pressure is `saturation` (0 to 1) of the saturated one.
double humidityAt(double temperature, double pressure, double saturation)
{
    return specificHumidity(saturation * saturationVapourPressure(temperature), pressure);
}

/// The temperature at which `humidity` is the given fraction of saturation: Newton's method on ln(humidity).
double temperatureOfSaturation(double humidity, double dryBulb, double density, double saturation)
{
    constexpr double half = 0.1; // K, of the central difference
    const double target = std::log(limited(humidity, 1e-7, 1));
    const double pressure = airPressure(dryBulb, density);

    double temperature = dryBulb;
    for (int i = 0; i <= maxIterations; ++i) {
        const double pressurePerKelvin = pressure / (temperature + zeroCelsius);
        const auto logHumidity = [&](double t) {
            return std::log(humidityAt(t, pressurePerKelvin * (t + zeroCelsius), saturation));
        };
        const double slope = (logHumidity(temperature + half) - logHumidity(temperature - half)) / (2 * half);
        const double step = (logHumidity(temperature) - target) / slope;
        temperature -= step;
        if (std::abs(step) <= temperatureTolerance)
            break;
    }
    return temperature;
}

/// The temperature between `a` and `b` at which the rising function `enthalpyAt` reaches `target`.
template <class Function>
double bisect(double a, double b, double target, Function enthalpyAt)
{
    double lower = std::min(a, b);
    double upper = std::max(a, b);
    for (int i = 0; i < maxIterations && upper - lower > temperatureTolerance; ++i) {
        const double middle = 0.5 * (lower + upper);
        (enthalpyAt(middle) > target ? upper : lower) = middle;
    }
    return 0.5 * (lower + upper);
}

} // namespace

double saturationVapourPressure(double temperature)
{
    constexpr double formulaSwitch = 122.475; // °C, where the two formulas cross
    if (temperature < formulaSwitch) {
        // Hyland and Wexler (ASHRAE Handbook of Fundamentals)
        // A solve may pass through absurd temperatures on its way; the formula has no value at absolute zero.
        constexpr double coldest = 50; // K
        const double t = std::max(temperature + zeroCelsius, coldest);
        return std::exp(1.3914993 - 5800.2206 / t - 0.048640239 * t + 4.1764768e-5 * t * t - 1.4452093e-8 * t * t * t +
                        6.5459673 * std::log(t));
    }
    return 610.78 * std::exp(17.2694 * temperature / (temperature + 238.3)); // Tetens
}

double airPressure(double temperature, double density)
{
    return density * gasConstant / molarMassOfAir * (temperature + zeroCelsius);
}

double specificHumidity(double vapourPressure, double pressure)
{
    const double ratio = molarMassRatio * vapourPressure / std::max(1.0, pressure - vapourPressure);
    return ratio / (ratio + 1);
}

double humidityFromRelative(double relativeHumidity, double dryBulb, double density)
{
    return humidityAt(dryBulb, airPressure(dryBulb, density), relativeHumidity / 100);
}

double saturationHumidity(double temperature, double dryBulb, double density)
{
    return humidityAt(temperature, airPressure(dryBulb, density), 1);
}

double specificHumidityFromWetBulb(double dryBulb, double wetBulb, double density)
{
    const double saturated = saturationHumidity(wetBulb, dryBulb, density);
    const double water = specificHeatOfWater * wetBulb;
    const double saturatedRatio = humidityRatio(saturated);
    const double ratio = (enthalpy(wetBulb, saturatedRatio) - specificHeatOfAir * dryBulb - water * saturatedRatio) /
                         (specificHeatOfVapour * dryBulb + latentHeat - water);
    return limited(ratio / (ratio + 1), 0, saturated);
}

double relativeHumidity(double humidity, double temperature, double pressure)
{
    const double ratio = humidityRatio(humidity);
    return 100 * pressure * ratio / (ratio + molarMassRatio) / saturationVapourPressure(temperature);
}

double condensableMoisture(double humidity, double dryBulb, double density)
{
    const double saturated = saturationHumidity(dryBulb, dryBulb, density);
    return humidity > saturated ? (humidity - saturated) / (1 - saturated) : 0;
}

double humidityRatio(double humidity)
{
    return humidity / (1 - humidity);
}

double enthalpy(double temperature, double ratio)
{
    return (temperature * specificHeatOfVapour + latentHeat) * ratio + temperature * specificHeatOfAir;
}

double temperatureOfEnthalpy(double enthalpy, double ratio)
{
    return (enthalpy - latentHeat * ratio) / (specificHeatOfVapour * ratio + specificHeatOfAir);
}

double saturationSlope(double temperature, double density)
{
    constexpr double half = 0.1; // K, of the central difference
    const auto saturated = [=](double t) { return humidityAt(t, airPressure(t, density), 1); };
    return (saturated(temperature + half) - saturated(temperature - half)) / (2 * half);
}

double dewPointTemperature(double humidity, double dryBulb, double density)
{
    return temperatureOfSaturation(humidity, limitedDryBulb(dryBulb), density, 1);
}

double wetBulbTemperature(double humidity, double dryBulb, double density)
{
    humidity = limited(humidity, 0, 1);
    dryBulb = limitedDryBulb(dryBulb);
    const double ratio = humidityRatio(humidity);
    const double pressure = airPressure(dryBulb, density);
    return bisect(dewPointTemperature(humidity, dryBulb, density), dryBulb, enthalpy(dryBulb, ratio), [&](double t) {
        const double saturated = humidityRatio(humidityAt(t, pressure, 1));
        return enthalpy(t, saturated) - (saturated - ratio) * specificHeatOfWater * t;
    });
}

double humidifiedAirTemperature(double humidity, double dryBulb, double density, double relativeHumidity)
{
    humidity = limited(humidity, 0, 1);
    dryBulb = limitedDryBulb(dryBulb);
    const double saturation = relativeHumidity / 100;
    const double pressure = airPressure(dryBulb, density);
    return bisect(temperatureOfSaturation(humidity, dryBulb, density, saturation), dryBulb,
                  enthalpy(dryBulb, humidityRatio(humidity)),
                  [&](double t) { return enthalpy(t, humidityRatio(humidityAt(t, pressure, saturation))); });
}

double adiabaticSaturationUptake(double humidity, double dryBulb, double density)
{
    const double wetBulb = wetBulbTemperature(humidity, dryBulb, density);
    // Rounded as the humidity field is, so that saturated air takes up nothing.
    const auto saturated = static_cast<float>(humidityAt(wetBulb, airPressure(dryBulb, density), 1));
    return saturated - humidity;
}

} // namespace Psychrometry
