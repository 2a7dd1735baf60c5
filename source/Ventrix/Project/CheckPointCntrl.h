#pragma once

#include "Ventrix/Settings/CheckPointSettings.h"
#include "Ventrix/Store/CheckPointList.h"

#include <chrono>

namespace Ventrix {

class Project;

/// Stores the restart points of one run: for a steady run archives of the whole store, and for a transient one the
/// numbers of the steps that it saves anyway. Every rank makes every call; the first keeps the checkpoint directory.
class CheckPointCntrl {
public:
    explicit CheckPointCntrl(Project& project);

    void prepareSolve();
    /// Follows a divergence of the run.
    void afterDivergence();
    /// Follows each outer iteration.
    void storeCheckPointIfDue();
    void storeCheckPoint();
    using Info = ProjectData::CheckPointInfo;
    /// The entry of the time step whose fields have just been saved, taken before the run moves on to the next.
    Info savedTimeStep() const;
    /// Records that entry, once the store's count says that its step has been solved.
    void storeResultsCheckPoint(const Info& entry);

private:
    using Clock = std::chrono::steady_clock;
    using ProjectStore = ProjectData::ProjectStore;

    bool isDue() const;
    bool isWorthKeeping();
    Info createCheckPointInfo(Info::Type type) const;
    void gatherModelFiles(const ProjectStore& temporary) const;
    void copyStoreFiles(const ProjectStore& source, const ProjectStore& target) const;
    void writeCheckPointData(const ProjectStore& target) const;
    void writeArchive(const std::string& path, const Info& entry) const;

    Project& project_;
    const CheckPointSettings settings_;
    const ProjectData::CheckPointStore store_;
    ProjectData::CheckPointList list_;
    Clock::time_point lastCheckPointTime_;
    int ownCheckPoints_ = 0; ///< stored by this run

};

} // namespace Ventrix
