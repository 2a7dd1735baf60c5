// Equipment that is more than one stream of air with one heat.

#include "CFDGenerator/CaseBuilder.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Flow/FanControl.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/Attributes/Heat/ACUCooling.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Variables/VariableNames.h"

#include <algorithm>

namespace CFDGenerator {

using namespace Ventrix;

CompositeRegion& CaseBuilder::addCabinet(const Label& label, const std::optional<Box>& body,
                                         std::span<const Server> servers)
{
    if (servers.empty() || std::ranges::any_of(servers, [](const Server& server) { return server.flow < 0; }))
        throw std::runtime_error(label.name + ": it needs servers, and none of them with a negative flow.");
    const auto nameOf = [](std::size_t i, const char* opening) { return "Server " + std::to_string(i + 1) + opening; };

    std::vector<int> exhausts;
    const auto addExhausts = [&] {
        for (const Server& server : servers) {
            FaceRegion& exhaust = addFlowFaces(nameOf(exhausts.size(), " Exhaust"), server.exhaust, {server.flow});
            exhaust.monitorSum = MonitorSum::Add;
            attach<Heat>(exhaust).value = static_cast<float>(server.heat);
            exhausts.push_back(exhaust.index);
        }
    };
    const auto addIntakes = [&] {
        for (std::size_t i = 0; i < servers.size(); ++i)
            addCoupledReturn(nameOf(i, " Intake"), servers[i].intake, {exhausts[i]}, 1, servers[i].flow);
    };
    CompositeRegion& cabinet = addFlowPath(label, body, addExhausts, addIntakes);
    attach<Heat>(cabinet).dataType = HeatDataType::SubRegionHeat;
    return cabinet;
}

CompositeRegion& CaseBuilder::addCoolingUnit(const Label& label, Equipment unit, const ControlledCoil& coil)
{
    if (!(coil.capacity >= 0))
        throw std::runtime_error(label.name + ": its capacity is negative.");
    ACUCooling& cooling = addAttribute<ACUCooling>(label.name);
    cooling.dataType = HeatDataType::SupplyTemperature;
    cooling.value = static_cast<float>(coil.setPoint);
    cooling.maxPower = static_cast<float>(-coil.capacity);
    unit.supplyTemperature = coil.setPoint;
    CompositeRegion& object = addEquipment(label, unit, &cooling);
    cooling.regionId = object.regionId;

    constexpr int supplyTemperatureResult = 1;
    Sensor& sensor = attach<Sensor>(object);
    sensor.dataType = SensorDataType::AttributeResult;
    sensor.resultType = RegionAttributeType::Heat;
    sensor.resultIndex = supplyTemperatureResult;
    Controller& controller = addAttribute<Controller>(object.name);
    controller.controlSensors.members = {{sensor.index}};
    controller.setPoint = static_cast<float>(coil.setPoint);
    // The supply answers at once, and the iterations within a time step overshoot unless this is well below a half.
    controller.gainScalingFactor = 0.25f;
    cooling.controllerIndex = controller.index;
    return object;
}

CompositeRegion& CaseBuilder::addFan(const Label& label, const Rectangle& where, const Fan& fan)
{
    if (fan.curve.size() < 2 || !std::ranges::is_sorted(fan.curve, {}, &Fan::OperatingPoint::pressureRise) ||
        !(fan.speedRatio > 0))
        throw std::runtime_error(label.name +
                                 ": it needs a speed, and a curve of two or more points by rising pressure.");

    Label fanLabel = label;
    fanLabel.partType = PartType::Fan;
    const double freeFlow = fan.speedRatio * fan.curve.front().flow;
    CompositeRegion& object =
        addEquipment(fanLabel, {.supplies = {where}, .returns = {where.reversed()}, .flow = freeFlow});
    const FaceRegion& outlet = *object.supplyComposite()->GetFirstFaceMember();
    const FaceRegion& inlet = *object.returnComposite()->GetFirstFaceMember();

    CurveControl& curve = addAttribute<CurveControl>(object.name);
    for (const auto [pressureRise, flow] : fan.curve)
        curve.curve.append(static_cast<float>(pressureRise), static_cast<float>(flow));
    const std::string pressure(VariableNames::pressure);
    curve.controlVariable.entries = {{.regionIndex = outlet.index, .weight = 1, .variableName = pressure},
                                     {.regionIndex = inlet.index, .weight = -1, .variableName = pressure}};

    FanControl& control = addAttribute<FanControl>(object.name);
    control.regionId = object.regionId;
    control.ratedSpeed = 1;
    control.fixedSpeed = static_cast<float>(fan.speedRatio);
    control.powerType = FanControl::PowerType::SpeedExponent;
    control.ratedPower = static_cast<float>(fan.ratedPower);
    control.powerExponent = 3;

    FixFlow& flow = *outlet.attribute<FixFlow>();
    flow.option = FixFlowOption::CurveControl;
    flow.curveControlIndex = curve.index;
    flow.fanControlIndex = control.index;
    return object;
}

VolumeRegion& CaseBuilder::addPorousBlock(const Label& label, const Box& box, const PorousMedium& medium)
{
    if (!(medium.permeability.value_or(1) > 0) || medium.lossPerLength < 0)
        throw std::runtime_error(label.name + ": its permeability must be positive, and its loss not negative.");
    VolumeRegion& region = addVolume(asObject(label), cutter_.cellsIn(box));
    for (VolumeResistance::Axis& axis : attach<VolumeResistance>(region).axes) {
        axis.viscous = medium.permeability ? static_cast<float>(1 / *medium.permeability) : 0;
        axis.inertial = static_cast<float>(medium.lossPerLength);
    }
    return region;
}

} // namespace CFDGenerator
