#include "Ventrix/Attributes/Heat/Heat.h"

namespace Ventrix {

void Heat::describeSettings(Record r)
{
    r.since(17).title("GenericHeat");
    describeName(r);
    r.named("DataType=", "Heat data type", dataType);
    r.named("Value=", "Heat flux value", value);
    if (dataType == HeatDataType::HeatLoad)
        describeHeatLoad(r);

    const bool fixedTemperature = dataType == HeatDataType::FixedTemperature;
    r.since(fixedTemperature ? 0 : 1)
        .named("TransientMultiplier=", "Heat transient multiplier curve number", transientCurve);
    r.since(26).named("DLLMultiplier=", "Heat DLL multiplier curve number", dllMultiplierIndex);
    if (!fixedTemperature) {
        r.since(20).named("SurfaceDescendantDepth=", "Heat surface descendant depth", surfaceDepth);
        r.since(2).named("ChilledWater=", "Heat chilled water system number", -1);
    }
    r.since(34).named("ControllerIndex=", "Heat Controller Index", controllerIndex);
    r.since(35).named("ControllerResponse=", "Heat controller response curve", controllerResponseCurve);
}

void Heat::describeHeatLoad(Record r)
{
    r.since(10).named("TemperatureMultiplier=", "Heat temperature multiplier curve number", temperatureCurve);
    if (r.since(21).named("TemperatureControlType=", "Heat temperature control type", controlType) &&
        controlType == ControlType::Sensors)
        sensorGroup.describe(r, 29);
    r.since(33).named("SpatialPowerMapType=", "Heat spatial power map type", powerMapType);
    describePowerMaps(r.since(11));
    r.since(37).named("TransitionMultiplier=", "Heat transition multiplier curve number", transitionCurve);
}

void Heat::describePowerMaps(Record r)
{
    // Up to version 43 a heat had one map at most. Version 44 has the line of its size and the new lines too.
    int soleMapSize = 0;
    r.before(45).named("SpatialPowerMapSize=", "Heat spatial power map size", soleMapSize);
    std::size_t mapCount = r.writing() ? powerMaps.size() : soleMapSize > 0;

    const Record several = r.since(44);
    if (several.present()) {
        several.named("NumberOfPowerMaps=", "Number of spatial power maps", mapCount);
        several.named("CurrentPowerMapId=", "Current spatial power map id", powerMapId);
        several.named("PowerMapResponseCurve=", "Power Map response curve number", powerMapResponseCurve);
        powerMapTransitions.describe(several, "NumMapTransitions=", "MapTransitionControl number of transitions");
    }
    r.items(powerMaps, mapCount, [&](PowerMap& map) {
        std::size_t size = several.present() ? map.size() : static_cast<std::size_t>(soleMapSize);
        several.named("PowerMapSize=", "Single spatial power map size", size);
        r.items(map, size, [&](int& key, float& power) {
            r.indented(6).scanned("", "Error reading spatial power map size!\n", key, power);
        });
    });
    if (r.reading())
        powerMapTransitions.current = powerMapId;
}

void Heat::describeState(Record record)
{
    const Record r = record.indented(2);
    r.title(name);
    r.since(12).scanned("Value=", "Error reading heat value!\n", value);
    r.since(50).named("CurrentValue=", "heat current value", appliedValue);
    r.scanned("CoilTemperature=", "Error reading heat coil temperature!\n", 0.0f);
    r.since(44).named("CurveValue=", "map transition control curve value", responseValue_);
    // The key is spelt as the checkpoints that hold it spell it.
    if (r.since(44).named("CurrrentMapId=", "CurveControl current curve Id", powerMapId) && r.reading()) {
        powerMapTransitions.current = powerMapId;
        responseValueSet_ = true;
    }
}

} // namespace Ventrix
