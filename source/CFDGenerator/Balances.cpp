#include "CFDGenerator/Balances.h"

#include "CFDGenerator/Schedule.h"

#include <fmt/format.h>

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

void Balances::addHeatSink(const Box& where)
{
    hasHeatSink_ = true;
    paths.addSink(where);
}

void Balances::addOpening(const Box& where)
{
    hasOpening_ = true;
    addHeatSink(where);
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
