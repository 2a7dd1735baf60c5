#include "Ventrix/Attributes/Flow/Spray.h"

#include "Ventrix/Attributes/Controls/Controller.h"

namespace Ventrix {

bool Spray::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &Spray::massFlow, &Spray::speed, &Spray::temperature, &Spray::location,
                       &Spray::direction) &&
           RegionAttribute::equals(other);
}

void Spray::describeSettings(Record r)
{
    const auto column = [&](std::string_view heading, Float3& components, std::string_view error) {
        r.heading(heading);
        for (float& component : components)
            r.scanned("", error, component);
    };
    r.name(name, "Error reading spray object name!\n");
    r.scanned("MassFlow=", "Error reading spray flow rate!\n", massFlow);
    r.scanned("Speed=", "Error reading spray flow speed!\n", speed);
    r.scanned("Temperature=", "Error reading spray temperature!\n", temperature);
    column("Location", location, "Error reading spray location!\n");
    column("Direction", direction, "Error reading spray direction!\n");
    r.since(2).scanned("FlowRateOption=", "Error reading spray flow rate option!\n", flowRateOption);
    if (flowRateOption == FlowRateOption::Controller) {
        r.scanned("Controller=", "Error reading spray controller number!\n", controller);
        r.scanned("ControllerResponse=", "Error reading spray controller response curve number!\n", controllerResponse);
    }
    r.since(3).named("DLLSprayFlowrateMultiplier=", "DLLSprayFlowrateMultiplier", dllMultiplierIndex);
}

float Spray::controllerFlowFactor() const
{
    const auto* driver = flowRateOption == FlowRateOption::Controller ? find<Controller>(controller) : nullptr;
    if (!driver)
        return 1;
    return controllerResponse < 0 ? driver->currentOutput : curveFactor(controllerResponse, driver->currentOutput);
}

} // namespace Ventrix
