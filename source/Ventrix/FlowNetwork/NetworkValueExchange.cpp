#include "Ventrix/FlowNetwork/NetworkValueExchange.h"

#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/ACUCooling.h"
#include "Ventrix/Attributes/Heat/CompactColdPlateHeat.h"
#include "Ventrix/Attributes/Heat/EquipmentHeat.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/FlowNetwork/CWFlowNetworkModel.h"
#include "Ventrix/FlowNetwork/FlowNetworkCntrl.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VariableNames.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace Ventrix {

using FNSolver::NetworkValue;

namespace {

/// The lines of the log about one region and one of its models.
class Lines {
public:
    static Lines toRegion(std::ostream& log, std::string_view tag, const RegionAttribute& model, const Region& region)
    {
        return {log, "    Network " + std::string(tag) + ": " + model.name + " to Region: " + region.name};
    }
    static Lines toNetwork(std::ostream& log, std::string_view tag, const RegionAttribute& model, const Region& region)
    {
        return {log, "    Region: " + region.name + " to Network " + std::string(tag) + ": " + model.name};
    }

    void say(std::string_view text) const { log_ << start_ << "; " << text << '\n'; }
    void saySet(std::string_view what, double value) const
    {
        log_ << start_ << "; set " << what << " to " << value << '\n';
    }
    void set(std::string_view what, float& target, double value) const
    {
        saySet(what, target = static_cast<float>(value));
    }
    /// Only a valid result is passed on.
    bool pass(std::string_view what, float& target, const NetworkValue& result, double divisor = 1) const
    {
        if (result.isValid())
            set(what, target, result.value / divisor);
        return result.isValid();
    }

private:
    Lines(std::ostream& log, std::string start) : log_(log), start_(std::move(start)) {}

