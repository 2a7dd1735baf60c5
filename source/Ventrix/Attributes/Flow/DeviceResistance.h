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

    /// The stack pressure between the sides, Pa. A process that holds none of the air passes no material. Collective.
    float buoyancyPressure(const Side& a, const Side& b, const Material* material) const;
    /// Relaxes the operating point towards that pressure difference. A positive difference drives a negative flow.
    void updateOperatingPoint(float pressureDifference);

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
