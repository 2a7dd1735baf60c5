#pragma once

#include "Ventrix/Attributes/Heat/CoolingNetworkNode.h"
#include "Ventrix/Attributes/Heat/Heat.h"

namespace Ventrix {

/// Equipment that air flows through. A liquid may carry off part of its heat, and in a transient run its thermal mass
/// delays the rest.
class EquipmentHeat final : public Heat, public CoolingNetworkNode {
public:
    float heatCapacity = 0;              ///< J/K; 0: no thermal mass
    float thermalEffectiveness = 0;      ///< the share of the air that reaches the effective temperature
    float effectiveTemperature = -1e10f; ///< °C of the mass; not set below absolute zero

    float liquidCoolingFraction = 0;
    /// A quadratic that gives the fraction in %: 6 coefficients over the air and the liquid flow, or 15 over those and
    /// the two inlet temperatures. The squares come first, then the linear terms, the products and the constant.
    std::vector<float> liquidCoolingParameters;
    int networkIndex = -1;
    float liquidDensity = 1000;      ///< kg/m³
    float liquidSpecificHeat = 4186; ///< J/(kg K)

    // Set by the network that supplies the liquid
    float liquidHeatDissipation = 0; ///< W
    float liquidTemperatureIn = 0;   ///< °C
    float liquidTemperatureOut = 0;  ///< °C
    float liquidFlowRate = 0;        ///< m³/s

    EquipmentHeat() : Heat("EquipmentHeat") {}

    bool equals(const RegionAttribute& other) const override;
    bool isEquipmentHeat() const override { return true; }
    /// The air's share of the heat.
    float currentValue() override { return Heat::currentValue() * (1 - liquidCoolingFraction); }
    float outletTemperature(const AirStream& air) override;
    float setMeasuredTemperatures(const MeasuredAir& air) override;
    void endTimeStep() override;

    bool isSource() const override { return false; }
    float coolantMassFlow() const override { return 0; }
    /// The liquid's share of the heat.
    float networkHeat(float /*coolantTemperature*/) override { return Heat::currentValue() * liquidCoolingFraction; }
    float coolantTemperature() const override { return 0; }
    void setNetworkIndex(int network) override { networkIndex = network; }
    CoolingNetwork* network() const override;

    /// From the parameters, when there are 6 or 15 of them, at an air flow in m³/s.
    void updateLiquidFraction(float airFlow);

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    bool hasEffectiveTemperature() const;

    AirStream air_; ///< as last given
};

} // namespace Ventrix
