#pragma once

#include <string>
#include <string_view>

namespace EntityModel {

/// A unit of one physical quantity. Values are held in SI units, with the solver's two habits: temperatures are in
/// degrees Celsius and angles in degrees. A percentage is held as a fraction.
struct Unit {
    std::string_view quantity; ///< "length"
    std::string_view symbol;   ///< "mm"
    double factor = 1;
    double zero = 0; ///< the reading at 0 °C, for temperatures

    double toSI(double value) const { return (value - zero) * factor; }
    double fromSI(double value) const { return value / factor + zero; }
    bool isSI() const { return factor == 1 && zero == 0; }
};

/// The unit that a definition names, or null. "C" is a temperature and "K" a difference of two; the empty symbol is a
/// plain number.
const Unit* findUnit(std::string_view symbol);
/// The unit of that symbol among those that measure the same as `like`. Throws std::invalid_argument, listing them,
/// when there is none. "m³/s" and "°C" may be written for "m3/s" and "C".
const Unit& unitLike(const Unit& like, std::string_view symbol);
const Unit& siUnitOf(const Unit& unit);
/// The unit of the quantity named `quantity` (in any case, "Temperature") whose symbol `symbol` gives, as `unitLike`
/// reads it; a symbol in another case ("RPM") gives the one unit that it matches so. Null when there is none.
const Unit* findUnitOf(std::string_view quantity, std::string_view symbol);
/// The symbol as a user reads it: "°C" and "°F" for the "C" and "F" that files hold; any other as it is.
std::string_view shownSymbol(const Unit& unit);
/// The symbols of all units that measure the same, joined by ", ".
std::string symbolsLike(const Unit& like);

} // namespace EntityModel
