#pragma once

#include "Ventrix/Attributes/Heat/FanPowerModel.h"
#include "Ventrix/Attributes/Heat/Heat.h"

namespace Ventrix {

struct CoilPerformance;

/// A cooling unit: a chilled-water or refrigerant coil, a fan, and optionally indirect cooling by outside air ahead
/// of the coil. Heats are in W and negative when they cool the air; temperatures are in °C. The fields named "curve"
/// are indices of curve controls, and those named "control" of value controls.
///
/// `outletTemperature` reads only the heat capacity flow and the inlet temperature of its air.
class ACUCooling final : public Heat {
public:
    // The values of both are stored in files.
    enum class MaxPowerOption { Fixed = 0, Curve = 3 };
    enum class FlowOption { None = 0, PowerLaw = 1, Curve = 3 };

    // Capacity
    MaxPowerOption maxPowerOption = MaxPowerOption::Fixed;
    float maxPower = 0;     ///< the greatest mechanical cooling, negative
    int maxPowerCurve = -1; ///< the same over the coil-on temperature
    FlowOption flowOption = FlowOption::None;
    float referenceFlow = 0;      ///< of the air at the rated point, W/K
    int flowCurve = -1;           ///< the capacity factor over the flow ratio
    float minimumTemperature = 0; ///< of the supply air

    // The unit's own fan
    FanPowerModel unitFan;
    bool netCoolingSpec = true;     ///< the capacity is net of the fan heat, which goes to the coolant
    int offsetMultiplierCurve = -1; ///< scales the fan power
    int fanPowerControl = -1;

    // Coolant and coil
    float referenceCoolantTemperature = 0;
    float maxCoolantFlow = 0;      ///< m³/s
    float coolantDensity = 1000;   ///< kg/m³
    float coolantCp = 4186;        ///< J/(kg K)
    float coilHeatCapacity = 1000; ///< J/K
    int coilSections = 100;        ///< divisions of a new temperature list
    int chilledWaterIndex = -1;
    int coolantOffsetControl = -1; ///< added to the coolant temperature
    int coolantFlowControl = -1;   ///< scales the capacity and the coolant flow

    // Set by a flow network that supplies the coolant
    bool networkCoupled = false;
    float networkCoolantTemperature = 0;

    // Indirect cooling by outside air; on when the effectiveness is positive
    float airAirEffectiveness = 0;
    float internalReferenceFlow = 0; ///< m³/s
    float externalReferenceFlow = 0; ///< m³/s
    float externalMaximumFlow = 0;   ///< m³/s
    float externalTemperature = 0;
    float externalHumidity = 0; ///< %
    int externalTemperatureCurve = -1;
    int externalHumidityCurve = -1;
    int transientExternalFlowCurve = -1;
    int externalHeatCoupling = -1;  ///< region coupling that names the object through which the outside air flows
    float airAirThreshold = 0;      ///< the demand at which the outside air reaches its full flow
    float externalHeatAddition = 0; ///< into the outside air
    bool hasDxHeatRejection = false;
    float dxCop = 0;
    FanPowerModel externalFan;

    // Water sprayed into the outside air
    float adiabaticWaterTemperature = 0;
    float adiabaticMaxWaterFlow = 0; ///< m³/s
    float adiabaticEfficiency = 0;
    float adiabaticThreshold = 0; ///< the demand at which the spray is full and the coil starts
    int wetStages = 1;
    int transientAdiabaticCurve = -1;

    // A circuit that stands in for the room; on when its load is positive
    float logicalHeatLoad = 0;
    float logicalFlowRate = 0; ///< m³/s
    float logicalSupplyTemperature = 0;
    float logicalReturnTemperature = 0;

    // Results
    float coolantFlow = 0;     ///< m³/s
    float coilTemperature = 0; ///< the mean of the divisions
    std::vector<double> coilTemperatures;
    std::vector<double> previousCoilTemperatures; ///< at the start of the time step
    float airFlowRate = 0;                        ///< m³/s
    float airInTemperature = 0;
    float coilAirOnTemperature = 0;
    float airOutTemperature = 0;
    float indirectCoolingHeat = 0;
    float mechanicalCooling = 0;
    float heatToCoolantValue = 0; ///< positive when the coolant takes heat
    float netCooling = 0;
    float fanPower = 0;
    float heatDissipation = 0;

