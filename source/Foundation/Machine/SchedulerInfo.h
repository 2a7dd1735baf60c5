#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// What started this process. The values are exchanged between programs.
enum class SchedulerType : std::int32_t {
    RemoteSsh = -2,
    EmbeddedLocal = -1,
    None = 0,
    Manual = 1,
    IntegratedServer = 11,
    SolverServer = 21,
    QuorvaneSolver = 22,
    HpcConnector = 31,
    Rescale = 101,
    HpcPack = 201,
    Lsf = 301,
    Slurm = 302
};

/// The name used in logs and file names; throws `std::logic_error` for an unlisted value.
std::string schedulerTypeName(SchedulerType type);

/// One computer of a job.
struct SchedulerNode {
    std::string name; ///< empty where the scheduler gives no names
    bool isCurrent = false;
    std::optional<int> availableCores;

    bool operator==(const SchedulerNode&) const = default;
};

/// The cluster or server job that this process runs in; outside any job, the local computer alone.
struct SchedulerInfo {
    /// The record of this process, detected at first use and never changed after it.
    static const SchedulerInfo& instance();
    /// Reads the environment into a fresh record. A failure is written to standard error and leaves what was found
    /// before it.
    ///
    /// There is no reset that empties the process's record and reads the environment into it again. Nothing here asks
    /// for the record to be read twice, and a record that each reader may take from any thread without a lock must
    /// not change under them; and such a reset leaves the two core counts as they were, so that a job whose variables
    /// give none would report the counts of the job read before it. A fresh record starts with neither.
    static SchedulerInfo detect();

    bool isActive() const { return type != SchedulerType::None; }
    std::optional<SchedulerNode> currentNode() const;
    std::optional<SchedulerNode> firstNode() const;
    /// `totalCores`, or else the sum over the nodes that have a count.
    std::optional<int> totalNumberOfCores() const;

    std::optional<int> coresOnCurrentNode;
    std::optional<int> totalCores;
    std::vector<SchedulerNode> nodes;
    SchedulerType type = SchedulerType::None;
    std::string name; ///< of the cluster or server
    std::string jobId;
    std::string coreType; ///< Rescale only
};