    std::ostream& log_;
    std::string start_;
};

// ---- From the networks

void supplyUnit(ACUCooling& unit, const CWFlowNetworkACUModel& model, const Lines& lines)
{
    unit.networkCoupled |= lines.pass("coolant temperature", unit.networkCoolantTemperature, model.inletTemperature);
    unit.networkCoupled |=
        lines.pass("coolant mass flow rate", unit.coolantFlow, model.coilMassFlowRate, model.fluid.density);
}

void supplyColdPlate(CompactColdPlateHeat& plate, const CWFlowNetworkModel& model, const Lines& lines)
{
    const auto& fluid = model.fluid;
    const bool valid = model.massFlowRate.isValid() && model.inletTemperature.isValid() && !std::isnan(fluid.density) &&
                       !std::isnan(fluid.specificHeat);
    lines.set("coolant temperature", plate.coolantInletTemperature, valid ? model.inletTemperature.value : 0);
    lines.set("coolant flow rate", plate.coolantFlowRate, valid ? model.massFlowRate.value / fluid.density : 0);
    if (!valid)
        return;
    lines.set("coolant density", plate.coolantDensity, fluid.density);
    lines.set("coolant specific heat", plate.coolantSpecificHeat, fluid.specificHeat);
}

/// The coil of a region that has no heat of its own.
HeatExchanger* exchangerOf(const Region& region)
{
    return region.has(RegionAttributeType::Heat) ? nullptr : region.attribute<HeatExchanger>();
}

void supplyDevice(const Region& region, std::ostream& log)
{
    CWFlowNetworkModel& model = *region.attribute<CWFlowNetworkModel>();
    model.updateCachedValues(log);
    const auto linesFor = [&](std::string_view tag) { return Lines::toRegion(log, tag, model, region); };

    if (auto* unit = region.attribute<ACUCooling>(); unit && region.attribute<CWFlowNetworkACUModel>())
        return supplyUnit(*unit, *region.attribute<CWFlowNetworkACUModel>(), linesFor("ACU"));
    if (!region.attribute<CWFlowNetworkHXModel>())
        return;
    if (auto* equipment = region.attribute<EquipmentHeat>()) {
        const Lines lines = linesFor("IT");
        lines.pass("liquid temperature", equipment->liquidTemperatureIn, model.inletTemperature);
        lines.pass("liquid flow rate", equipment->liquidFlowRate, model.massFlowRate, model.fluid.density);
    } else if (auto* plate = region.attribute<CompactColdPlateHeat>()) {
        supplyColdPlate(*plate, model, linesFor("Cold Plate"));
    } else if (HeatExchanger* exchanger = exchangerOf(region)) {
        const Lines lines = linesFor("HX");
        lines.pass("coolant temperature", exchanger->coolantInletTemperature, model.inletTemperature);
        lines.pass("coolant mass flow rate", exchanger->coolantFlowRate, model.massFlowRate);
    }
}

/// A value of 0 is none to relax from.
double relaxed(double previous, double next, double weightOfPrevious)
{
    return previous == 0 ? next : weightOfPrevious * previous + (1 - weightOfPrevious) * next;
}

void supplyBoundary(const Region& region, const FlowNetworkCntrl& control, std::ostream& log)
{
    FlowNetworkModel& model = *region.attribute<FlowNetworkModel>();
    model.updateCachedValues(log);
    FixFlow* flow = region.attribute<FixFlow>();
    if (!flow || model.isFlowFixed())
        return;

    const Lines lines = Lines::toRegion(log, "boundary", model, region);
    if (model.dMdP.isValid())
        lines.set("dMdP", flow->dMdP, relaxed(flow->dMdP, model.dMdP.value, control.dmDpRelaxation));
    else
        lines.say("no valid dMdP available");
    if (!model.volumeFlowRate.isValid())
        return lines.say("no valid flow rate available");
    flow->updated = true;
    lines.set("flow rate", flow->flow, relaxed(flow->flow, model.volumeFlowRate.value, control.relaxation));
}

// ---- To the networks: devices

void sendTemperature(const FlowNetworkModelBase& model, std::size_t node, float temperature, std::string_view what,
                     const Lines& lines)
{
    if (FlowNetworkData* data = model.networkData())
        data->setNodeTemperature(node, temperature);
    lines.saySet(what, temperature);
}

float updateLiquidOutlet(EquipmentHeat& equipment)
{
    equipment.liquidHeatDissipation = equipment.networkHeat(equipment.liquidTemperatureIn);
    const float capacityFlow = equipment.liquidFlowRate * equipment.liquidDensity * equipment.liquidSpecificHeat;
    return equipment.liquidTemperatureOut =
               equipment.liquidTemperatureIn + (capacityFlow > 0 ? equipment.liquidHeatDissipation / capacityFlow : 0);
}

void returnCoolant(const Region& region, const CWFlowNetworkHXModel& model, std::ostream& log)
{
    const auto send = [&](std::string_view tag, std::string_view what, float temperature) {
        sendTemperature(model, model.outletSourceNode, temperature, what, Lines::toNetwork(log, tag, model, region));
    };
    if (const HeatExchanger* exchanger = exchangerOf(region))
        send("HX", "heat exchanger outlet temperature", exchanger->coolantOutletTemperature);
    else if (auto* equipment = region.attribute<EquipmentHeat>())
        send("IT Equipment", "IT Equipment liquid outlet temperature", updateLiquidOutlet(*equipment));
    else if (const auto* plate = region.attribute<CompactColdPlateHeat>())
        send("Cold Plate", "Cold Plate coolant outlet temperature", plate->coolantOutletTemperature);
}

void returnCoolant(const Region& region, CWFlowNetworkACUModel& model, bool initialising, std::ostream& log)
{
    const auto* unit = region.attribute<ACUCooling>();
    if (!unit)
        return;
    sendTemperature(model, model.coilToNode, unit->coolantOutletTemperature(), "coil outlet temperature",
                    Lines::toNetwork(log, "ACU", model, region));
    const float position = unit->valvePosition();
    if (!initialising && model.networkData())
        model.moveValveTowards(position);
    model.applyValve();
    log << "    and valve position to " << position << '\n';
}

void sendReadings(const Region& region, const Sensor& own, const AttributeLists& attributes, std::ostream& log)
{
    for (const RegionAttribute* attribute : region.attributes()) {
        const auto* model = dynamic_cast<const CWFlowNetworkSensorModel*>(attribute);
        if (!model)
            continue;
        const Sensor* sensor = std::cmp_less(model->cfdSensorNumber, attributes.count(Sensor::listType))
                                   ? attributes.find<Sensor>(static_cast<int>(model->cfdSensorNumber))
                                   : nullptr;
        if (FlowNetworkData* data = model->networkData(); data && sensor)
            data->applyToNetworks([&](FNSolver::ThermalFluidNetwork& each) {
                each.setPhysicalSensorValue(model->networkSensorIndex, sensor->currentValue);
            });
        Lines::toNetwork(log, "Sensor", *model, region)
            .saySet("physical sensor value", (sensor ? *sensor : own).currentValue);
    }
}

// ---- To the networks: boundaries

/// The boundaries of one network whose pressures act on each other.
class LinkedBoundaries {
public:
    LinkedBoundaries(const ModelContext& project, std::ostream& log)
        : pressure_(project.findVariable(VariableNames::pressure)),
          temperature_(project.findVariable(VariableNames::temperature)), log_(log)
    {
    }

    void send(std::span<FaceRegion* const> regions)
    {
        for (FaceRegion* region : regions) {
            FlowNetworkModel& model = *region->attribute<FlowNetworkModel>();
            if (model.isFlowFixed()) {
                sendFixedFlow(*region, model);
                continue;
            }
            sendPressure(*region, model);
            if (temperature_)
                sendTemperature(model, model.boundaryNode, meanTemperature(*region), "temperature", linesOf(*region));
            sendResistance(*region, model);
        }
        SetMeanBoundaryPressure(supplies_);
        SetMeanBoundaryPressure(extracts_);
    }

private:
    struct Group {
        std::vector<const FaceRegion*> regions;
        double pressureSum = 0;
    };

    Lines linesOf(const Region& region) const
    {
        return Lines::toNetwork(log_, "boundary", *region.attribute<FlowNetworkModel>(), region);
    }

    void SetBoundaryPressure(const Region& region, double pressure) const
    {
        region.attribute<FlowNetworkModel>()->setBoundaryPressure(pressure);
        linesOf(region).saySet("pressure", pressure);
    }

