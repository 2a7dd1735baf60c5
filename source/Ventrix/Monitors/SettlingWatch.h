#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Ventrix {

class ComputationalGrid;
class RegionCntrl;
class Sensor;
class Variable;

/// Watches the temperatures that a steady solve reports of its regions (of the air that enters and leaves each, and
/// of its solids) and its temperature sensors for a movement that its residuals do not show. A slow recirculation, such
/// as hot air that wraps round the end of a row of cabinets, or two such ends that trade their share of it, moves
/// little air: its residual is a small part of that of the jets that set the scale, and the velocities fall below their
/// stop while the hottest inlet of a cabinet still drifts by several per cent of the model's temperature range.
///
/// What a value still has to go is taken as its present rate of change, its span over the last `lag` iterations,
/// times the time in which it slows by a factor e: that of its span over the `lag` iterations before, and no less than
/// that in which the residuals fall by e over the last `decayWindow`. A value that does not slow is taken to slow by e
/// in `slowestDecay` iterations. A solve has settled where no value has more than `farthest` of the range of the
/// values (or of the temperature field, where there is but one) to go. A termination factor above `usualFactor`, that
/// of a model whose Termination Factor is 1, widens that share as much, so that a larger one stops sooner here too.
///
/// A value that swings about a level that no longer moves, as the air by the partitions of a contained aisle may in a
/// cycle of some hundred iterations, or that jitters, never slows over `lag` iterations, and that estimate would take
/// it for one still on its way. So the watch also follows each value over the last `slowestDecay` iterations: where it
/// has swung no wider over their later half than over their earlier, it has at most half its swing over them to go, and
/// what the trend fitted through them carries it in `slowestDecay` iterations, and the lesser of the two estimates
/// counts. A value that settles as one that slows by e in up to `slowestDecay` iterations does has no farther to go
/// than either says; one that still drifts, however slowly, moves its trend, and one whose swing grows is not eased.
///
/// The pressures, speeds and flows that the solve reports are watched alike: those of its pressure and speed sensors,
/// the flows that enter and leave each region, the drop across each resistance and the mean pressure of each fan's
/// outlet and inlet, on its curve or at a fixed flow, which give its rise. In a duct or a channel they settle last: the profile of the flow develops along
/// it, and with it the friction, long after the residuals of the velocities have met their stop, so that the pressure
/// gradient between two sensors once lay several per cent from its floor at the stop, farther on a finer grid. Each
/// kind is weighed against its own scale, with the same share: a pressure against the greatest of the reported
/// pressures, which are above the ambient one, or their range where that is wider (as it may be in a model without an
/// opening), or that of the pressure field where there is but one; a speed and a flow against the greatest that is
/// reported of its kind. Two sensors side by side read nearly the same pressure, and their range is no measure of
/// either: the sunlit office's, 0.24 mPa apart at some −22 mPa, would have held its stop 300 iterations more.
class SettlingWatch {
public:
    static constexpr int lag = 50;
    static constexpr int decayWindow = 50;
    static constexpr double slowestDecay = 1000;
    static constexpr double farthest = 0.002;
    static constexpr double usualFactor = 0.1;
    /// Of `lag` iterations each, that follow the values over the last `slowestDecay`
    static constexpr int courses = static_cast<int>(slowestDecay) / lag;

    /// To be told before a solve that goes on from an earlier run which ended before it met its stop. The watch has
    /// not seen how the temperatures moved, and watches them for `lag` iterations of its own before it calls them
    /// settled: it would else take them for settled at the first iteration whose residuals meet their stop.
    void goOnUnsettled() { unseenBefore_ = true; }
    /// To be told after each outer iteration of a steady solve, with its largest residual over its stop.
    void observe(const RegionCntrl& regions, std::span<const Sensor* const> sensors, double largestRatio);
    /// What a watched value is, which sets the scale that it is weighed against.
    enum class Kind { Temperature, Pressure, Speed, Flow };
    /// How far the values of one group still have to go, against what the stop allows, in the unit of the value that
    /// lies farthest: of the temperatures in K; of the pressures, speeds and flows, of the one whose share of what
    /// its kind allows is the greatest.
    struct Distance {
        double toGo = 0; ///< the farthest that a value has to go
        double allowed = 0;
        int value = -1; ///< which value that is, as `nameOf` names it; -1 where none moves or none was asked
        Kind kind = Kind::Temperature;

        bool isSettled() const { return toGo == 0 || (allowed > 0 && toGo <= allowed); }
        /// The unit of `toGo` and `allowed`
        const char* unit() const;
    };
    /// How far the reported temperatures, and the reported pressures, speeds and flows, still have to go.
    struct Progress {
        bool watched = true; ///< false while a solve that went on has yet to watch them for `lag` iterations
        Distance temperatures;
        Distance flow;

        bool isSettled() const { return watched && temperatures.isSettled() && flow.isSettled(); }
    };
    /// Collective. Which value has the farthest to go is found on request. `pressure`, where the flow is solved,
    /// scales a single reported pressure.
    Progress progressOf(const Variable& temperature, const Variable* pressure, const ComputationalGrid& grid,
                        double terminationFactor, bool findsValue = false) const;
    /// Whether the reported values have settled. Collective.
    bool isSettled(const Variable& temperature, const Variable* pressure, const ComputationalGrid& grid,
                   double terminationFactor) const
    {
        return progressOf(temperature, pressure, grid, terminationFactor).isSettled();
    }
    /// The kind of the sensor's quantity, where it is watched.
    static std::optional<Kind> kindOf(const Sensor& sensor);
    /// The value that `observe` took at that place, as a message names it.
    static std::string nameOf(int value, const RegionCntrl& regions, std::span<const Sensor* const> sensors);

private:
    /// What `lag` iterations, or the fewer since the last such, did of each value: where a value was not measured in
    /// each of them, its count falls short.
    struct Course {
        int iterations = 0;
        std::vector<int> counts;
        std::vector<float> lowest, highest;
        std::vector<double> sums, moments; ///< of the values, and of each times its iteration within the course
    };

    /// A value's swing over the courses, half and in all, and its trend; none where it was not measured throughout.
    struct Swing {
        double laterSpan = 0, earlierSpan = 0, span = 0;
        double trend = 0; ///< per iteration
    };

    std::optional<Swing> swingOf(std::size_t k) const;

    std::deque<std::vector<float>> values_; ///< the newest first, at most 2 `lag` + 1
    std::vector<Kind> kinds_;               ///< of the newest values
    std::deque<double> ratios_;             ///< the newest first, at most `decayWindow` + 1
    std::deque<Course> courses_;            ///< the newest first, which may be under way, and the `slowestDecay` before
    bool unseenBefore_ = false;
};

} // namespace Ventrix
