#include "Ventrix/Attributes/Heat/IndirectAirCoolingStages.h"

#include "Ventrix/Attributes/Heat/Water.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

using namespace Psychrometry;

namespace {

using Stages = IndirectAirCoolingStages;

/// The resistance of one side of the exchanger, relative to that at its reference flow.
float relativeResistance(const Stages::Stream& stream)
{
    return stream.referenceFlow > 0 ? std::pow(stream.referenceFlow / stream.flow, 0.8f) : 1;
}

/// The two streams on their way through the stages.
class Pass {
public:
    Pass(const Stages& stages, double evaporationFraction)
        : stages_(stages), fraction_(evaporationFraction), density_(stages.external.density),
          internal_(stages.internal.inletTemperature), external_(stages.external.inletTemperature),
          humidity_(stages.externalInletHumidity)
    {
    }

    Stages::Result run()
    {
        const int count = stages_.isSprayed() ? std::max(stages_.stageCount, 1) : 1;
        double temperatureSum = 0;
        double humiditySum = 0;
        for (int stage = 0; stage < count; ++stage) {
            moisture_ = humidityFromRelative(humidity_, external_, density_);
            if (stages_.isSprayed()) {
                limitEvaporation();
                evaporate();
            }
            temperatureSum += external_;
            humiditySum += humidity_;
            exchange();
        }
        const double outletMoisture = humidityFromRelative(humidity_, external_, density_);
        return {.heat = static_cast<float>(heat_),
                .internalOutletTemperature = static_cast<float>(internal_),
                .externalOutletTemperature = static_cast<float>(external_),
                .externalOutletHumidity = static_cast<float>(humidity_),
                .externalOutletWetBulb = static_cast<float>(wetBulbTemperature(outletMoisture, external_, density_)),
                .specificHumidity = static_cast<float>(moisture_),
                .meanExternalTemperature = static_cast<float>(temperatureSum / count),
                .meanExternalHumidity = static_cast<float>(humiditySum / count),
                .waterEvaporated = static_cast<float>(evaporated_),
                .evaporationHeat = static_cast<float>(evaporationHeat_)};
    }

private:
    /// A stage may evaporate what air of its temperature and of the inlet's relative humidity would take.
    void limitEvaporation()
    {
        const double moisture = humidityFromRelative(stages_.externalInletHumidity, external_, density_);
        const double wetBulb = wetBulbTemperature(moisture, external_, density_);
        stageLimit_ = (saturationHumidity(wetBulb, external_, density_) - moisture) * stages_.adiabaticFraction *
                      fraction_ * stages_.external.massFlow();
    }

    /// kg/s
    double availableWater() const { return std::min(stageLimit_, stages_.waterFlow * Water::density - evaporated_); }

    void evaporate()
    {
        const double massFlow = stages_.external.massFlow();
        const double wetBulb = wetBulbTemperature(moisture_, external_, density_);
        const double deficit = saturationHumidity(wetBulb, external_, density_) - moisture_;
        const double wanted = std::min(1.0, fraction_) * stages_.adiabaticFraction * deficit * massFlow;
        const double water = std::max(0.0, std::min(wanted, availableWater()));
        const double heat = -water * Water::evaporationHeat(external_, stages_.waterTemperature);

        const double dryBulb = water > 0 ? std::lerp(external_, wetBulb, water / massFlow / deficit) : external_;
        const double pressure = airPressure(external_, density_) * (dryBulb + zeroCelsius) / (wetBulb + zeroCelsius);
        moisture_ += water / massFlow;
        humidity_ = relativeHumidity(moisture_, dryBulb, pressure);
        external_ += heat / stages_.external.capacityFlow();
        evaporated_ += water;
        stageLimit_ -= water;
        evaporationHeat_ += heat;
    }

    /// W that water on the exchanger's surface could draw from the internal stream, negative.
    double wetSurfaceHeat() const
    {
        if (!stages_.isSprayed())
            return 0;
        const double deficit = saturationHumidity(internal_, internal_, density_) - moisture_;
        return -std::min(availableWater(), deficit * stages_.external.massFlow()) *
               Water::evaporationHeat(stages_.waterTemperature, internal_);
    }

