#include "Ventrix/Regions/SolutionRegionCntrl.h"

#include "Foundation/Streams/Lines.h"

#include <istream>
#include <ostream>

namespace Ventrix {

namespace {

constexpr std::string_view heading = "  Multiple Solution Regions";

struct Switch {
    std::string_view key;
    std::string_view prefix; ///< by which the reader knows the line
    bool SolutionRegionCntrl::*member;
};

constexpr Switch switches[] = {
    {"    Remove Passive Regions= ", "    Remove", &SolutionRegionCntrl::removePassiveRegions},
    {"    Keep Heat Flux Regions= ", "    Keep", &SolutionRegionCntrl::keepHeatFluxRegions},
    {"    Use Region Solvers= ", "    Use Region", &SolutionRegionCntrl::useRegionSolvers},
    {"    Correct Flow Only Region Boundaries= ", "    Correct Flow",
     &SolutionRegionCntrl::correctFlowOnlyRegionBoundaries},
    {"    Apply Fix Pressure For OutFlow Boundaries= ", "    Apply Fix",
     &SolutionRegionCntrl::applyFixPressureForOutflowBoundaries},
    {"    Use Multiple Reference Temperatures= ", "    Use", &SolutionRegionCntrl::useMultipleReferenceTemperatures},
    {"    Store Region Geometry= ", "    Store", &SolutionRegionCntrl::storeRegionGeometry},
    {"    Write Region Summary= ", "    Write", &SolutionRegionCntrl::writeRegionSummary},
};

} // namespace

void SolutionRegionCntrl::readSettings(std::istream& in)
{
    using namespace CustomStreams;
    if (peekLine(in) == heading) {
        readLine(in);
        readLine(in); // "On"
    }
    for (const auto& [key, prefix, member] : switches)
        if (peekLine(in).starts_with(prefix))
            this->*member = readLine(in) == std::string(key) + "Yes";
}

void SolutionRegionCntrl::writeSettings(std::ostream& out) const
{
    out << heading << "\n    On\n";
    for (const Switch& setting : switches)
        out << setting.key << (this->*setting.member ? "Yes\n" : "No\n");
}

void SolutionRegionCntrl::assign(const SolutionRegionCntrl& other)
{
    if (&other == this)
        return;
    project = other.project;
    enabled = other.enabled;
    writeAmgxDebug = other.writeAmgxDebug;
    removePassiveRegions = other.removePassiveRegions;
    keepHeatFluxRegions = other.keepHeatFluxRegions;
    correctFlowOnlyRegionBoundaries = other.correctFlowOnlyRegionBoundaries;
    useMultipleReferenceTemperatures = other.useMultipleReferenceTemperatures;
    storeRegionGeometry = other.storeRegionGeometry;

    solutionRegions.clear();
    for (const auto& region : other.solutionRegions)
        solutionRegions.push_back(region->Clone());
    clusters = other.clusters;
    pressureLinkClusters = other.pressureLinkClusters;
    couplingClusters = other.couplingClusters;
    pressureData = other.pressureData;
}

void SolutionRegionCntrl::clearSolutionRegions()
{
    solutionRegions.clear();
    clusters.clear();
    pressureLinkClusters.clear();
    couplingClusters.clear();
    pressureData.clear();
}

void SolutionRegionCntrl::Reset(std::span<const int> map)
{
    for (const auto& region : solutionRegions) {
        // Only the first cell is ever held, and it stays the first while it survives.
        if (region->fixValueCell != -1 && (region->cells.empty() || map[region->cells[region->fixValueCell]] == -1))
            region->fixValueCell = -1;
        region->Reset(map);
    }
    for (PressureReference& reference : pressureData)
        if (reference.cell >= 0)
            reference.cell = map[reference.cell];
}

} // namespace Ventrix
