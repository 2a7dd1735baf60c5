#include "Ventrix/Regions/MassBalanceCheck.h"

#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace Ventrix {

namespace {

constexpr std::string_view heading = "  Mass Balance";

void readCriterion(std::istream& in, double& criterion, const char* error)
{
    using Utilities::anyWord;
    if (Utilities::scanLine(CustomStreams::readLine(in), anyWord, anyWord, criterion) != 3)
        throw std::runtime_error(error);
}

struct AirSpace {
    FlowTotals flows;
    int openFaces = 0; ///< where the pressure, not the flow, is given
    /// kg/s through this process's faces, by the number of the object
    std::map<int, double> netInflows;
};

const Region& objectOf(const Region& region)
{
    return region.parent && region.parent->parent ? objectOf(*region.parent) : region;
}

/// Names the object that adds or takes the most.
std::string describeFlows(const AirSpace& space, const RegionCntrl& regions)
{
    std::string text = fmt::format("{:g} kg/s in, {:g} kg/s out", space.flows.inflow, std::abs(space.flows.outflow));
    const auto most =
        std::ranges::max_element(space.netInflows, {}, [](const auto& net) { return std::abs(net.second); });
    if (most != space.netInflows.end())
        text += fmt::format("; its largest net flow is that of \"{}\"", regions.allRegions.at(most->first)->name);
    return text;
}

std::vector<AirSpace> surveySpaces(const RegionCntrl& regions, std::span<const int> spaceOfCell)
{
    std::vector<AirSpace> spaces(1 + Mpi::max(spaceOfCell.empty() ? 0 : std::ranges::max(spaceOfCell)));
    for (const FaceRegion* region : regions.faceRegions) {
        const bool open = region->has(RegionAttributeType::FixPressure) || region->pressureReferenceFixed;
        const int object = objectOf(*region).index;
        for (std::size_t i = 0; i < (open ? region->faces.size() : region->faceFlows.size()); ++i) {
            const int cell = region->cells[i];
            const int number = spaceOfCell.empty() ? 0 : spaceOfCell[cell];
            if (number < 0 || region->grid->isHaloCell(cell))
                continue;
            AirSpace& space = spaces[number];
            if (open) {
                ++space.openFaces;
                continue;
            }
            (region->faceFlows[i] > 0 ? space.flows.inflow : space.flows.outflow) += region->faceFlows[i];
            space.netInflows[object] += region->faceFlows[i];
        }
    }

    Mpi::Reduction reduction;
    for (AirSpace& space : spaces)
        reduction.sum(space.flows.inflow, space.flows.outflow, space.openFaces);
    reduction.run();
    return spaces;
}

} // namespace

void MassBalanceCheck::readSettings(std::istream& in)
{
    if (CustomStreams::peekLine(in) != heading)
        return;
    CustomStreams::readLine(in);
    check = CustomStreams::readLine(in) == "    Check= Yes";
    if (check) {
        readCriterion(in, globalCriterion, "Error reading mass balance global criterion!\n");
        readCriterion(in, localCriterion, "Error reading mass balance local criterion!\n");
    }
}

void MassBalanceCheck::writeSettings(std::ostream& out) const
{
    out << heading << "\n    Check= " << (check ? "Yes" : "No") << '\n';
    if (check)
        out << "    Global Criterion= " << globalCriterion << "\n    Local Criterion= " << localCriterion << '\n';
}

std::vector<ProjectError> MassBalanceCheck::findImbalances(const RegionCntrl& regions,
                                                           std::span<const int> spaceOfCell) const
{
    std::vector<ProjectError> errors;
    FlowTotals model;
    regions.topRegion().AddFlowTotals(localCriterion, model, errors);

    std::vector<AirSpace> spaces = surveySpaces(regions, spaceOfCell);
    // The model's totals leave out the air that objects only circulate, which would hide a small excess.
    if (spaces.size() == 1)
        spaces[0].flows = model;

    for (int number = 0; number < std::ssize(spaces); ++number) {
        const FlowTotals& flows = spaces[number].flows;
        const double scale = flows.inflow != 0 ? flows.inflow : -flows.outflow;
        if (spaces[number].openFaces > 0 || std::abs(flows.net()) <= globalCriterion * scale)
            continue;
        errors.push_back({.number = number,
                          .message = fmt::format("Solution region {} - {} flow supplied than extracted: ", number,
                                                 flows.net() > 0 ? "more" : "less"),
                          .details = describeFlows(spaces[number], regions)});
    }
    return errors;
}

void MassBalanceCheck::run(const RegionCntrl& regions, const ProjectData::ProjectStore& store,
                           std::span<const int> spaceOfCell) const
{
    if (!check)
        return;
    const std::vector<ProjectError> errors = findImbalances(regions, spaceOfCell);
    if (errors.empty())
        return;

    if (Mpi::isRoot()) {
        FileSystem::Kvofstream log(store.getLogFileName());
        log << "Mass imbalance errors:\n";
        for (const ProjectError& error : errors)
            log << error.message << error.details << '\n';
    }
    throw std::runtime_error("There were mass imbalance errors. See " + store.getLogFileName() + " for details.");
}

} // namespace Ventrix
