#pragma once

#include "Ventrix/Settings/ProjectError.h"

#include <iosfwd>
#include <span>
#include <vector>

namespace ProjectData {
class ProjectStore;
}

namespace Ventrix {

class RegionCntrl;

/// Finds, before a solve, the fixed flows that cannot balance: a model with any has no solution.
struct MassBalanceCheck {
    bool check = true;
    double globalCriterion = 1e-4; ///< of a sealed air space: its net flow over its inflow
    double localCriterion = 1e-5;  ///< the same of an object whose returns follow its supplies

    /// The "Mass Balance" block of the project file. Without its heading nothing is read.
    void readSettings(std::istream& in);
    void writeSettings(std::ostream& out) const;

    /// Judges the flows that the regions hold. `spaceOfCell` numbers the air spaces that no flow links, with -1 for a
    /// cell of none; when it is empty, the model is one space. A space with an opening always balances. Collective.
    std::vector<ProjectError> findImbalances(const RegionCntrl& regions, std::span<const int> spaceOfCell = {}) const;

    /// When the check is on and finds any, lists them in the store's log file and throws.
    void run(const RegionCntrl& regions, const ProjectData::ProjectStore& store,
             std::span<const int> spaceOfCell = {}) const;

    bool operator==(const MassBalanceCheck&) const = default;
};

} // namespace Ventrix
