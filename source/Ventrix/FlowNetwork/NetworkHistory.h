#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Ventrix {

/// Where in a run the networks were solved.
struct NetworkStep {
    static constexpr std::int64_t steady = -1;

    std::int64_t projectStep = 0; ///< the outer iteration
    std::int64_t timeStep = steady;
    double time = 0; ///< s

    std::pair<std::int64_t, std::int64_t> key() const { return {projectStep, timeStep}; }
};

/// Entries by their `step`, oldest first. Finding one does not take longer as they grow in number.
template <class Entry>
class StepList {
public:
    const std::vector<Entry>& entries() const { return entries_; }

    Entry& append(Entry entry)
    {
        newest_[entry.step.key()] = entries_.size();
        return entries_.emplace_back(std::move(entry));
    }

    /// The position of the newest entry of that step, or the number of entries.
    std::size_t indexOf(const NetworkStep& step) const
    {
        const auto found = newest_.find(step.key());
        return found == newest_.end() ? entries_.size() : found->second;
    }

    const Entry* find(const NetworkStep& step) const { return const_cast<StepList*>(this)->find(step); }
    Entry* find(const NetworkStep& step)
    {
        const std::size_t index = indexOf(step);
        return index < entries_.size() ? &entries_[index] : nullptr;
    }

private:
    std::vector<Entry> entries_;
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> newest_;
};

struct IterationValues {
    std::int64_t iteration = 0;
    double change = 0;   ///< converged at 1
    double residual = 0; ///< in thousandths
};

/// How each network, by its display name, converged in one step.
struct StepHistory {
    std::int64_t maxIteration = 0;
    std::map<std::string, std::vector<IterationValues>> lists;

    explicit StepHistory(const std::vector<std::string>& names = {});
    void addIteration(const std::string& name, const IterationValues& values);
    /// In the order of `lists`. At the step's last iteration a network that finished sooner gives its last value.
    std::vector<double> valuesAt(std::int64_t iteration, bool residuals) const;
};

struct StepRecord {
    NetworkStep step;
    StepHistory history;
};

/// How much of a history its file already has.
struct WrittenPart {
    std::string path;
    std::size_t count = 0;

    std::size_t countIn(const std::string& file) const { return file == path ? count : 0; }
};

/// The convergence of all network solves of a run, and the file that grows with it.
class NetworkConvergenceHistory : public StepList<StepRecord> {
public:
    /// Appends the records that the file lacks. One of an older version is replaced.
    bool write(const std::string& path) const;
    /// False without a file. A damaged record throws, and leaves those before it.
    bool read(const std::string& path);

private:
    mutable WrittenPart written_;
};

} // namespace Ventrix
