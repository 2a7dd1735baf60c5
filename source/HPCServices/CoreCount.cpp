#include "HPCServices/CoreCount.h"

#include "Foundation/FileSystem/MachineInfo.h"
#include "Foundation/Machine/SchedulerInfo.h"
#include "Foundation/Text/Numbers.h"
#include "Foundation/Text/Strings.h"

#include <algorithm>
#include <span>

namespace CFDSolveJob {
namespace {

using enum CoreCountMode;

struct ModeName {
    CoreCountMode mode;
    std::string_view name;
};
using ModeNames = std::span<const ModeName>;

constexpr ModeName coreModes[] = {{Scheduler, "Scheduler"}, {Machine, "Machine"}, {SingleCore, "SingleCore"}};
constexpr ModeName threadModes[] = {{Scheduler, "Scheduler"}, {NumProc, "NumProc"}, {Machine, "Machine"}};

/// A job script whose variable reached us unexpanded meant the scheduler's count.
constexpr std::string_view schedulerVariables[] = {"%CCP_NUMCPUS%",      "${CCP_NUMCPUS}",      "$CCP_NUMCPUS",
                                                   "%LSB_DJOB_NUMPROC%", "${LSB_DJOB_NUMPROC}", "$LSB_DJOB_NUMPROC"};

std::string autoText(std::string_view name)
{
    return "auto-" + std::string(name);
}

CoreCount parse(std::string_view text, ModeNames modes)
{
    if (!text.empty() && text.front() >= '0' && text.front() <= '9')
        return {std::max(Utilities::textToInt(text, 1), 1), Fixed};
    for (const auto& [mode, name] : modes)
        if (Utilities::equalsIgnoringCase(text, autoText(name)))
            return {1, mode};
    return {1, Auto};
}

std::string toString(const CoreCount& setting, ModeNames modes)
{
    if (setting.isFixed())
        return std::to_string(setting.count);
    if (setting.mode == Unset || setting.mode == Auto)
        return "auto";
    const auto entry = std::ranges::find(modes, setting.mode, &ModeName::mode);
    return autoText(entry == modes.end() ? "" : entry->name);
}

bool isScheduled(const MachineCores& machine)
{
    return machine.scheduler && machine.scheduler->isActive();
}

int generationThreadCount(int wanted, const MachineCores& machine)
{
    constexpr int mostThreads = 8;
    return machine.sockets > 0 ? std::clamp(std::min(machine.physical / machine.sockets, wanted), 1, mostThreads) : 1;
}

} // namespace

NumCores parseNumCores(std::string_view text)
{
    if (std::ranges::count(schedulerVariables, text) > 0)
        return {{1, Scheduler}};
    return {parse(text, coreModes)};
}

NumThreads parseNumThreads(std::string_view text)
{
    return {parse(text, threadModes)};
}

std::string numCoresToString(const NumCores& cores)
{
    return toString(cores, coreModes);
}

std::string numThreadsToString(const NumThreads& threads)
{
    return toString(threads, threadModes);
}

MachineCores MachineCores::current()
{
    return {static_cast<int>(FileSystem::MachineInfo::numberOfSockets()),
            static_cast<int>(FileSystem::MachineInfo::numberOfPhysicalProcessors()), &SchedulerInfo::instance()};
}

int resolveCoreCount(CoreCountMode mode, const MachineCores& machine)
{
    if (mode == Scheduler && isScheduled(machine))
        return std::max(machine.scheduler->totalNumberOfCores().value_or(1), 1);
    return mode == Machine ? machine.physical : 1;
}

int effectiveCoreCount(const NumCores& cores, const MachineCores& machine)
{
    return cores.isFixed() ? cores.count : resolveCoreCount(cores.mode, machine);
}

int threadsForSetting(const NumThreads& threads, int cores, const MachineCores& machine)
{
    switch (threads.mode) {
    case Fixed: return threads.count;
    case Auto:
    case Scheduler:
        if (isScheduled(machine))
            cores = std::min(cores, machine.scheduler->coresOnCurrentNode.value_or(cores));
        return generationThreadCount(cores, machine);
    case NumProc: return generationThreadCount(cores, machine);
    case Machine: return generationThreadCount(machine.physical, machine);
    default: return 1;
    }
}

} // namespace CFDSolveJob
