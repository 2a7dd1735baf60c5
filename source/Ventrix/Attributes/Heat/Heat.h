#pragma once

#include "Ventrix/Attributes/Controls/TransitionTable.h"
#include "Ventrix/Attributes/RegionAttribute.h"
#include "Ventrix/Monitors/SensorGroup.h"

#include <map>
#include <memory>
#include <vector>

namespace Ventrix {

class Controller;

/// What the value of a heat means. The values are stored in files; heat models give further ones a meaning.
enum class HeatDataType {
    HeatLoad = 0,          ///< W
    SupplyTemperature = 1, ///< °C of the air that leaves
    ControlledHeat = 2,    ///< W at full controller output
    SubRegionHeat = 3,     ///< W; the heats of the sub-regions give the outlet temperatures
    FixedTemperature = 4,  ///< °C held in the cells
    HeatRemoval = 5,       ///< of a pump: pulls the air towards a reference temperature
};

/// Values by cell or by face index.
using PowerMap = std::map<int, float>;

/// The air that passes through a piece of equipment.
struct AirStream {
    float heatCapacityFlow = 0; ///< W/K
    float inletTemperature = 0; ///< °C
    float density = 1.19f;      ///< kg/m³
    float specificHeat = 1005;  ///< J/(kg K)

    /// m³/s; 0 for air without properties.
    float volumeFlow() const { return density * specificHeat > 0 ? heatCapacityFlow / (density * specificHeat) : 0; }
    /// The temperature after taking up `heat` W. Air that stands still keeps its own.
    float heatedBy(float heat) const
    {
        return heatCapacityFlow > 0 ? inletTemperature + heat / heatCapacityFlow : inletTemperature;
    }
};

/// What a region has measured across its supply and return openings.
struct MeasuredAir {
    float heatGain = 0;          ///< W
    float heatCapacityFlow = 0;  ///< W/K
    float outletTemperature = 0; ///< °C
    float inletTemperature = 0;  ///< °C
    bool skipFollowUp = false;   ///< a heat model only stores the temperatures
};

/// A heat load, a supply temperature or a fixed temperature, and the base of the heat models of equipment.
/// Heat is positive when it warms the region. An index that names nothing leaves its influence out.
class Heat : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::Heat;

    // The values of both are stored in files.
    enum class ControlType { None = 0, Sensors = 1 };
    enum class PowerMapKey { Cell = 0, Face = 1 };

    HeatDataType dataType = HeatDataType::HeatLoad;
    float value = 0;             ///< W or °C
    int surfaceDepth = -1;       ///< the level of an object's face regions that takes the heat; -1 all
    int transientCurve = -1;     ///< curve control
    int dllMultiplierIndex = -1; ///< value control
    int controllerIndex = -1;
    int controllerResponseCurve = -1; ///< curve control that maps the controller's output

    // Settings of a heat load only
    int temperatureCurve = -1; ///< curve control
    int transitionCurve = -1;  ///< curve transition control
    ControlType controlType = ControlType::None;
    SensorGroup sensorGroup; ///< its reading shifts the input of the curves
    PowerMapKey powerMapType = PowerMapKey::Cell;
    std::vector<PowerMap> powerMaps;
    int powerMapId = 0;
    int powerMapResponseCurve = -1; ///< curve control whose controlling quantity switches between the maps
    TransitionTable powerMapTransitions;

    // Results
    float appliedValue = 0;   ///< of the last `currentValue`
    float inTemperature = 0;  ///< °C
    float outTemperature = 0; ///< °C
    bool temperaturesSet = false;
    /// The area, m², over which a thin solid or a radiating surface spreads the heat; 0 when it is not spread.
    float heatedArea = 0;

    Heat();

    /// The heat model that the next block of the heat section names. The stream stays where it is.
    static std::unique_ptr<Heat> createForBlock(std::istream& in, int version);

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 59; }
    void resolveReferences() override;
    bool hasState() const override { return true; }
    void setTransientMultiplier(int curve) override { transientCurve = curve; }
    int dllMultiplier() const override { return dllMultiplierIndex; }
    void setDllMultiplier(int control) override { dllMultiplierIndex = control; }
    void saveState(const Renumbering& renumbering) override;
    void restoreState() override;
    void remapState(const Refinement& refinement) override;

    virtual bool isACUCooling() const { return false; }
    virtual bool isEquipmentHeat() const { return false; }
    virtual bool isColdPlate() const { return false; }
    virtual bool isAirToAirExchanger() const { return false; }
    /// True for a model that needs no air path: `updateLogicalOperation` then replaces the measurement.
    virtual bool usesLogicalHeatLoad() const { return false; }
    virtual bool isTemperatureDependent() const { return temperatureCurve != -1; }

    /// The heat or the temperature to apply now. Collective: call it outside loops over cells and faces.
    virtual float currentValue();
    /// The temperature at which the air leaves; also kept as `outTemperature`.
    virtual float outletTemperature(const AirStream& air);
    /// Returns the inlet temperature.
    virtual float setMeasuredTemperatures(const MeasuredAir& air);
    virtual void updateLogicalOperation() {}
    virtual void endTimeStep() {}
    /// W
    virtual float heatToCoolant() { return 0; }

    /// W/K: how much more a cold plate takes out for each kelvin that its cells warm up.
    virtual float heatExchangeCoefficient() { return 0; }
    virtual Controller* controller() const;
    /// Tells the controller how strongly this heat answers to its output.
    virtual void registerWithController();
    virtual void reportCoolingCapacity(float /*heatCapacityFlow*/, float /*returnTemperature*/) {}
    virtual void setControllerResponseCurve(int curve) { controllerResponseCurve = curve; }

    /// The current value per `heatedArea`, W/m². Collective. It is the applied value itself, schedule, controller and
    /// multipliers included, spread over the area, so that the thin solids and radiating surfaces that read it spread
    /// the heat that the energy equation is given: a separate base load, which nothing in a model sets, would leave
    /// them none.
    float controlledValue();
    /// The transient curve's value, 1 without one.
    float transientFactor() const;
    /// Moves on to the power map that the controlling quantity selects, and returns its id. Collective.
    int controlState();
    /// 0 when there is no such map or entry.
    float valueAt(int mapId, int cellOrFace) const;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

    /// For heat models, which pass their class word as the default name.
    explicit Heat(std::string defaultName);
    /// The sensor group's reading when the control type asks for it, else 0.
    float sensorOffset() const;
    /// The value of a curve control at an offset; `fallback` when the index names none.
    float curveValueOr(int curveControlIndex, float offset, float fallback) const;
    /// The relative humidity, %, that a curve control gives; `stored` when the index is negative.
    float humidityOfCurve(int curveControlIndex, float stored) const;
    /// Still air with the properties of the project's fluid at the reference temperature.
    AirStream projectFluid() const;
    void describeName(Record r) { r.name(name, "Error reading heat object name!\n"); }

    /// The `equals` of a heat model: by the listed members against its own kind, and as a plain heat against others.
    template <class Model, class... Members>
    static bool sameModel(const Model& self, const RegionAttribute& other, Members... members)
    {
        if (!dynamic_cast<const Model*>(&other))
            return self.Heat::equals(other);
        return sameMembers(self, other, members...) && self.RegionAttribute::equals(other);
    }

private:
    float valueWithMultipliers() const;
    void describeHeatLoad(Record r);
    void describePowerMaps(Record r);

    std::vector<PowerMap> savedPowerMaps_;
    float responseValue_ = 0; ///< the last input of the transitions
    bool responseValueSet_ = false;
};

} // namespace Ventrix
