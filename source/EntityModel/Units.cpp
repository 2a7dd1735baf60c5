#include "EntityModel/Units.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <numbers>
#include <stdexcept>

namespace EntityModel {

namespace {

// All exact by definition.
constexpr double inch = 0.0254;
constexpr double foot = 0.3048;
constexpr double cubicFoot = foot * foot * foot;
constexpr double gallon = 231 * inch * inch * inch; // US
constexpr double pound = 0.45359237;
constexpr double gravity = 9.80665;
constexpr double btu = 1055.05585262; // International Table
constexpr double minute = 60;
constexpr double hour = 3600;
constexpr double fahrenheit = 5.0 / 9;

/// The first of each quantity is the one that values are held in.
constexpr Unit units[] = {
    {"number", ""},
    {"fraction", "fraction"},
    {"fraction", "%", 0.01},
    {"fraction", "ppm", 1e-6},
    {"length", "m"},
    {"length", "cm", 0.01},
    {"length", "mm", 1e-3},
    {"length", "um", 1e-6},
    {"length", "ft", foot},
    {"length", "in", inch},
    {"length", "mil", inch / 1000},
    {"length", "U", 1.75 * inch},
    {"area", "m2"},
    {"area", "cm2", 1e-4},
    {"area", "mm2", 1e-6},
    {"area", "ft2", (foot * foot)},
    {"area", "in2", (inch * inch)},
    {"volume", "m3"},
    {"volume", "l", 1e-3},
    {"volume", "ft3", cubicFoot},
    {"angle", "deg"},
    {"angle", "rad", 180 / std::numbers::pi},
    {"time", "s"},
    {"time", "ms", 1e-3},
    {"time", "min", minute},
    {"time", "h", hour},
    {"mass", "kg"},
    {"mass", "g", 1e-3},
    {"mass", "lb", pound},
    {"temperature", "C"},
    {"temperature", "K", 1, 273.15},
    {"temperature", "F", fahrenheit, 32},
    {"temperature difference", "K"},
    {"temperature difference", "C"},
    {"temperature difference", "F", fahrenheit},
    {"power", "W"},
    {"power", "mW", 1e-3},
    {"power", "kW", 1e3},
    {"power", "MW", 1e6},
    {"power", "BTU/h", btu / hour},
    {"power", "ton", 12000 * btu / hour},
    {"energy", "J"},
    {"energy", "kJ", 1e3},
    {"energy", "kWh", 1e3 * hour},
    {"speed", "m/s"},
    {"speed", "km/h", 1e3 / hour},
    {"speed", "ft/s", foot},
    {"speed", "ft/min", foot / minute},
    {"speed", "fpm", foot / minute},
    {"acceleration", "m/s2"},
    {"acceleration", "ft/s2", foot},
    {"volume flow", "m3/s"},
    {"volume flow", "m3/min", 1 / minute},
    {"volume flow", "m3/h", 1 / hour},
    {"volume flow", "l/s", 1e-3},
    {"volume flow", "l/min", 1e-3 / minute},
    {"volume flow", "cfm", cubicFoot / minute},
    {"volume flow", "gpm", gallon / minute},
    {"mass flow", "kg/s"},
    {"mass flow", "g/s", 1e-3},
    {"mass flow", "kg/h", 1 / hour},
    {"mass flow", "lb/h", pound / hour},
    {"pressure", "Pa"},
    {"pressure", "kPa", 1e3},
    {"pressure", "bar", 1e5},
    {"pressure", "atm", 101325},
    {"pressure", "psi", (pound * gravity) / (inch * inch)},
    {"pressure", "mmH2O", gravity},
    {"pressure", "inH2O", (1000 * gravity * inch)},
    {"density", "kg/m3"},
    {"density", "g/cm3", 1e3},
    {"density", "lb/ft3", pound / cubicFoot},
    {"viscosity", "Pas"},
    {"viscosity", "cP", 1e-3},
    {"specific heat", "J/kgK"},
    {"specific heat", "kJ/kgK", 1e3},
    {"specific heat", "BTU/lbF", btu / (pound * fahrenheit)},
    {"conductivity", "W/mK"},
    {"conductivity", "BTU/hftF", btu / (hour * foot * fahrenheit)},
    {"heat flux", "W/m2"},
    {"heat flux", "kW/m2", 1e3},
    {"heat flux", "W/cm2", 1e4},
    {"heat flux", "W/ft2", 1 / (foot * foot)},
    {"power density", "W/m3"},
    {"heat transfer coefficient", "W/m2K"},
    {"heat transfer coefficient", "BTU/hft2F", btu / (hour * foot * foot * fahrenheit)},
    {"thermal conductance", "W/K"},
    {"thermal conductance", "kW/K", 1e3},
    {"thermal resistance", "K/W"},
    {"thermal resistance", "C/W"},
    {"contact resistance", "m2K/W"},
    {"contact resistance", "cm2K/W", 1e-4},
    {"contact resistance", "mm2K/W", 1e-6},
    {"reciprocal length", "1/m"},
    {"reciprocal length", "1/ft", 1 / foot},
    {"expansivity", "1/K"},
    {"diffusivity", "m2/s"},
    {"rotational speed", "1/s"},
    {"rotational speed", "rpm", 1 / minute},
    {"current", "A"},
    {"current", "mA", 1e-3},
    {"current", "kA", 1e3},
    {"electrical conductivity", "S/m"},
    {"electrical conductivity", "MS/m", 1e6},
    {"contact resistivity", "ohmm2"},
    {"contact resistivity", "ohmcm2", 1e-4},
    {"contact resistivity", "ohmmm2", 1e-6},
    {"voltage", "V"},
    {"voltage", "mV", 1e-3},
    {"voltage", "kV", 1e3},
};

/// The table's spelling of "W/(m² K)", "°C" and the like.
std::string plainSymbol(std::string_view symbol)
{
    if (symbol == "°")
        return "deg";
    constexpr std::pair<std::string_view, std::string_view> spellings[] = {
        {"²", "2"}, {"³", "3"}, {"µ", "u"}, {"°", ""},  {"·", ""},     {"^", ""},
        {"(", ""},  {")", ""},  {" ", ""},  {"L", "l"}, {"CFM", "cfm"}};
    std::string plain(symbol);
    for (const auto& [from, to] : spellings)
        for (std::size_t at = 0; (at = plain.find(from, at)) != plain.npos;)
            plain.replace(at, from.size(), to);
    return plain;
}

} // namespace

const Unit* findUnit(std::string_view symbol)
{
    const Unit* found = nullptr;
    for (const Unit& unit : units)
        if (unit.symbol == symbol && (!found || &unit == &siUnitOf(unit)))
            found = &unit;
    return found;
}

const Unit& unitLike(const Unit& like, std::string_view symbol)
{
    const std::string plain = plainSymbol(symbol);
    for (const Unit& unit : units)
        if (unit.symbol == plain && unit.quantity == like.quantity)
            return unit;
    if (like.symbol.empty())
        throw std::invalid_argument(fmt::format("it is a plain number, and \"{}\" is not part of one", symbol));
    throw std::invalid_argument(
        fmt::format("\"{}\" is not a unit of {}; use {}", symbol, like.quantity, symbolsLike(like)));
}

const Unit* findUnitOf(std::string_view quantity, std::string_view symbol)
{
    const auto sameIgnoringCase = [](std::string_view a, std::string_view b) {
        return std::ranges::equal(a, b, [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        });
    };
    const std::string plain = plainSymbol(symbol);
    const Unit* exact = nullptr;
    const Unit* other = nullptr;
    int others = 0;
    for (const Unit& unit : units) {
        if (!sameIgnoringCase(unit.quantity, quantity))
            continue;
        if (unit.symbol == plain)
            exact = exact ? exact : &unit;
        else if (sameIgnoringCase(unit.symbol, plain)) {
            other = &unit;
            ++others;
        }
    }
    return exact ? exact : others == 1 ? other : nullptr;
}

const Unit& siUnitOf(const Unit& unit)
{
    return *std::ranges::find(units, unit.quantity, &Unit::quantity);
}

std::string_view shownSymbol(const Unit& unit)
{
    const bool degrees = unit.quantity == "temperature" || unit.quantity == "temperature difference";
    if (degrees && unit.symbol == "C")
        return "°C";
    if (degrees && unit.symbol == "F")
        return "°F";
    return unit.symbol;
}

std::string symbolsLike(const Unit& like)
{
    std::string symbols;
    for (const Unit& unit : units)
        if (unit.quantity == like.quantity)
            symbols.append(symbols.empty() ? "" : ", ").append(unit.symbol);
    return symbols;
}

} // namespace EntityModel