    // Results of the outside air; humidities in %
    float externalAirFlow = 0; ///< m³/s
    float externalAirInTemperature = 0;
    float externalCoilAirOnTemperature = 0;
    float externalAirOutTemperature = 0;
    float externalAirInHumidity = 0;
    float externalCoilAirOnHumidity = 0;
    float externalAirOutHumidity = 0;
    float externalAirInWetBulb = 0;
    float externalAirOutWetBulb = 0;
    float waterEvaporated = 0; ///< kg/s
    float externalFanPower = 0;
    float externalFanPercentage = 0;
    float dxHeatRejection = 0;

    ACUCooling() : Heat("ACUCooling") {}

    void commitStep() override { previousCoilTemperatures = coilTemperatures; }
    /// 0: the return temperature; 1: the supply temperature.
    double resultValue(int result) const override;
    bool equals(const RegionAttribute& other) const override;

    bool isACUCooling() const override { return true; }
    bool usesLogicalHeatLoad() const override { return logicalHeatLoad > 0; }
    float currentValue() override { return value; }
    float outletTemperature(const AirStream& air) override;
    float setMeasuredTemperatures(const MeasuredAir& air) override;
    void updateLogicalOperation() override;
    void reportCoolingCapacity(float heatCapacityFlow, float returnTemperature) override;
    void endTimeStep() override;
    float heatToCoolant() override { return heatToCoolantValue; }

    /// As it is supplied.
    float coolantTemperature() const;
    /// As it leaves the coil.
    float coolantOutletTemperature() const;
    /// 0 to 1 over the part of the demand that the coil answers; negative below it.
    float valvePosition() const;
    float maximumPower(float coilOnTemperature) const;
    /// The mechanical cooling at full demand, of the air that reaches the coil.
    float coolingCapacity(const AirStream& coilOn) const;
    /// The same with the indirect cooling, of the return air.
    float capacityWithIndirect(const AirStream& air);
    /// The heat that the outside air exchanges at a demand from 0 to 1. Sets the results of the outside air.
    float indirectCooling(const AirStream& air, float demand);

    CoilPerformance performanceData(const AirStream& coilOn) const;
    /// The coolant flow, m³/s, at which the coil delivers that fraction of the capacity.
    float requiredCoolantFlow(const AirStream& coilOn, float capacity, float fraction) const;
    /// The cooling at the coolant flow that a network has set.
    float networkCooling(const AirStream& coilOn) const;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    void describeCoil(Record r);
    void describeCoilTemperatures(Record r);
    void describeCapacity(Record r);
    void describeIndirectCooling(Record r);
    void describeAdiabaticCooling(Record r);
    void describeLogicalCircuit(Record r);
    void describeExternalState(Record r);

    bool isTransient() const { return context() && context()->isTransient(); }
    bool hasIndirectCooling() const { return airAirEffectiveness > 0; }
    /// W/K of the outside air.
    float externalCapacityFlow() const;
    float logicalCapacityFlow() const;
    float fanHeatToAir() const { return netCoolingSpec ? 0 : heatDissipation; }
    float coolantCapacityFlow(float volumeFlow) const { return coolantCp * coolantDensity * volumeFlow; }
    /// The controller's output through its response curve; 1 without a controller.
    float demand() const;
    float coilShareOf(float demand) const;

    void updateFanPower(float heatCapacityFlow, bool applyOffset);
    void meetSetPoint(const AirStream& air);
    void followDemand(const AirStream& air);
    void limitSupplyTemperature(const AirStream& air);
    void addHeatToExternalAir();
    void updateExternalCoupling() const;
    float transientCooling(const AirStream& coilOn, float steadyCooling);
    void updateCoilTemperatures(const AirStream& air, float capacity, float fraction);
};

} // namespace Ventrix
