#include "SolveJob/JobSettingsLog.h"

#include "Foundation/FileSystem/Path.h"
#include "Foundation/Progress/ToolProgress.h"
#include "HPCServices/SolveSettings.h"

#include <fmt/format.h>

#include <sched.h>

namespace CFDSolveJob {
namespace {

class SettingsLog {
public:
    SettingsLog(Tools::ToolProgress& receiver, const CFDJobSettings& job) : progress(receiver), settings(job) {}

    template <class... Values>
    void line(fmt::format_string<Values...> format, Values&&... values) const
    {
        progress.informational(fmt::format(format, std::forward<Values>(values)...));
    }

    std::string shown(const std::string& path) const
    {
        return settings.testing ? FileSystem::Path::getLastToken(path) : FileSystem::toNativePath(path);
    }

    void pathUnlessEmpty(std::string_view label, const std::string& path) const
    {
        if (!path.empty())
            line("{}: {}", label, shown(path));
    }

    void start() const
    {
        if (!settings.tryContinue)
            return pathUnlessEmpty("Initialize From", settings.initFromDirectory);
        if (const auto& choice = settings.continueFromCheckPoint) {
            if (const int* number = std::get_if<int>(&*choice))
                line("Continue From Checkpoint : {}", *number);
            else
                line("Continue From Checkpoint File : {}", std::get<std::string>(*choice));
        }
        if (settings.continueFromTimeStep)
            line("Continue From TimeStep number: {}", *settings.continueFromTimeStep);
    }

    void checkPoints() const
    {
        if (settings.numberOfCheckPoints <= 0)
            return;
        line("Number Of Checkpoints : {}", settings.numberOfCheckPoints);
        if (settings.checkPoints().enabled())
            line("Checkpoint Steady State Options:");
        if (const auto iterations = settings.checkPointIterationInterval)
            line("\tCheckpoint Interval : Every {} iterations", *iterations);
        if (const auto seconds = settings.checkPointElapsedTimeInterval)
            line("\tCheckpoint Elapsed Time Interval : Every {} seconds", *seconds);
    }

    void cores() const
    {
        const auto resolved = [](const CoreCount& setting, int count) {
            return setting.isFixed() ? "" : fmt::format(" ({})", count);
        };
        const int count = effectiveCoreCount(settings.numberOfCores);
        line("Number of processors: {}{}", numCoresToString(settings.numberOfCores),
             resolved(settings.numberOfCores, count));
        line("Number of threads for CFD generation: {}{}", numThreadsToString(settings.numberOfThreads),
             resolved(settings.numberOfThreads, threadsForSetting(settings.numberOfThreads, count)));
        pathUnlessEmpty("Machine file", settings.machineFile);
        // On this computer alone, the ranks share what the system lets this process run on: more of them than cores
        // take turns, and every exchange waits for the one that is not running.
        if (const int cores = usableCores(); settings.machineFile.empty() && cores > 0 && count > cores)
            progress.warning(fmt::format("The {} processes outnumber the {} {} that this run may use: they take "
                                         "turns on {}, and the solve is slower than on {} {}.",
                                         count, cores, cores == 1 ? "core" : "cores", cores == 1 ? "it" : "them",
                                         cores, cores == 1 ? "process" : "processes"));
    }

    /// Those of this computer that this process may run on.
    static int usableCores()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    }

private:
    Tools::ToolProgress& progress;
    const CFDJobSettings& settings;
};

} // namespace

void logJobSettings(Tools::ToolProgress* progress, const CFDJobSettings& settings, const std::string& modelPath,
                    const std::string& version, const std::string& outputModelPath)
{
    if (!progress)
        return;
    const SettingsLog log(*progress, settings);
    log.line("Model: {}", log.shown(modelPath));
    if (!version.empty())
        log.line("Version: {}", version);
    log.pathUnlessEmpty("OutputModel", outputModelPath);
    log.start();
    log.checkPoints();
    log.cores();
    if (settings.storedDataType == StoredDataType::Calculated)
        log.line("Store Calculated Only: true");
    if (settings.storedDataType == StoredDataType::CompressedOutput)
        log.line("Compress Results: true");
}

} // namespace CFDSolveJob