    void SetMeanBoundaryPressure(const Group& group) const
    {
        for (const FaceRegion* region : group.regions)
            SetBoundaryPressure(*region, group.pressureSum / static_cast<double>(group.regions.size()));
    }

    /// What a jet has to overcome: the cell's total pressure without the jet's own share.
    double backPressure(FaceRegion& region, const FlowNetworkModel& model, double staticPressure) const
    {
        const auto* resistance = region.attribute<FaceResistance>();
        const bool isPlain =
            resistance ? resistance->viscousResistance == 0 && resistance->inertialResistance == 0
                       : region.has(RegionAttributeType::FixFlow) && !region.has(RegionAttributeType::FlowDevice);
        if (isPlain || model.openArea == 0 || model.fluid.density == 0)
            return staticPressure;
        TotalPressureVariableModifier total(pressure_, TotalPressureVariableModifier::Kind::Exact);
        const double speed = model.volumeFlowRate.value / model.openArea;
        return std::max(region.EvaluateMonitor(total).value - 0.5 * model.fluid.density * speed * speed,
                        staticPressure);
    }

    void sendPressure(FaceRegion& region, const FlowNetworkModel& model)
    {
        NullVariableModifier plain(pressure_);
        const double pressure = region.EvaluateMonitor(plain).value;
        const double flow = model.volumeFlowRate.isValid() ? model.volumeFlowRate.value : 0;
        if (std::isnan(flow))
            return;
        if (flow == 0 || model.boundaryPressureOption != FlowNetworkModel::PressureOption::MeanOfLinkedBoundaries)
            return SetBoundaryPressure(region, pressure);
        Group& group = flow > 0 ? supplies_ : extracts_;
        group.regions.push_back(&region);
        group.pressureSum += flow > 0 ? backPressure(region, model, pressure) : pressure;
    }

    /// By area while nothing flows.
    float meanTemperature(FaceRegion& region) const
    {
        NullVariableModifier plain(temperature_);
        const MonitorValue byFlow = region.EvaluateMonitor(plain, {.weighting = MonitorWeighting::HeatFlow});
        return byFlow.weight != 0 ? byFlow.value : region.EvaluateMonitor(plain).value;
    }

    void sendResistance(const FaceRegion& region, FlowNetworkModel& model) const
    {
        const auto* resistance = region.attribute<FaceResistance>();
        if (!resistance || !region.has(RegionAttributeType::FixFlow))
            return;
        const LossCoefficients loss = resistance->computeResistance(static_cast<float>(model.fluid.density),
                                                                    static_cast<float>(model.fluid.viscosity));
        const float open = resistance->controllerNarrowsFaces() ? resistance->controlledOpenAreaFraction() : 1;
        if (FlowNetworkData* data = model.networkData()) {
            data->network.setHydraulicResistance(
                model.boundaryNode, model.connectedNode,
                FNSolver::HydraulicResistanceData{loss.inertial, loss.viscous, region.totalArea, open});
            model.dMdP = data->estimateDmDp(model.boundaryNode);
        }
        linesOf(region).say("update hydraulic resistance");
    }

    void sendFixedFlow(const FaceRegion& region, FlowNetworkModel& model) const
    {
        const auto* flow = region.attribute<FixFlow>();
        if (!flow)
            return;
        const float massFlow = flow->flow * static_cast<float>(model.fluid.density);
        model.setBoundaryFlow(massFlow);
        linesOf(region).saySet("mass flow", massFlow);
        if (const auto* environment = region.attribute<Environment>(); environment && flow->flow >= 0)
            sendTemperature(model, model.boundaryNode, environment->valueOf(VariableNames::temperature).value_or(0),
                            "temperature", linesOf(region));
    }

    const Variable* pressure_;
    const Variable* temperature_;
    std::ostream& log_;
    Group supplies_; ///< of air to the flow field
    Group extracts_;
};

} // namespace

void passNetworkResultsToRegions(ModelContext& project, const FlowNetworkCntrl& control, std::ostream& log)
{
    for (const Region* region : project.GetRegionCntrl().coolingNetworkRegions)
        supplyDevice(*region, log);
    for (const Region* region : project.GetRegionCntrl().flowNetworkFaceRegions)
        supplyBoundary(*region, control, log);
}

void passRegionResultsToNetworks(ModelContext& project, bool initialising, std::ostream& log)
{
    for (const Region* region : project.GetRegionCntrl().coolingNetworkRegions) {
        if (auto* model = region->attribute<CWFlowNetworkACUModel>())
            returnCoolant(*region, *model, initialising, log);
        if (const auto* model = region->attribute<CWFlowNetworkHXModel>())
            returnCoolant(*region, *model, log);
        if (const auto* sensor = region->attribute<Sensor>())
            sendReadings(*region, *sensor, project.attributes(), log);
    }
    for (const auto& regions : pressureLinkedBoundaries(project.GetRegionCntrl().flowNetworkFaceRegions))
        LinkedBoundaries(project, log).send(regions);
}

} // namespace Ventrix
