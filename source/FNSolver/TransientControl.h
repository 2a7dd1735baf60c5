#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace FNSolver {

/// The times at which a network is solved. It has no inertia and stores no heat: each is a steady solve, with the
/// controllers as they stand then.
class TransientControl {
public:
    /// In s; none for a steady network.
    void setTimes(std::vector<double> times) { times_ = std::move(times); }
    const std::vector<double>& times() const { return times_; }
    bool steadyState() const { return times_.empty(); }

    std::size_t currentTimeStep() const { return current_; }
    void setCurrentTimeStep(std::size_t step) { current_ = step; }
    double getCurrentTime() const { return steadyState() ? 0 : times_[std::min(current_, times_.size() - 1)]; }
    void advance() { current_ += !steadyState(); }

    /// From now on a solve takes the current step only, and leaves advancing to the caller.
    void setSolveSingleTimeStep() { singleTimeStep_ = true; }
    bool solvesOneStep() const { return steadyState() || singleTimeStep_; }
    /// Whether there is a step left to solve.
    bool activeTimeStep() const { return solvesOneStep() || current_ < times_.size(); }

private:
    std::vector<double> times_;
    std::size_t current_ = 0;
    bool singleTimeStep_ = false;
};

} // namespace FNSolver
