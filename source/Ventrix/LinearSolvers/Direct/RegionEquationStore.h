#pragma once

#include "Ventrix/LinearSolvers/Direct/RegionEquationRecord.h"

#include <array>

namespace ProjectData {
class ProjectStore;
}

namespace Ventrix {

/// The equations of some regions in a parallel run, and their exchange. Each process has its share of every region as
/// its grid holds it, and the share that its region solver works on; the first process also has the regions whole.
/// Records pass between the three only through files in the processes' stores.
class RegionEquationStore {
public:
    using ProjectStore = ProjectData::ProjectStore;

    enum class Share { Process, Solver };

    RegionEquationSet peSet{.withCellFlags = true}; ///< the process's share
    RegionEquationSet seSet;                        ///< the solvers' share
    RegionEquationSet infoSet;                      ///< the whole regions
    std::string prefix = "solregion";               ///< of the files' suffixes

    RegionEquationSet& setOf(Share share) { return share == Share::Process ? peSet : seSet; }
    /// A set without records that names its files in that store.
    RegionEquationSet filesIn(const ProjectStore& store, Share share) const;
    /// Names the files of both shares in this process's store, and finds those of the other processes.
    void attach(const ProjectStore& store);
    /// Sizes the whole regions from the text of `writeRegionSolversInfo`.
    void readRegionSolverInfo(const std::string& path);

    // Collective. Every process must have written its index file.

    /// From every process's share into the whole regions.
    void collectFields(Share share);
    void collectData(Share share);
    /// From the whole regions into every process's share.
    void distributeFields(Share share);
    void distributeData(Share share);

private:
    template <class Visit>
    void forEachProcess(Share share, Visit visit);

    /// On the first process, by share and rank. Their positions are read at first use.
    std::array<std::vector<RegionEquationSet>, 2> processSets_;
};

} // namespace Ventrix
