#include "Ventrix/Attributes/Flow/FlowRelaxationSettings.h"

#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/DeviceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Regions/Region.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>

namespace Ventrix {

namespace {

/// The most that the pressure is relaxed by while boundary flows answer to it.
constexpr float restrainedPressureRelaxation = 0.5f;

/// Whether the block is there.
bool describeHeader(Record r, const std::string& title)
{
    return (r.writing() || CustomStreams::peekLine(r.in()) == "  " + title) && r.title(title);
}

/// Any other line than the exact one for Yes reads as No.
void describeSwitch(Record r, const std::string& key, bool& on)
{
    if (r.reading())
        on = CustomStreams::readLine(r.in()) == "    " + key + " Yes";
    else
        r.named(key, key, yesNo(on));
}

bool hasPressureController(const AttributeContext& context)
{
    return std::ranges::any_of(context.attributes().all<Controller>(), [&](const Controller* controller) {
        const auto& members = controller->controlSensors.members;
        const Sensor* sensor = members.empty() ? nullptr : context.find<Sensor>(members.front().sensorIndex);
        return sensor && sensor->variableName == VariableNames::pressure;
    });
}

} // namespace

void FlowRelaxationSettings::describe(Record r)
{
    if (describeHeader(r, "Device Pressure Relaxation"))
        describeSwitch(r, "Adjust=", deviceAdjust);
    if (deviceAdjust) {
        describeSwitch(r, "Automatic=", deviceAutomatic);
        if (!deviceAutomatic)
            r.scanned("Linear Relaxation=", "Error reading device pressure relaxation!\n", deviceLinearRelaxation);
    }
    if (describeHeader(r, "Flow Rate Relaxation"))
        describeSwitch(r, "Adjust=", flowRateAdjust);
    if (flowRateAdjust)
        r.scanned("Linear Relaxation=", "Error reading fan flow rate relaxation!\n", flowRateLinearRelaxation);
}

void FlowRelaxationSettings::apply(const AttributeContext& context, std::span<Region* const> regions) const
{
    Variable* pressure = context.findVariable(VariableNames::pressure);
    if (!pressure)
        return;

    bool flowsFollowPressure = hasPressureController(context);
    for (const Region* region : regions) {
        if (auto* device = region->attribute<DeviceResistance>(); device && deviceAdjust) {
            device->relaxation = deviceAutomatic ? 1 : deviceLinearRelaxation;
            flowsFollowPressure |= deviceAutomatic;
        }
        if (auto* flow = region->attribute<FixFlow>()) {
            flowsFollowPressure |= flow->dMdPOption != FixFlow::DmDpOption::None;
            if (flowRateAdjust && flow->followsCurve())
                flow->relaxation = flowRateLinearRelaxation;
        }
    }
    if (deviceAdjust && flowsFollowPressure)
        pressure->outerLinearRelaxation = std::min(pressure->outerLinearRelaxation, restrainedPressureRelaxation);
}

} // namespace Ventrix
