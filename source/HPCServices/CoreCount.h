#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct SchedulerInfo;

namespace CFDSolveJob {

enum class CoreCountMode : std::int32_t {
    Unset = 0,
    Fixed = 1,
    Auto = 2,
    Scheduler = 3, ///< what the cluster's scheduler gave this job
    NumProc = 4,   ///< as many threads as the solve has cores
    Machine = 5,   ///< the cores of this computer
    SingleCore = 6
};

/// A number of cores or threads, or the way to find it.
struct CoreCount {
    int count = 0; ///< of the mode `Fixed` only
    CoreCountMode mode = CoreCountMode::Auto;

    bool isFixed() const { return mode == CoreCountMode::Fixed; }
    bool operator==(const CoreCount& other) const { return mode == other.mode && (!isFixed() || count == other.count); }
};

/// Of the solve. Two types, because their texts differ.
struct NumCores : CoreCount {};
/// Of the generation.
struct NumThreads : CoreCount {};

// "4", "auto" or "auto-Machine". What is not understood is "auto".
NumCores parseNumCores(std::string_view text);
NumThreads parseNumThreads(std::string_view text);
std::string numCoresToString(const NumCores& cores);
std::string numThreadsToString(const NumThreads& threads);

/// What the automatic modes go by.
struct MachineCores {
    int sockets = 0;
    int physical = 0;
    const SchedulerInfo* scheduler = nullptr;

    static MachineCores current();
};

/// 1 for a mode that names no source of cores.
int resolveCoreCount(CoreCountMode mode, const MachineCores& machine = MachineCores::current());
int effectiveCoreCount(const NumCores& cores, const MachineCores& machine = MachineCores::current());
/// The threads that generate the data of a solve on `cores` cores. Unless fixed, at most one socket's, and at most 8.
int threadsForSetting(const NumThreads& threads, int cores, const MachineCores& machine = MachineCores::current());

} // namespace CFDSolveJob
