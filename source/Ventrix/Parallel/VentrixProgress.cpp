#include "Ventrix/Parallel/VentrixProgress.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/File.h"
#include "Ventrix/Parallel/Mpi.h"

#include <algorithm>
#include <iostream>
#include <thread>

namespace Ventrix {

using namespace Tools::Progress;

namespace {

constexpr int removalTries = 10;
constexpr std::chrono::milliseconds removalDelay(200);

void removeInsistently(const std::string& path)
{
    for (int attempt = 1; !FileSystem::File::remove(path) && FileSystem::File::exists(path) && attempt < removalTries;
         ++attempt)
        std::this_thread::sleep_for(removalDelay);
}

bool isWrittenByEveryRank(const ProgressInfo& record)
{
    const Kind kind = record.kind();
    return kind == Kind::ExitCode || isUserText(kind) || debugLevelOf(kind) != DebugLevel::None;
}

} // namespace

bool takeCancelFile(const std::string& path, bool looks)
{
    int found = looks && FileSystem::File::exists(path);
    if (found)
        removeInsistently(path);
    Mpi::broadcast(found);
    return found;
}

bool VentrixProgress::isCancelled() const
{
    if (!ToolCFDJobProgress::isCancelled() && takeCancelFile(cancelFile, isMaster))
        setCancelled();
    return ToolCFDJobProgress::isCancelled();
}

void VentrixProgress::do_handleProgress(const std::vector<ProgressInfo>& records)
{
    std::vector<ProgressInfo> written;
    if (isMaster) {
        std::ranges::copy_if(records, std::back_inserter(written), [&](const ProgressInfo& record) {
            return !reducedOutput || !isDisplayOnly(record.kind());
        });
    } else if (const auto last = std::find_if(records.rbegin(), records.rend(), isWrittenByEveryRank);
               last != records.rend()) {
        written.push_back(*last);
    }
    if (!written.empty())
        ToolCFDJobProgress::do_handleProgress(written);
}

std::unique_ptr<VentrixProgress> createSolverProgress(bool useStandardOutput)
{
    const bool timeStamps = useStandardOutput && FileSystem::hasEnvironmentVariable("KV_ORVIX_USE_VENTRIXPROGRESS");
    return std::make_unique<VentrixProgress>(timeStamps, useStandardOutput ? &std::cout : nullptr);
}

} // namespace Ventrix
