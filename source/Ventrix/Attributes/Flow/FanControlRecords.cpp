#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/Flow/FanControl.h"

#include <algorithm>
#include <numeric>

namespace Ventrix {

void FanControl::describeSettings(Record r)
{
    r.name(name, "Error reading FanControl object name!\n");
    describeRegionId(r.since(14));
    describeSpeed(r);
    describePower(r.since(9));
    r.named("RatedSpeed=", "FanControl rated speed", ratedSpeed);
    r.since(6).named("TransientMultiplier=", "FanControl transient multiplier curve number", transientMultiplierCurve);
    r.since(26).named("DLLMultiplier=", "FanControl DLL multiplier curve number", dllMultiplierCurve);
    r.since(30).named("DeltaPSensorCurve=", "FanControl deltaP sensor curve number", deltaPSensorCurve);
    describeRegionId(r.between(13, 13));
}

void FanControl::describeSpeed(Record r)
{
    r.named("Type=", "FanControl derating type", deratingType);
    if (deratingType == DeratingType::TemperatureCurve) {
        r.named("TemperatureCurve=", "FanControl temperature curve", temperatureCurve);
        r.since(5).named("TemperatureControlType=", "FanControl temperature control type", temperatureControlType);
        if (temperatureControlType == TemperatureControlType::Sensors)
            sensorGroup.describe(r, 29);
    } else if (deratingType == DeratingType::FixedSpeed) {
        r.named("FixedSpeed=", "FanControl fixed speed", fixedSpeed);
    } else if (deratingType == DeratingType::Controller) {
        r.named("Controller=", "FanControl controller number", controllerIndex);
        r.named("ControllerResponse=", "FanControl response curve number", responseCurveIndex);
    }
}

void FanControl::describePower(Record r)
{
    r.named("PowerType=", "FanControl power type", powerType);
    if (powerType == PowerType::Rated || powerType == PowerType::SpeedExponent)
        r.named("RatedPower=", "FanControl rated power", ratedPower);
    if (powerType == PowerType::SpeedExponent)
        r.named("PowerRPMExponent=", "FanControl fan power exponent", powerExponent);
    if (powerType == PowerType::Curve)
        r.named("PowerCurve=", "FanControl power curve", powerCurve);
}

void FanControl::describeState(Record record)
{
    // The previous operating point is stored, and read back as the current one, which the next update ages again.
    const Record r = record.indented(2);
    const bool stored = r.writing();
    r.title(name);
    r.scanned("FanSpeed=", "Error reading fan speed!\n", fanSpeed);
    r.scanned("DeltaP=", "Error reading fan pressure difference!\n", stored ? previousDeltaP : deltaP);
    r.since(12).scanned("TotalDeltaP=", "Error reading fan total pressure difference!\n",
                        stored ? previousTotalDeltaP : totalDeltaP);
    r.scanned("FlowRate=", "Error reading fan flow rate!\n", stored ? previousFlowRate : flowRate);
    describeOutletDistribution(r.since(8));
    if (deratingType == DeratingType::TemperatureCurve)
        record.since(11).scanned("OperatingTemperature=", "Error reading fan operating temperature!\n",
                                 operatingTemperature);
}

/// The outlet faces by rising pressure, with the running sum of their flows. It is a result only: reading skips it.
void FanControl::describeOutletDistribution(Record r) const
{
    constexpr std::string_view error = "Error reading fan pressure distribution!\n";
    std::size_t count = std::min(outletPressures.size(), outletFlows.size());
    r.scanned("Outlet Pressure Distribution", error, count);
    if (r.reading()) {
        std::string line;
        for (std::size_t i = 0; i < count; ++i)
            r.require(CustomStreams::getlineWithoutCR(r.in(), line), error);
    } else if (r.writing()) {
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), 0);
        std::ranges::stable_sort(order, {}, [&](std::size_t face) { return outletPressures[face]; });
        double sum = 0;
        for (std::size_t face : order) {
            sum += outletFlows[face];
            r.scanned("", error, float{outletPressures[face]}, float{outletFlows[face]}, static_cast<float>(sum));
        }
    }
}

} // namespace Ventrix
