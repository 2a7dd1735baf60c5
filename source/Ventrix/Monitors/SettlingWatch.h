#pragma once

#include <deque>
#include <vector>

namespace Ventrix {

class ComputationalGrid;
class RegionCntrl;
class Variable;

/// Watches the temperatures that a steady solve reports of its regions (of the air that enters and leaves each, and
/// of its solids) for a movement that its residuals do not show. A slow recirculation, such as hot air that wraps
/// round the end of a row of cabinets, or two such ends that trade their share of it, moves little air: its residual
/// is a small part of that of the jets that set the scale, and the velocities fall below their stop while the hottest
/// inlet of a cabinet still drifts by several per cent of the model's temperature range.
///
/// What a value still has to go is taken as its present rate of change, its span over the last `lag` iterations, times
/// the time in which the residuals fall by a factor e, over the last `decayWindow`: the solve settles at that rate. A
/// solve has settled where no value has more than `farthest` of the range of the values (or of the temperature field,
/// where there is but one) to go. Residuals that do not fall are taken to fall by e in `slowestDecay` iterations.
class SettlingWatch {
public:
    static constexpr int lag = 50;
    static constexpr int decayWindow = 50;
    static constexpr double slowestDecay = 1000;
    static constexpr double farthest = 0.002;

    /// To be told after each outer iteration of a steady solve, with its largest residual over its stop.
    void observe(const RegionCntrl& regions, double largestRatio);
    /// Whether the reported temperatures have settled. Collective.
    bool isSettled(const Variable& temperature, const ComputationalGrid& grid) const;

private:
    std::deque<std::vector<float>> values_; ///< the newest first, at most `lag` + 1
    std::deque<double> ratios_;             ///< the newest first, at most `decayWindow` + 1
};

} // namespace Ventrix
