#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

class Material;

/// The law dp = a Q + b Q² of a lumped device or a leak between the supply and the return side of an object.
class DeviceResistance final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::DeviceResistance;

    /// When the device's flow replaces the one specified for its path. The values are stored in files.
    enum class Override { Never = 0, Always = 1, WhenNoFlow = 2, WhenGreater = 3 };

    /// The mean state of the air on one side.
    struct Side {
        float temperature = 0; ///< °C
        float density = 0;     ///< kg/m³
    };

    /// What makes the fluid buoyant. Each stays 0 where its term does not apply.
    struct Buoyancy {
        float expansivity = 0;      ///< 1/K
        float referenceDensity = 0; ///< kg/m³
    };

    float viscousResistance = 0;  ///< a
    float inertialResistance = 0; ///< b
    Override overrideSpecification = Override::Never;
    bool nonReturn = false;
    float relaxation = 0.1f; ///< of the operating point
    float height = 0;        ///< of one side over the other, m; the region sets it

    // The operating point
    float currentDP = 0; ///< Pa
    float currentFlow = 0;
    bool updated = false; ///< until then, new values are taken unrelaxed

    DeviceResistance();

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 5; }

    Buoyancy buoyancyOf(const Material& fluid) const;
    /// The stack pressure between the sides, Pa.
    float buoyancyPressure(const Side& a, const Side& b, const Buoyancy& fluid) const;
    /// Relaxes the operating point towards that pressure difference. A positive difference drives a negative flow.
    void updateOperatingPoint(float pressureDifference);

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