    void exchange()
    {
        const double internalFlow = stages_.internal.capacityFlow();
        const double externalFlow = stages_.external.capacityFlow();
        const double difference = external_ - internal_;
        const double greatest = std::max(difference * externalFlow + wetSurfaceHeat(), difference * internalFlow);
        const double heat = std::min(greatest * stages_.effectivenessAtFlows(), 0.0);
        const double enteringMoisture = humidityFromRelative(humidity_, external_, density_);

        heat_ += heat;
        internal_ += heat / internalFlow;
        external_ -= heat / externalFlow;
        if (fraction_ > 1)
            evaporate();
        else
            humidity_ = relativeHumidity(enteringMoisture, external_, airPressure(external_, density_));
    }

    const Stages& stages_;
    const double fraction_;
    const double density_; ///< of the outside air
    double internal_;      ///< °C
    double external_;      ///< °C
    double humidity_;      ///< of the outside air, %
    double moisture_ = 0;  ///< the same in kg/kg
    double heat_ = 0;
    double evaporated_ = 0;
    double stageLimit_ = 0; ///< kg/s that the stage may still evaporate
    double evaporationHeat_ = 0;
};

double inletMoisture(const Stages& stages)
{
    return humidityFromRelative(stages.externalInletHumidity, stages.external.inletTemperature,
                                stages.external.density);
}

/// The part of the way from the inlet's moisture to saturation at the outlet's wet bulb that the outside air has gone.
double humidification(const Stages& stages, const Stages::Result& result)
{
    const double density = stages.external.density;
    const double inlet = inletMoisture(stages);
    const double outlet =
        humidityFromRelative(result.externalOutletHumidity, result.externalOutletTemperature, density);
    const double saturated = saturationHumidity(result.externalOutletWetBulb, result.externalOutletWetBulb, density);
    return (outlet - inlet) / (saturated - inlet);
}

Stages::Result unchangedStreams(const Stages& stages)
{
    return {.internalOutletTemperature = stages.internal.inletTemperature,
            .externalOutletTemperature = stages.external.inletTemperature,
            .externalOutletHumidity = stages.externalInletHumidity,
            .externalOutletWetBulb = stages.externalInletWetBulb(),
            .specificHumidity = static_cast<float>(inletMoisture(stages)),
            .meanExternalTemperature = stages.external.inletTemperature,
            .meanExternalHumidity = stages.externalInletHumidity};
}

} // namespace

// A side without a reference flow keeps the effectiveness as given, where taking its resistance as 0 would make any
// exchanger a perfect one; and an effectiveness outside 0 to 1 is held to it, where its logarithm has no value.
float IndirectAirCoolingStages::effectivenessAtFlows() const
{
    const float relativeConductance = 2 / (relativeResistance(internal) + relativeResistance(external));
    return 1 - std::pow(1 - std::clamp(effectiveness, 0.0f, 1.0f), relativeConductance);
}

float IndirectAirCoolingStages::externalInletWetBulb() const
{
    return static_cast<float>(wetBulbTemperature(inletMoisture(*this), external.inletTemperature, external.density));
}

Stages::Result IndirectAirCoolingStages::runStages(float evaporationFraction) const
{
    return Pass(*this, evaporationFraction).run();
}

Stages::Result IndirectAirCoolingStages::solve() const
{
    if (!(internal.capacityFlow() > 0 && external.capacityFlow() > 0))
        return unchangedStreams(*this);
    if (stageCount < 2 || !isSprayed())
        return runStages(evaporatorEfficiency);

    // The efficiency is that of all the stages together: find the fraction of each that gives it.
    constexpr double tolerance = 1e-4;
    constexpr int maxPasses = 51;
    const double target = adiabaticFraction * evaporatorEfficiency;
    float low = 0;
    float high = 1;
    for (int pass = 1;; ++pass) {
        const float fraction = (low + high) / 2;
        const Result result = runStages(fraction);
        const double miss = humidification(*this, result) - target;
        if (std::abs(miss) <= tolerance || pass == maxPasses || fraction == low || fraction == high)
            return result;
        (miss > 0 ? high : low) = fraction;
    }
}

} // namespace Ventrix
