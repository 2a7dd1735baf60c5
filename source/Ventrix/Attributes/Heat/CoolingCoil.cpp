#include "Ventrix/Attributes/Heat/CoolingCoil.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Ventrix {

namespace {

constexpr double tolerance = 1e-6; // relative
constexpr int maxAdjustments = 50;

/// Null for a usable point.
const char* faultOf(const CoilPerformance& point)
{
    if (!(point.airFlow > 0 && point.coolantFlow > 0))
        return "Zero heat capacity in heat exchanger performance data";
    if (point.heat == 0 || point.temperatureDifference == 0)
        return "Zero power or delta-T in heat exchanger performance data";
    const double effectiveness =
        point.heat / (point.temperatureDifference * std::min(point.airFlow, point.coolantFlow));
    if (!(effectiveness >= 0 && effectiveness <= 1))
        return "Unrealistic effectiveness in heat exchanger performance data";
    return nullptr;
}

/// The positive x at which the rising function `heatAt` gives `heat`: doubles until it is passed, then bisects.
template <class Function>
double searchForHeat(double heat, double x, Function heatAt, const char* failure)
{
    double low = 0;
    double high = -1; // none yet
    for (int i = 0; i <= maxAdjustments; ++i) {
        const double reached = heatAt(x);
        if (std::abs(reached - heat) <= tolerance * heat)
            return x;
        (reached > heat ? high : low) = x;
        x = high < 0 ? 2 * x : (low + high) / 2;
    }
    throw std::runtime_error(failure);
}

/// The conductance of one side, relative to that at its rated flow.
double filmFactor(double flow, double ratedFlow)
{
    return std::max(std::pow(std::max(flow, 0.0) / ratedFlow, 0.8), 0.01);
}

/// How much the temperature difference closes for each watt exchanged, K/W.
double closingRate(double flow1, double flow2)
{
    return std::abs(1 / flow1 - 1 / flow2);
}

/// The heat of one section per kelvin at its start: implicit in the smaller flow, and never enough to cross over.
double sectionConductance(double ua, double flow1, double flow2, int sections)
{
    const double smaller = std::min(flow1, flow2);
    const double conductance = smaller * (ua / sections) / (smaller + ua / sections);
    const double closing = closingRate(flow1, flow2);
    return conductance * closing > 1 ? 1 / closing : conductance;
}

double findRatedUA(const CoilPerformance& rating, int sections)
{
    const double smaller = rating.validate();
    const double larger = std::max(rating.airFlow, rating.coolantFlow);
    const double heat = std::abs(rating.heat);
    const double start = std::abs(rating.temperatureDifference) - heat / larger;
    const double end = std::abs(rating.temperatureDifference) - heat / smaller;
    // The log-mean temperature difference gives the conductance of infinitely many sections.
    const double estimate =
        larger - smaller <= tolerance * larger ? heat / start : std::log(start / end) / closingRate(smaller, larger);
    return searchForHeat(
        heat, estimate, [&](double ua) { return sectionHeat(ua, start, smaller, larger, sections); },
        "Non-convergent solution in GetUA");
}

/// The conductances between the metal of one section and the two streams, W/K, and its heat capacity, J/K.
struct Section {
    double air = 0;
    double coolant = 0;
    double heatCapacity = 0;
};

/// One time step of every section. It runs with the air and so against the coolant: the coolant temperature of
/// `streams` is here the one that leaves the coil.
CoilHeats transientCoilStep(const Section& section, CoilStreams streams, double timeStep,
                            std::span<const double> before, std::span<double> after)
{
    const double conductance = section.air + section.coolant;
    const double decay = section.heatCapacity > 0 ? std::exp(-conductance * timeStep / section.heatCapacity) : 0;
    CoilHeats heats;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const double equilibrium =
            (section.coolant * streams.coolantTemperature + section.air * streams.airTemperature) / conductance;
        after[i] = equilibrium + (before[i] - equilibrium) * decay;
        const double stored = (after[i] - before[i]) * section.heatCapacity / timeStep;
        const double meanOverStep = equilibrium - stored / conductance;
        const double fromAir = (streams.airTemperature - meanOverStep) * section.air;
        const double toCoolant = (meanOverStep - streams.coolantTemperature) * section.coolant;
        if (streams.airFlow > 0)
            streams.airTemperature -= fromAir / streams.airFlow;
        if (streams.coolantFlow > 0)
            streams.coolantTemperature -= toCoolant / streams.coolantFlow;
        heats.stored += stored;
        heats.toCoolant += toCoolant;
        heats.fromAir += fromAir;
    }
    return heats;
}

} // namespace

double CoilPerformance::validate() const
{
    if (const char* fault = faultOf(*this))
        throw std::runtime_error(fault);
    return std::min(airFlow, coolantFlow);
}

bool CoilPerformance::isValid() const
{
    return !faultOf(*this);
}

double sectionHeat(double ua, double startDifference, double flow1, double flow2, int sections)
{
    if (ua <= 0 || flow1 <= 0 || flow2 <= 0)
        return 0;
    const double conductance = sectionConductance(ua, flow1, flow2, sections);
    const double remaining = 1 - conductance * closingRate(flow1, flow2);
    double heat = 0;
    double difference = startDifference;
    for (int i = 0; i < sections; ++i) {
        heat += conductance * difference;
        difference *= remaining;
    }
    return heat;
}

CoolingCoil::CoolingCoil(const CoilPerformance& rating, int sections)
    : rating_(rating), sections_(sections), ratedUA_(findRatedUA(rating, sections))
{
}

