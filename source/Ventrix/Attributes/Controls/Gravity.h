#pragma once

#include <array>
#include <iosfwd>
#include <optional>

namespace Ventrix {

/// Whether buoyancy acts, and the temperature about which it and the material properties are taken.
struct Gravity {
    bool active = false;
    bool hasAutoReferenceTemperature = false; ///< the lowest temperature of the pressure openings
    float gx = 0.0f;                          ///< m/s²
    float gy = -9.81f;
    float gz = 0.0f;
    float referenceTemperature = 20.0f; ///< °C
    bool boundaryModification = false;  ///< pressure openings are corrected for gravity
    bool transientReference = false;    ///< the automatic reference follows a curve in time; not stored

    std::array<float, 3> vector() const { return {gx, gy, gz}; }
    /// The unit vector against gravity; none while it is off or zero.
    std::optional<std::array<float, 3>> upDirection() const;

    /// The "Gravity" block of the project file.
    void read(std::istream& in);
    void write(std::ostream& out) const;
};

} // namespace Ventrix
