#pragma once

#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Heat/CoolingNetworkNode.h"
#include "Ventrix/Attributes/RegionAttribute.h"

#include <vector>

namespace Ventrix {

/// A liquid-cooled coil in the air flow. Its region works out the heat of each division cell by cell; this holds the
/// coolant side and the coil's thermal mass. Heat is positive when it warms the air.
class HeatExchanger final : public RegionAttribute, public CoolingNetworkNode {
public:
    static constexpr auto listType = RegionAttributeType::HeatExchanger;

    // The values of all three are stored in files.
    enum class Configuration { CoolantFlow = 0, NominalCapacity = 1, SecondaryAir = 2 };
    enum class FlowOption { Fixed = 0, Controlled = 1 };
    enum class AirHtcOption { PowerLaw = 0, Curve = 1 };

    /// The heat transfer rate over the air speed at one coolant flow. Safe inside a loop over cells.
    class TransferLaw {
    public:
        float at(float airSpeed) const;

    private:
        friend HeatExchanger;
        float coefficient_ = 0; ///< 0: no transfer
        float referenceAirSpeed_ = 0;
        float coolantResistance_ = 1; ///< relative to that at the reference flow
        const CurveControl* curve_ = nullptr;
        CurveControl::Sample sample_;
    };

    bool active = true;
    Configuration coolingConfiguration = Configuration::CoolantFlow;
    float nominalCoolingCapacity = 0; ///< W
    float totalHeatCapacity = 1000;   ///< of the coil and the coolant in it, J/K

    // The air side
    AirHtcOption airHtcOption = AirHtcOption::PowerLaw;
    float heatExchangeCoefficient = 0; ///< the heat transfer rate at the reference flows
    float referenceAirSpeed = 0;       ///< m/s
    int conductanceCurve = -1;         ///< curve control: the rate over the air speed
    bool externalWetting = false;      ///< water may evaporate from the coil as well as condense on it
    float massTransferScaling = 1;

    // The coolant side
    float coolantInletTemperature = 0;     ///< °C
    float referenceCoolantTemperature = 0; ///< °C
    float coolantDensity = 0;              ///< kg/m³
    float coolantHeatCapacity = 0;         ///< J/(kg K)
    float coolantFlowRate = 0;             ///< kg/s
    float referenceCoolantFlowRate = 0;    ///< kg/s
    FlowOption coolantFlowOption = FlowOption::Fixed;
    int controllerIndex = -1;
    int controllerResponseCurve = -1;
    int transientCurve = -1; ///< curve control that scales the coolant flow
    int chilledWaterIndex = -1;
    int networkIndex = -1;

    // Results
    float coolantOutletTemperature = 0; ///< °C
    float coolingPower = 0;             ///< W
    float condensation = 0;             ///< kg/s
    float coilHeatAbsorptionRate = 0;   ///< W stored in the coil during the last time step
    // By division, in the order of the coolant
    std::vector<float> coolantTemperatures;     ///< °C, the mean of the division's inlet and outlet
    std::vector<float> divisionHeat;            ///< W
    std::vector<float> divisionAirTemperatures; ///< °C

    HeatExchanger() : RegionAttribute(listType, "HeatExchanger") {}

    int settingsVersion() const override { return 20; }
    bool hasState() const override { return true; }
    /// 0: the coolant's inlet temperature; 1: its outlet temperature.
    double resultValue(int result) const override;
    void setTransientMultiplier(int curve) override { transientCurve = curve; }
    bool equals(const RegionAttribute& other) const override;

    bool isSource() const override { return true; }
    float coolantMassFlow() const override { return coolantFlowFactor() * coolantFlowRate; }
    float networkHeat(float temperature) override;
    float coolantTemperature() const override { return coolantInletTemperature; }
    void setNetworkIndex(int network) override { networkIndex = network; }
    CoolingNetwork* network() const override;

    /// Sizes the three lists by division. New divisions start at the reference coolant temperature.
    void setDivisionCount(int count);
    /// Null unless a controller sets the coolant flow.
    Controller* controller() const;
    /// The multiplier of the coolant flow. Collective.
    float coolantFlowFactor() const;
    /// Collective: take it once, ahead of a loop over cells.
    TransferLaw transferLaw() const;
    float heatTransferRate(float airSpeed) const { return transferLaw().at(airSpeed); }
    /// The coil's heat capacity over the time step, W/K; 0 in a steady run.
    float storageRate() const;
    /// The heat that the coolant carries away, W.
    float heatToCoolant() const;
    /// From the cooling power, or in the transient form from the division temperatures.
    void updateOutletTemperature(bool transientForm);
    /// Advances the division temperatures over the step that has just ended.
    void endTimeStep();

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    void describeAirSide(Record r);
    void describeCoolant(Record r);
    void describeCoolantTemperatures(Record r, std::string_view item);
    template <class Evaluate>
    float flowFactor(Evaluate evaluate) const;
};

} // namespace Ventrix