double CoolingCoil::scaledUA(double airFlow, double coolantFlow) const
{
    return ratedUA_ * 2 / (1 / filmFactor(airFlow, rating_.airFlow) + 1 / filmFactor(coolantFlow, rating_.coolantFlow));
}

double CoolingCoil::airSideShare(double airFlow, double coolantFlow) const
{
    const double coolant = filmFactor(coolantFlow, rating_.coolantFlow);
    return coolant / (coolant + filmFactor(airFlow, rating_.airFlow));
}

double CoolingCoil::coilHeatAtFlows(double difference, double airFlow, double coolantFlow) const
{
    if (std::min(airFlow, coolantFlow) <= 0)
        return 0;
    // The heat is linear in the difference at the start, which is the entering one less the change of the larger flow.
    const double perKelvin = sectionHeat(scaledUA(airFlow, coolantFlow), 1, airFlow, coolantFlow, sections_);
    return difference * perKelvin / (1 + perKelvin / std::max(airFlow, coolantFlow));
}

double CoolingCoil::GetOperatingC2(double heat, double difference, double airFlow) const
{
    if (heat * difference < 0 || std::abs(heat) >= std::abs(difference * airFlow))
        throw std::runtime_error("Unrealistic heat exchanger operating condition in GetOperatingC2");
    // No heat needs no coolant: the search, which measures its misses relative to the heat, would have none to
    // measure against and end in its error.
    if (heat == 0)
        return 0;
    return searchForHeat(
        std::abs(heat), rating_.coolantFlow,
        [&](double coolantFlow) { return coilHeatAtFlows(std::abs(difference), airFlow, coolantFlow); },
        "Non-convergent solution in GetOperatingC2");
}

std::vector<double> CoolingCoil::steadyCoilTemperatures(double heat, double airTemperature, double coolantTemperature,
                                                        double airFlow) const
{
    std::vector<double> temperatures(sections_, coolantTemperature);
    if (heat == 0 || airFlow <= 0)
        return temperatures;
    const double coolantFlow = GetOperatingC2(heat, airTemperature - coolantTemperature, airFlow);
    const double k = sectionConductance(scaledUA(airFlow, coolantFlow), airFlow, coolantFlow, sections_);
    const double share = airSideShare(airFlow, coolantFlow);

    // Marching with the smaller flow keeps errors from growing.
    if (coolantFlow > airFlow) {
        double air = airTemperature;
        double coolant = coolantTemperature + heat / coolantFlow;
        for (double& metal : temperatures) {
            const double nextAir = (coolant * k + airFlow * air) / (airFlow + k);
            metal = std::lerp(nextAir, coolant, share);
            coolant -= k * (air - coolant) / coolantFlow;
            air = nextAir;
        }
    } else {
        double air = airTemperature - heat / airFlow;
        double coolant = coolantTemperature;
        for (auto metal = temperatures.rbegin(); metal != temperatures.rend(); ++metal) {
            const double nextCoolant = (air * k + coolantFlow * coolant) / (coolantFlow + k);
            *metal = std::lerp(air, nextCoolant, share);
            air += k * (air - coolant) / airFlow;
            coolant = nextCoolant;
        }
    }
    return temperatures;
}

CoilHeats CoolingCoil::GetTransientQ(const CoilStreams& streams, double heatCapacity, double timeStep,
                                     std::span<double> temperatures) const
{
    const auto [airIn, coolantIn, airFlow, coolantFlow] = streams;
    if ((airFlow <= 0 && coolantFlow <= 0) || temperatures.empty())
        return {};

    const auto count = static_cast<double>(temperatures.size());
    const double ua = scaledUA(airFlow, coolantFlow) / count;
    const double share = airSideShare(airFlow, coolantFlow);
    Section section{.heatCapacity = heatCapacity / count};
    if (airFlow > 0) {
        const double film = std::min(ua / share, airFlow / 2);
        section.air = film * airFlow / (film + airFlow);
    }
    if (coolantFlow > 0)
        section.coolant = std::min(ua / (1 - share), coolantFlow / 2);

    // Shoot on the temperature at which the coolant leaves, until it enters at its own.
    const std::vector<double> before(temperatures.begin(), temperatures.end());
    double low = std::min({airIn, coolantIn, std::ranges::min(before)});
    double high = std::max({airIn, coolantIn, std::ranges::max(before)});
    const double allowedMiss = tolerance * (airIn != coolantIn ? std::abs(airIn - coolantIn) : high - low);
    CoilStreams trial = streams;
    for (int pass = 0; pass <= maxAdjustments; ++pass) {
        const CoilHeats heats = transientCoilStep(section, trial, timeStep, before, temperatures);
        const double entering = trial.coolantTemperature - (coolantFlow > 0 ? heats.toCoolant / coolantFlow : 0);
        if (std::abs(entering - coolantIn) <= allowedMiss || low == high)
            return heats;
        (entering > coolantIn ? high : low) = trial.coolantTemperature;
        trial.coolantTemperature = (low + high) / 2;
    }

    // Against a trickle of coolant an error grows faster than bisection can follow: leave the trickle out.
    std::ranges::copy(before, temperatures.begin());
    if (airFlow > coolantFlow && coolantFlow > 0)
        return GetTransientQ({airIn, coolantIn, airFlow, 0}, heatCapacity, timeStep, temperatures);
    throw std::runtime_error("Non-convergent solution in GetTransientQ");
}

} // namespace Ventrix
