#include "Ventrix/Monitors/ResidualFloor.h"

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace Ventrix {
namespace {

/// What a field has done over a window: its largest move at a cell, where, and the extremes of its values (of its
/// length, for a vector field, whose least is then 0).
struct Move {
    double largest = 0;
    int cell = -1;
    double least = HUGE_VAL;
    double greatest = -HUGE_VAL;
    double squares = 0; ///< the sum of the squares of the moves of the cells that are not dummies
    double cells = 0;   ///< their count
};

bool isAnswer(const Variable& variable)
{
    return !variable.isVelocityComponent() && !variable.isPressure() && !variable.isTurbulenceVariable() &&
           variable.maximumInnerIterations > 0 && variable.checkConvergence;
}

std::vector<float> copyOf(const Variable& variable)
{
    return variable.visitValues([](auto values) { return std::vector<float>(values.begin(), values.end()); });
}

/// The components' present values against those at the window's start, over the cells that this rank owns; a
/// vector field moves and ranges by its length.
Move moveOf(const std::vector<std::span<const float>>& now, const std::vector<std::vector<float>>& before,
            const ComputationalGrid& grid)
{
    Move move;
    std::size_t count = now.front().size();
    for (std::size_t c = 0; c < now.size(); ++c)
        count = std::min({count, now[c].size(), before[c].size()});
    for (std::size_t cell = 0; cell < count; ++cell) {
        if (grid.isHaloCell(static_cast<int>(cell)))
            continue;
        double squares = 0, length = 0;
        for (std::size_t c = 0; c < now.size(); ++c) {
            const double value = now[c][cell];
            squares += (value - before[c][cell]) * (value - before[c][cell]);
            length += value * value;
        }
        if (now.size() == 1) {
            move.least = std::min(move.least, static_cast<double>(now[0][cell]));
            move.greatest = std::max(move.greatest, static_cast<double>(now[0][cell]));
        } else {
            move.least = 0;
            move.greatest = std::max(move.greatest, std::sqrt(length));
        }
        if (!grid.isDummyCell(static_cast<int>(cell))) {
            move.squares += squares;
            ++move.cells;
        }
        if (const double moved = std::sqrt(squares); moved > move.largest) {
            move.largest = moved;
            move.cell = static_cast<int>(cell);
        }
    }
    return move;
}

/// The rank that holds the largest move tells where it is.
Point whereOverRanks(const Move& local, double largest, const ComputationalGrid& grid)
{
    double holder = local.cell >= 0 && local.largest == largest ? Mpi::rank() : -1;
    Mpi::Reduction().max(holder).run();
    Point where{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    if (holder == Mpi::rank())
        where = grid.cellCentre(local.cell);
    double x = where.x, y = where.y, z = where.z;
    Mpi::Reduction().max(x, y, z).run();
    return {x, y, z};
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

} // namespace

double ResidualFloor::largestRatio(const VariableCntrl& variables)
{
    double largest = 0;
    for (const Variable* variable : variables.variables) {
        if (variable->maximumInnerIterations <= 0 || !variable->checkConvergence)
            continue;
        const double stop = static_cast<double>(variable->residualNormaliser) * variable->stopResidualSum;
        if (stop > 0)
            largest = std::max(largest, variable->initialResidual / stop);
    }
    return largest;
}

void ResidualFloor::takeSnapshot(const VariableCntrl& variables)
{
    snapshot_.clear();
    if (variables.velocity[0] && !variables.cellVelocity[0].values.empty()) {
        Field velocity{"velocity", "m/s", nullptr, {}};
        for (const Variable& component : variables.cellVelocity)
            velocity.components.push_back(component.values);
        snapshot_.push_back(std::move(velocity));
    }
    for (const Variable* variable : variables.variables)
        if (isAnswer(*variable)) {
            std::string name = variable->name;
            std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
            snapshot_.push_back({name, variable->isTemperature() ? "K" : "", variable, {copyOf(*variable)}});
        }
}

void ResidualFloor::takeNextSnapshot(const VariableCntrl& variables, const ComputationalGrid& grid, bool second)
{
    for (Field& field : snapshot_) {
        std::vector<float> scalar;
        std::vector<std::span<const float>> now;
        if (field.source) {
            scalar = copyOf(*field.source);
            now.emplace_back(scalar);
        } else {
            for (const Variable& component : variables.cellVelocity)
                now.emplace_back(component.values);
        }
        if (second)
            field.twoSteps = moveOf(now, field.components, grid).largest;
        else {
            field.next.clear();
            for (const std::span<const float> values : now)
                field.next.emplace_back(values.begin(), values.end());
        }
    }
}

ResidualFloor::Finding ResidualFloor::observe(int iteration, const VariableCntrl& variables,
                                              const ComputationalGrid& grid)
{
    const double ratio = largestRatio(variables);
    if (ratio <= 0) {
        // No residual is tested: the watch starts anew at the next iteration that tests one. A window begun at 0
        // would hold 0 as the least before every window after it, and the residuals would never seem to fall.
        windowStart_ = -1;
        return {};
    }
    if (windowStart_ < 0) {
        windowStart_ = iteration;
        leastBefore_ = leastInWindow_ = ratio;
        takeSnapshot(variables);
        return {};
    }
    leastInWindow_ = std::min(leastInWindow_, ratio);
    if (iteration == windowStart_ + 1 || iteration == windowStart_ + 2)
        takeNextSnapshot(variables, grid, iteration == windowStart_ + 2);
    if (iteration - windowStart_ < window)
        return {};
    return closeWindow(iteration, variables, grid);
}

ResidualFloor::Finding ResidualFloor::closeWindow(int iteration, const VariableCntrl& variables,
                                                  const ComputationalGrid& grid)
{
    // Over an even number of iterations, from the iteration after the start where the end cuts a window short at an
    // odd count.
    const bool fromNext = (iteration - windowStart_) % 2 != 0 && !snapshot_.empty() && !snapshot_.front().next.empty();
    const int length = iteration - windowStart_ - (fromNext ? 1 : 0);
    const bool hasFallen = leastInWindow_ < fall * leastBefore_;
    const bool atStop = leastInWindow_ <= 1;
    stalledWindows_ = hasFallen ? 0 : stalledWindows_ + 1;
    windowsAtStop_ = atStop ? windowsAtStop_ + 1 : 0;
    const double least = leastInWindow_;
    Finding finding;
    std::string stall;
    if (!hasFallen || atStop) {
        // Each field's move, in its unit and as a share of its range, over all ranks.
        std::vector<std::string> moves, reversals, moving, stillFields, slight, flipped;
        bool still = true;
        bool airMoves = false; // by more than `unsteadiness` of its range, whether or not it is named
        // At the stop, a settling answer moves by less than in the windows before, in each field that moves: over
        // pairs of windows, since a swing that dies away can move more in one window than in the one before.
        bool swingsAtStop = false;
        movesAtStop_.resize(snapshot_.size());
        wholeMovesAtStop_.resize(snapshot_.size());
        for (std::size_t f = 0; f < snapshot_.size(); ++f) {
            const Field& field = snapshot_[f];
            std::vector<float> scalar;
            std::vector<std::span<const float>> now;
            if (field.source) {
                scalar = copyOf(*field.source);
                now.emplace_back(scalar);
            } else {
                for (const Variable& component : variables.cellVelocity)
                    now.emplace_back(component.values);
            }
            const Move local = moveOf(now, fromNext ? field.next : field.components, grid);
            // Its move from one iteration to the next, at the window's start, which an even count cancels where it
            // reverses every iteration.
            Move localSwing, localTwo;
            if (!field.next.empty()) {
                std::vector<std::span<const float>> after(field.next.begin(), field.next.end());
                localSwing = moveOf(after, field.components, grid);
            }
            if (field.twoSteps)
                localTwo.largest = *field.twoSteps;
            double largest = local.largest, swing = localSwing.largest, lowest = local.least, highest = local.greatest;
            double squares = local.squares, cells = local.cells, twoSteps = localTwo.largest;
            Mpi::Reduction().max(largest, swing, highest, twoSteps).min(lowest).sum(squares, cells).run();
            const double range = highest >= lowest ? highest - lowest : 0;
            const Point where = whereOverRanks(local, largest, grid);
            const Point swingsAt = whereOverRanks(localSwing, swing, grid);
            const std::string unit = field.unit.empty() ? "" : " " + field.unit;
            const double share = range > 0 ? largest / range : 0;
            // The root mean square of the cells' moves, a share of the range: what the field as a whole has done.
            const double wholeShare = range > 0 && cells > 0 ? std::sqrt(squares / cells) / range : 0;
            if (largest > stillness * range || swing > stillness * range)
                still = false;
            else
                stillFields.push_back(fmt::format("{:.2g}{} in {}", largest, unit, field.name));
            if (!field.source && std::max(largest, swing) > unsteadiness * range)
                airMoves = true;
            // Back where it was after two iterations: it flips, as no flow does over its false time steps.
            const bool comesBack = field.twoSteps.has_value() && twoSteps < 0.5 * swing;
            if (swing > unsteadiness * range && comesBack && !atStop && stalledWindows_ >= flipWindows) {
                if (field.source)
                    finding.flipping.push_back(field.source->name);
                else
                    for (const Variable& component : variables.cellVelocity)
                        finding.flipping.push_back(component.name);
                flipped.push_back(fmt::format("the {} by up to {:.3g}{} ({:.2g} % of its range) at ({:.2f}, {:.2f}, "
                                              "{:.2f}) m",
                                              field.name, swing, unit, 100 * swing / range, swingsAt.x, swingsAt.y,
                                              swingsAt.z));
            }
            bool swings = false;
            if (atStop) {
                std::vector<double>& shares = movesAtStop_[f];
                std::vector<double>& wholeShares = wholeMovesAtStop_[f];
                if (windowsAtStop_ == 1) {
                    shares.clear();
                    wholeShares.clear();
                }
                shares.push_back(share);
                wholeShares.push_back(wholeShare);
                const std::size_t n = shares.size();
                if (share > unsteadiness && windowsAtStop_ >= swingWindows && n >= swingWindows) {
                    const auto pairEndingAt = [&](std::size_t i) { return std::max(shares[i - 1], shares[i]); };
                    double leastBefore = HUGE_VAL;
                    for (std::size_t i = 1; i + 2 < n; ++i)
                        leastBefore = std::min(leastBefore, pairEndingAt(i));
                    swings = pairEndingAt(n - 1) >= fall * leastBefore;
                    // Where the residuals have stopped falling, the field as a whole moving more than in any window
                    // at the stop before, by more than a fall, is a swing that comes back, not one that dies away.
                    const double leastWhole = *std::min_element(wholeShares.begin(), wholeShares.end() - 1);
                    swings = swings || (!hasFallen && fall * wholeShare > leastWhole);
                }
                swingsAtStop = swingsAtStop || swings;
            }
            // At the stop, the fields that move no less than before; otherwise each that moves, over the window or
            // from one iteration to the next. At the stop a cell that flips between alternate iterations is no
            // unsteadiness (one in hall 12 does, by 0.13 K, and it converges), though it is no floor either.
            const bool movesOver = largest > unsteadiness * range && (!atStop || swings);
            const bool flips = swing > unsteadiness * range && !atStop;
            if (movesOver || flips)
                moving.push_back("the " + field.name);
            if (movesOver)
                moves.push_back(fmt::format("the {} by up to {:.3g}{} ({:.2g} % of its range) at ({:.2f}, {:.2f}, "
                                            "{:.2f}) m",
                                            field.name, largest, unit, 100 * largest / range, where.x, where.y,
                                            where.z));
            if (flips)
                reversals.push_back(fmt::format("the {} by up to {:.3g}{} ({:.2g} % of its range) at ({:.2f}, "
                                                "{:.2f}, {:.2f}) m",
                                                field.name, swing, unit, 100 * swing / range, swingsAt.x, swingsAt.y,
                                                swingsAt.z));
            if (largest > stillness * range)
                slight.push_back(fmt::format("the {} by up to {:.3g}{} ({:.2g} % of its range) at ({:.2f}, {:.2f}, "
                                             "{:.2f}) m over the last {} iterations",
                                             field.name, largest, unit, 100 * largest / range, where.x, where.y,
                                             where.z, length));
            if (swing > stillness * range)
                slight.push_back(fmt::format("the {} by up to {:.3g}{} ({:.2g} % of its range) at ({:.2f}, {:.2f}, "
                                             "{:.2f}) m from one iteration to the next",
                                             field.name, swing, unit, 100 * swing / range, swingsAt.x, swingsAt.y,
                                             swingsAt.z));
        }
        const bool unsteady = !moving.empty() && (atStop ? swingsAtStop : stalledWindows_ >= unsteadyWindows);
        finding.flips = joined(flipped);
        // Stalled over as many windows as make a flow unsteady, and moving by more than the arithmetic's rounding,
        // though nowhere by as much as an unsteady flow: neither a floor, whose answer stands, nor unsteady.
        if (!atStop && !still && moving.empty() && stalledWindows_ >= unsteadyWindows)
            stall = fmt::format("its residuals have stopped falling at {:.3g} times their stop, and its answer still "
                                "moves, by less than an unsteady flow's would: {}",
                                least, joined(slight));
        if (!hasFallen && still) {
            finding.verdict = Verdict::Floor;
            if (!floorSaid_)
                finding.message = fmt::format("The residuals have stopped falling at {:.3g} times the stop; the answer "
                                              "has not moved by more than {} over the last {} iterations.",
                                              least, joined(stillFields), length);
            floorSaid_ = true;
        } else if (unsteady) {
            finding.verdict = Verdict::Unsteady;
            // The flow, where the air moves, even where only its heat moves no less than before; else the fields
            // that do, as in still air whose heat never settles.
            std::string subject = airMoves ? "The flow is" : joined(moving) + (moving.size() == 1 ? " is" : " are");
            subject[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(subject[0])));
            std::string said =
                atStop ? fmt::format("the residuals meet their stop ({:.3g} times it), but over the last {} iterations "
                                     "the answer has moved no less than before: {}",
                                     least, length, joined(moves))
                       : fmt::format("the residuals have stopped falling at {:.3g} times the stop", least);
            if (!atStop && !moves.empty())
                said += fmt::format(", and over the last {} iterations the answer has moved: {}", length, joined(moves));
            if (!reversals.empty())
                said += (moves.empty() ? ", and the answer" : "; and it") +
                        std::string(" swings from one iteration to the next: ") + joined(reversals);
            unsteadiness_ = fmt::format("{} unsteady: {}.", subject, said);
        }
    }
    if (finding.verdict != Verdict::Unsteady)
        unsteadiness_.clear();
    stall_ = std::move(stall);
    windowStart_ = iteration;
    leastBefore_ = std::min(leastBefore_, leastInWindow_);
    leastInWindow_ = largestRatio(variables);
    takeSnapshot(variables);
    return finding;
}

void ResidualFloor::restart()
{
    windowStart_ = -1;
    leastBefore_ = leastInWindow_ = 0;
    stalledWindows_ = windowsAtStop_ = 0;
    movesAtStop_.clear();
    wholeMovesAtStop_.clear();
    unsteadiness_.clear();
    stall_.clear();
    snapshot_.clear();
}

std::string ResidualFloor::unsteadinessAtEnd(int iteration, const VariableCntrl& variables,
                                             const ComputationalGrid& grid)
{
    // The window that the end cuts short is judged where it has run long enough to show a move. It can find the flow
    // unsteady, but a dip of the residuals within it, as a swinging flow's are, does not unsay what the last whole
    // window found.
    if (windowStart_ >= 0 && iteration - windowStart_ >= window / 2) {
        std::string found = unsteadiness_, stalled = stall_;
        closeWindow(iteration, variables, grid);
        if (unsteadiness_.empty())
            unsteadiness_ = std::move(found);
        if (stall_.empty() && unsteadiness_.empty())
            stall_ = std::move(stalled);
    }
    if (!unsteadiness_.empty())
        stall_.clear();
    if (unsteadySaid_)
        return {};
    unsteadySaid_ = !unsteadiness_.empty();
    return unsteadiness_;
}

std::string FlipStepCuts::shorten(const std::vector<std::string>& flipping, VariableCntrl& variables)
{
    std::vector<Variable*> scalars, components;
    for (const std::string& name : flipping)
        if (Variable* variable = variables.findVariable(name); variable && cuts_[variable] < mostCuts)
            (variable->isVelocityComponent() ? components : scalars).push_back(variable);
    std::string steps;
    for (Variable* variable : scalars.empty() ? components : scalars) {
        variable->falseTimeStep /= cut;
        ++cuts_[variable];
        steps += fmt::format("{}{} to {:.3g} s", steps.empty() ? "" : ", ", variable->name, variable->falseTimeStep);
    }
    return steps;
}

void TimeStepFlips::observe(std::span<const Sensor* const> sensors)
{
    recent_.resize(sensors.size());
    for (std::size_t k = 0; k < sensors.size(); ++k) {
        std::vector<float>& values = recent_[k];
        values.push_back(sensors[k]->currentValue);
        if (values.size() > 3)
            values.erase(values.begin());
    }
}

void TimeStepFlips::endStep(double time, bool converged, const Variable* temperature, const ComputationalGrid& grid,
                            std::span<const Sensor* const> sensors)
{
    ++steps_;
    std::vector<std::vector<float>> recent = std::exchange(recent_, {});
    if (converged)
        return;
    unconverged_.push_back(time);
    if (!temperature)
        return;
    double lowest = HUGE_VAL, highest = -HUGE_VAL;
    temperature->visitValues([&](auto values) {
        for (int cell = 0; cell < std::ssize(values); ++cell)
            if (!grid.isDummyCell(cell) && !grid.isHaloCell(cell)) {
                lowest = std::min<double>(lowest, values[cell]);
                highest = std::max<double>(highest, values[cell]);
            }
    });
    Mpi::Reduction().min(lowest).max(highest).run();
    const double range = highest - lowest;
    for (std::size_t k = 0; k < sensors.size() && k < recent.size(); ++k) {
        const std::vector<float>& v = recent[k];
        if (v.size() < 3 || std::ranges::find(v, Sensor::noValue) != v.end() || !(range > 0))
            continue;
        const double first = double(v[1]) - v[0], second = double(v[2]) - v[1];
        const bool flips = first * second < 0 && std::abs(double(v[2]) - v[0]) < 0.5 * std::min(std::abs(first), std::abs(second)) &&
                           std::min(std::abs(first), std::abs(second)) > unsteadiness * range;
        if (!flips)
            continue;
        const auto [low, high] = std::ranges::minmax(v);
        auto found = std::ranges::find(flips_, sensors[k]->name, &Flip::sensor);
        if (found == flips_.end())
            flips_.push_back({sensors[k]->name, low, high});
        else {
            found->lowest = std::min(found->lowest, low);
            found->highest = std::max(found->highest, high);
        }
    }
}

std::string TimeStepFlips::atEnd(int iterationsPerStep) const
{
    if (unconverged_.empty())
        return {};
    const auto at = [](double time) { return fmt::format("{:.6g} s", time); };
    std::string times;
    if (std::ssize(unconverged_) <= namedSteps)
        for (std::size_t i = 0; i < unconverged_.size(); ++i)
            times += (i == 0 ? "" : i + 1 == unconverged_.size() ? " and " : ", ") + at(unconverged_[i]);
    else
        times = "the first at " + at(unconverged_.front()) + ", the last at " + at(unconverged_.back());
    const bool each = std::ssize(unconverged_) <= namedSteps;
    const std::string message =
        fmt::format("{} of the {} time steps reached their last iteration ({} in each) without converging, {}{}",
                    unconverged_.size(), steps_, iterationsPerStep, each ? "those that end at " : "", times);
    if (flips_.empty())
        return message + ".";
    std::string flipping;
    for (std::size_t i = 0; i < flips_.size(); ++i)
        flipping += fmt::format("{}the sensor {} between {:.4g} and {:.4g} °C",
                                i == 0 ? "" : i + 1 == flips_.size() ? " and " : ", ", flips_[i].sensor,
                                flips_[i].lowest, flips_[i].highest);
    return message + "; in them the answer flips from one iteration to the next: " + flipping + ".";
}

} // namespace Ventrix
