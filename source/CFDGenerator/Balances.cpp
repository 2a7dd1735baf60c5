#include "CFDGenerator/Balances.h"

#include "CFDGenerator/Schedule.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace CFDGenerator {

void Balances::addHeat(const Entity& source, double power, const Box& where)
{
    if (power > 0)
        paths.addSource(source, where);
    totalPower_ += power;
    if (std::abs(power) > greatestPower_) {
        greatestPower_ = std::abs(power);
        greatestSource_ = &source;
    }
}

void Balances::addBodyHeat(const Entity& body, double power, const Box& where)
{
    addHeat(body, power, where);
    if (power > 0)
        bodies_.push_back({&body, power,
                           2 * (where.width(0) * where.width(1) + where.width(1) * where.width(2) +
                                where.width(2) * where.width(0))});
}

void Balances::addHeatSink(const Box& where)
{
    hasHeatSink_ = true;
    hasFixedTemperature_ = true;
    paths.addSink(where);
}

void Balances::addOpening(const Box& where)
{
    hasOpening_ = true;
    hasHeatSink_ = true;
    paths.addSink(where);
}

void Balances::addCooling(const Entity& unit, double capacity, const Box& where)
{
    paths.addSink(where);
    capacity_ += capacity;
    if (!firstUnit_)
        firstUnit_ = &unit;
}

void Balances::addFixedFlow(const Entity& vent, double flow, const EntityModel::Curve& schedule)
{
    flows_.push_back({&vent, schedule.empty() ? EntityModel::Curve{{0, flow}} : schedule});
}

void Balances::checkHeat(Findings& findings, const Box& domain) const
{
    if (!greatestSource_)
        return;
    if (hasHeatSink_ || (firstUnit_ && totalPower_ <= capacity_))
        paths.check(domain, findings);
    else if (firstUnit_)
        findings.critical(*firstUnit_, "Heat Balance",
                          fmt::format("the cooling units can remove {:g} W of the {:g} W that the model gives off, and "
                                      "the rest has no way out.",
                                      capacity_, totalPower_));
    else
        findings.critical(*greatestSource_, "Heat Balance",
                          fmt::format("its heat has no way out: the model gives off {:g} W, and has no cooling unit, "
                                      "air supply, opening or wall with a temperature{}.",
                                      totalPower_,
                                      shutOpening_ ? " that takes it: " + shutOpening_->describe() +
                                                         " is an open side, but with the flow not solved no air "
                                                         "passes it, so it lets no heat out, whatever its Temperature"
                                                   : ""));
}

namespace {

/// To two figures, as a whole number: 19,939 is "20000".
std::string roughly(double value)
{
    const double step = std::pow(10.0, std::floor(std::log10(value)) - 1);
    return fmt::format("{:.0f}", std::round(value / step) * step);
}

} // namespace

void Balances::checkStillAir(Findings& findings, bool radiates, double ambientTemperature) const
{
    const bool flows = std::ranges::any_of(flows_, [](const FixedFlow& fixed) {
        return std::ranges::any_of(fixed.flow, [](const auto& point) { return point.y != 0; });
    });
    if (radiates || movesAir_ || flows || varyingFlow_ || firstUnit_ || hasFixedTemperature_)
        return;
    // Still air takes up some 10 W/m² from a surface for each kelvin by which it lies above the air (free convection
    // from small bodies, 5 to 10 W/(m² K)); the estimate counts every side of the body's box, the most it has.
    constexpr double stillAir = 10; // W/(m² K)
    const double limit = ambientTemperature + 273.15;
    for (const Body& body : bodies_) {
        const double flux = body.power / body.area, rise = flux / stillAir;
        if (body.area > 0 && rise > limit)
            findings.warn(
                *body.entity, "Heat Balance",
                fmt::format("only still air can take its {:g} W: nothing moves the air, nothing of a given temperature "
                            "takes the heat, and the Radiation Model is None. Its surface of {:.2g} m² gives off some "
                            "{} W/m², and still air takes up some {:g} W/m² for each kelvin by which a surface lies "
                            "above it, so it would lie some {} K above the air, beyond what buoyant air can carry: "
                            "its temperatures lie far from any real ones. Give its heat a way out: radiation, which "
                            "the Solution Control's Radiation Model Full turns on, or, where the model can hold them, "
                            "a fan that blows over it, a heat sink or a body that spreads its heat.",
                            body.power, body.area, roughly(flux), stillAir, roughly(rise)));
    }
}

void Balances::checkAir(Findings& findings) const
{
    if (hasOpening_)
        return;
    if (varyingFlow_)
        return findings.critical(*varyingFlow_, "Flow Balance",
                                 "its flow follows a curve, so the model needs an opening.");
    // The flows are linear between the points of their schedules.
    std::set<double> times;
    for (const FixedFlow& fixed : flows_)
        for (const auto& point : fixed.flow)
            times.insert(point.x);

    constexpr double tolerance = 1e-4; // the solver's
    for (const double time : times) {
        double in = 0, out = 0, greatest = 0;
        const Entity* largestVent = nullptr;
        for (const FixedFlow& fixed : flows_) {
            const double flow = valueAt(fixed.flow, time);
            (flow > 0 ? in : out) += std::abs(flow);
            if (std::abs(flow) > greatest) {
                greatest = std::abs(flow);
                largestVent = fixed.vent;
            }
        }
        if (std::abs(in - out) > tolerance * in)
            return findings.critical(
                *largestVent, "Flow Balance",
                fmt::format("the fixed flows do not balance{}: {:g} m3/s enter and {:g} m3/s leave, and no opening "
                            "makes up the difference.",
                            times.size() > 1 ? fmt::format(" at {:g} s", time) : "", in, out));
    }
}

} // namespace CFDGenerator
