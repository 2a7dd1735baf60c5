#pragma once

#include "Ventrix/Attributes/Float3.h"
#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// Water that a nozzle sprays into the air.
class Spray final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::Spray;

    /// The values are stored in files.
    enum class FlowRateOption { Fixed = 0, Controller = 1 };

    float massFlow = 0;     ///< kg/s
    float speed = 0;        ///< m/s
    float temperature = 15; ///< °C
    Float3 location{};
    Float3 direction{};
    FlowRateOption flowRateOption = FlowRateOption::Fixed;
    int controller = -1;
    int controllerResponse = -1; ///< a curve over the controller's output; without one the output is the factor
    int dllMultiplierIndex = -1;

    Spray() : RegionAttribute(listType, "Spray") {}
    int settingsVersion() const override { return 3; }
    bool hasState() const override { return true; }
    bool equals(const RegionAttribute& other) const override;
    int dllMultiplier() const override { return dllMultiplierIndex; }
    void setDllMultiplier(int control) override { dllMultiplierIndex = control; }

    // Both are collective.
    float controllerFlowFactor() const;
    /// The present flow over `massFlow`.
    float flowMultiplier() const { return controllerFlowFactor() * dllFactor(dllMultiplierIndex); }

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override { r.title(name); }
};

} // namespace Ventrix
