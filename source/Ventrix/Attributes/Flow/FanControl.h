#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"
#include "Ventrix/Monitors/SensorGroup.h"

#include <vector>

namespace Ventrix {

class Controller;
class CurveControl;

/// Sets the speed of a fan, derates its curve by the fan laws, and keeps its operating point.
/// The fields named "curve" are indices of curve controls; one that names nothing counts as none.
class FanControl final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::FanControl;

    // The values of all three are stored in files.
    enum class DeratingType { FixedSpeed = 0, TemperatureCurve = 1, Controller = 2 };
    enum class PowerType { None = 0, Rated = 1, SpeedExponent = 2, Curve = 3 };
    enum class TemperatureControlType { None = 0, Sensors = 1 };

    DeratingType deratingType = DeratingType::FixedSpeed;
    float ratedSpeed = 0; ///< at which the fan curve holds; unless positive, the fan is not derated
    float fixedSpeed = 0;
    int temperatureCurve = -1; ///< the speed over the temperature
    TemperatureControlType temperatureControlType = TemperatureControlType::None;
    SensorGroup sensorGroup;
    int controllerIndex = -1;
    int responseCurveIndex = -1; ///< the speed ratio over the controller's output
    int transientMultiplierCurve = -1;
    int dllMultiplierCurve = -1; ///< value control
    int deltaPSensorCurve = -1;  ///< its controlling quantity is the pressure rise of a fan of given flow

    PowerType powerType = PowerType::None;
    float ratedPower = 0; ///< W
    float powerExponent = 0;
    int powerCurve = -1; ///< the power over the speed

    // The operating point, now and at the previous update
    float fanSpeed = 0;
    float deltaP = 0;      ///< Pa
    float totalDeltaP = 0; ///< Pa
    float flowRate = 0;    ///< the magnitude, m³/s
    float previousDeltaP = 0;
    float previousTotalDeltaP = 0;
    float previousFlowRate = 0;
    float operatingTemperature = -274; ///< °C at which the temperature curve was read

    // Per outlet face; the solution matrix fills them.
    std::vector<float> outletPressures;
    std::vector<float> outletFlows;

    FanControl();

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 30; }
    void resolveReferences() override;
    bool hasState() const override { return true; }
    void setTransientMultiplier(int curve) override { transientMultiplierCurve = curve; }
    int dllMultiplier() const override { return dllMultiplierCurve; }
    void setDllMultiplier(int control) override { dllMultiplierCurve = control; }

    Controller* controller() const;
    /// Updates the speed, and returns it over the rated speed.
    float speedRatio();
    /// The flow of the derated curve, of flow over pressure rise, at the present pressure rise. Collective.
    float deratedFlow(CurveControl& fanCurve);
    /// The slope of the derated curve at the operating point that `deratedFlow` found.
    float deratedSlope(const CurveControl& fanCurve) const;
    /// The flow of a fan that delivers `ratedFlow` at its rated speed, whatever the pressure. Collective.
    float scaledFlow(float ratedFlow);
    /// The power drawn at the present speed, W.
    float power() const;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    void describeSpeed(Record r);
    void describePower(Record r);
    void describeOutletDistribution(Record r) const;
    float unscaledSpeed();
    float presentSpeedRatio() const { return ratedSpeed > 0 ? fanSpeed / ratedSpeed : 1; }
    void keepAsPrevious();
    void measurePressureRise(CurveControl& curve);
};

} // namespace Ventrix
