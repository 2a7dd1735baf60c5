#include "Ventrix/Attributes/Heat/Heat.h"

#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Controls/CurveTransitionControl.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"
#include "Ventrix/Attributes/Materials/Material.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace Ventrix {

Heat::Heat() : Heat("Heat") {}

Heat::Heat(std::string defaultName) : RegionAttribute(listType, std::move(defaultName)) {}

bool Heat::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &Heat::dataType, &Heat::value, &Heat::outTemperature, &Heat::inTemperature,
                       &Heat::powerMapId, &Heat::powerMaps) &&
           RegionAttribute::equals(other);
}

void Heat::resolveReferences()
{
    if (controlType == ControlType::Sensors && context())
        sensorGroup.checkMembers(*context());
}

float Heat::sensorOffset() const
{
    return controlType == ControlType::Sensors && context() ? sensorGroup.value(*context()) : 0;
}

float Heat::curveValueOr(int curveControlIndex, float offset, float fallback) const
{
    auto* control = find<CurveControl>(curveControlIndex);
    return control ? control->evaluate(offset) : fallback;
}

float Heat::humidityOfCurve(int curveControlIndex, float stored) const
{
    return curveControlIndex < 0 ? stored : curveValueOr(curveControlIndex, 0, 0);
}

AirStream Heat::projectFluid() const
{
    if (!context())
        return {};
    const Material* fluid = context()->firstMaterial();
    const float temperature = context()->referenceTemperature();
    return {.density = fluid ? fluid->densityAt(temperature) : 0,
            .specificHeat = fluid ? fluid->specificHeatAt(temperature) : 0};
}

float Heat::currentValue()
{
    return appliedValue = valueWithMultipliers();
}

float Heat::valueWithMultipliers() const
{
    const float offset = sensorOffset();
    float scaled = value * curveFactor(temperatureCurve, offset);
    if (auto* transition = find<CurveTransitionControl>(transitionCurve))
        scaled *= transition->evaluate(offset);

    if (const Controller* driver = controller()) {
        auto* response = find<CurveControl>(controllerResponseCurve);
        return scaled * (response ? response->evaluate(driver->currentOutput) : driver->currentOutput);
    }
    switch (dataType) {
    case HeatDataType::HeatLoad:
    case HeatDataType::SubRegionHeat: return scaled * transientFactor() * dllFactor(dllMultiplierIndex);
    case HeatDataType::FixedTemperature: {
        auto* schedule = find<CurveControl>(transientCurve);
        return (schedule ? schedule->evaluate() : scaled) * dllFactor(dllMultiplierIndex);
    }
    case HeatDataType::SupplyTemperature: {
        const auto* shift = find<ValueControl>(dllMultiplierIndex);
        return shift ? scaled + shift->value() : scaled;
    }
    default: return scaled;
    }
}

float Heat::controlledValue()
{
    return heatedArea > 0 ? currentValue() / heatedArea : 0;
}

float Heat::transientFactor() const
{
    return curveFactor(transientCurve);
}

float Heat::outletTemperature(const AirStream& air)
{
    if (dataType == HeatDataType::HeatLoad && air.heatCapacityFlow > 0)
        outTemperature = currentValue() / air.heatCapacityFlow + air.inletTemperature;
    else if (dataType == HeatDataType::SupplyTemperature)
        outTemperature = currentValue();
    else
        outTemperature = air.inletTemperature;
    return outTemperature;
}

float Heat::setMeasuredTemperatures(const MeasuredAir& air)
{
    outTemperature = air.outletTemperature;
    inTemperature = air.inletTemperature;
    temperaturesSet = true;
    return inTemperature;
}

Controller* Heat::controller() const
{
    return find<Controller>(controllerIndex);
}

void Heat::registerWithController()
{
    if (Controller* driver = controller())
        driver->setGainEstimate(*this, value, std::abs(value));
}

int Heat::controlState()
{
    if (powerMapResponseCurve == -1)
        return powerMapId;

    float input = 0;
    if (controlType == ControlType::Sensors)
        input = sensorOffset();
    else if (auto* response = find<CurveControl>(powerMapResponseCurve))
        input = response->controlVariable.currentValue();

    powerMapTransitions.current = powerMapId;
    powerMapTransitions.update(responseValueSet_ ? responseValue_ : input, input);
    responseValue_ = input;
    responseValueSet_ = true;
    return powerMapId = powerMapTransitions.current;
}

float Heat::valueAt(int mapId, int cellOrFace) const
{
    if (mapId < 0 || mapId >= std::ssize(powerMaps))
        return 0;
    const auto entry = powerMaps[mapId].find(cellOrFace);
    return entry == powerMaps[mapId].end() ? 0 : entry->second;
}

void Heat::saveState(const Renumbering& renumbering)
{
    const std::span<const int> localOf = powerMapType == PowerMapKey::Cell ? renumbering.cells : renumbering.faces;
    std::vector<PowerMap> localMaps(powerMaps.size());
    for (std::size_t k = 0; k < powerMaps.size(); ++k) {
        for (const auto& [key, power] : powerMaps[k]) {
            // A key beyond the numbering names nothing of this grid: the map is of another model, and is refused
            // rather than read past the numbering's end.
            if (key < 0 || key >= std::ssize(localOf))
                throw std::runtime_error("The power map of " + name + " has an entry outside the grid!\n");
            if (localOf[key] >= 0)
                localMaps[k][localOf[key]] = power;
        }
    }
    savedPowerMaps_ = std::exchange(powerMaps, std::move(localMaps));
}

void Heat::restoreState()
{
    powerMaps = savedPowerMaps_;
}

void Heat::remapState(const Refinement& refinement)
{
    const ChildTable& table = powerMapType == PowerMapKey::Cell ? refinement.cells : refinement.faces;
    for (PowerMap& map : powerMaps) {
        PowerMap refined;
        for (const auto& [parent, power] : map) {
            const std::span<const int> children = table.childrenOf(parent);
            for (int child : children)
                refined[child] = power / static_cast<float>(children.size());
        }
        map = std::move(refined);
    }
}

} // namespace Ventrix
