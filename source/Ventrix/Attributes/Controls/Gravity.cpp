#include "Ventrix/Attributes/Controls/Gravity.h"

#include "Ventrix/Attributes/Record.h"

#include <cmath>
#include <istream>

namespace Ventrix {
namespace {

template <class... Values>
void requiredLine(Record r, std::string_view key, std::string_view error, Values&... values)
{
    r.require(r.optionalScanned(key, error, values...), error);
}

void describe(Gravity& gravity, Record r)
{
    requiredLine(r.indented(2), "Gravity", "Error reading gravity header");

    constexpr const char* activeError = "Error reading gravity active flag";
    std::string active = gravity.active ? "Yes" : "No";
    requiredLine(r, "Active=", activeError, active);
    r.require(active == "Yes" || active == "No", activeError);
    if (r.reading())
        gravity.active = active == "Yes";
    if (gravity.active) {
        requiredLine(r, "Gx=", "Error reading gravity X component", gravity.gx);
        requiredLine(r, "Gy=", "Error reading gravity Y component", gravity.gy);
        requiredLine(r, "Gz=", "Error reading gravity Z component", gravity.gz);
    }

    constexpr const char* temperatureKey = "Reference Temperature=";
    constexpr const char* temperatureError = "Error reading gravity reference temperature";
    // A reference temperature that is no number is refused, where taking it for 0 °C would set the buoyancy of the
    // whole model off without a word.
    const bool olderForm = r.reading() && r.optionalKeyed("Option= Constant-Density", "");
    if (olderForm)
        requiredLine(r, temperatureKey, temperatureError, gravity.referenceTemperature);
    else if (!r.optionalScanned(temperatureKey, temperatureError, gravity.referenceTemperature))
        r.readWholeLine(); // an option that no longer exists

    r.optionalKeyed("Has Auto Reference Temperature=", "gravity automatic reference temperature",
                    yesNo(gravity.hasAutoReferenceTemperature));
    r.optionalKeyed("Boundary Modification=", "gravity boundary modification", yesNo(gravity.boundaryModification));
}

} // namespace

std::optional<std::array<float, 3>> Gravity::upDirection() const
{
    const float magnitude = std::hypot(gx, gy, gz);
    if (!active || !(magnitude > 0.0f))
        return std::nullopt;
    return std::array{-gx / magnitude, -gy / magnitude, -gz / magnitude};
}

void Gravity::read(std::istream& in)
{
    describe(*this, Record(in >> std::ws, Record::newestVersion));
}

void Gravity::write(std::ostream& out) const
{
    Gravity copy = *this;
    describe(copy, Record(out));
}

} // namespace Ventrix
