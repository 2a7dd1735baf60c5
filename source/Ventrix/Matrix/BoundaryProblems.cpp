#include "Ventrix/Matrix/BoundaryProblems.h"

#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"

#include <fmt/format.h>

#include <algorithm>

namespace Ventrix {

void BoundaryProblems::addModelError(const Region& region, std::string name, std::string text,
                                     ProjectError::Severity severity)
{
    if (!project_.runState().skipModelSetUp)
        project_.AddModelError(
            {.number = region.index, .message = std::move(name), .details = std::move(text), .severity = severity});
}

void BoundaryProblems::list(std::string_view line)
{
    ++count_;
    lines_.append(line).push_back('\n');
}

void BoundaryProblems::listNumbered(std::string_view line)
{
    list(fmt::format("{}. {}", count_ + 1, line));
}

bool BoundaryProblems::conclude(const Wording& wording)
{
    const int count = std::exchange(count_, 0);
    if (count == 0)
        return true;
    RunState& state = project_.runState();
    if (state.skipModelSetUp) {
        state.statusMessage = wording.shortStatus;
        return false;
    }
    const std::string logPath = project_.GetStore().getLogFileName();
    FileSystem::Kvofstream(logPath) << "\nList of " << wording.heading << ": \n" << lines_;
    state.statusMessage = fmt::format("There are {} {}. See {} for details.", count, wording.plural, logPath);
    if (state.mode != RunMode::ViewOnly)
        throw std::runtime_error(state.statusMessage);
    return true;
}

namespace {

/// The first object of one kind to lie on each face.
class FaceOwners {
public:
    explicit FaceOwners(int faceCount) : owners_(faceCount, nullptr) {}

    /// Gives the object the free faces of its surfaces. True when another object holds one of them.
    bool claim(std::span<const FaceRegion* const> surfaces, const Region& object)
    {
        bool shared = false;
        for (const FaceRegion* surface : surfaces)
            for (const int face : surface->faces) {
                if (!owners_[face])
                    owners_[face] = &object;
                shared = shared || owners_[face] != &object;
            }
        return shared;
    }

    bool holdsAnyOf(std::span<const FaceRegion* const> surfaces) const
    {
        return std::ranges::any_of(surfaces, [&](const FaceRegion* surface) {
            return std::ranges::any_of(surface->faces, [&](int face) { return owners_[face] != nullptr; });
        });
    }

private:
    std::vector<const Region*> owners_;
};

/// The faces through which the nodes of a compact model exchange heat.
std::vector<const FaceRegion*> nodeSurfacesOf(const CompositeRegion& object)
{
    std::vector<const FaceRegion*> surfaces;
    for (const int position : compactModelOf(object)->nodeMemberPositions())
        if (position >= 0 && position < object.GetNumberOfMembers())
            if (const FaceRegion* surface = object.GetMember(position)->asFace())
                surfaces.push_back(surface);
    return surfaces;
}

std::vector<const Region*> networkOfEachCell(const RegionCntrl& regions, int cellCount)
{
    std::vector<const Region*> networks(regions.genericResistorRegions.empty() ? 0 : cellCount);
    for (const CompositeRegion* network : regions.genericResistorRegions)
        for (const auto& member : network->GetMembers())
            if (const VolumeRegion* body = member->asVolume())
                for (const int cell : body->cells)
                    networks[cell] = network;
    return networks;
}

} // namespace

void findCoincidentThermalObjects(ModelContext& project, BoundaryProblems& problems)
{
    const RegionCntrl& regions = project.GetRegionCntrl();
    if (regions.heatedThinSolidRegions.empty() && regions.genericResistorRegions.empty() &&
        regions.twoResistorRegions.empty())
        return;
    const auto reportIf = [&](bool found, const Region& object, std::string_view problem, const char* name) {
        if (!found)
            return;
        const std::string line = object.pathName().append(problem);
        problems.list(line);
        problems.addModelError(object, name, line);
    };
    constexpr std::string_view onThinSolid = " has coincident surfaces with a thin solid heat source";
    const ComputationalGrid& grid = *project.GetComputationalGridPtr();
    FaceOwners plates(grid.faceCount()), networks(grid.faceCount()), components(grid.faceCount());

    for (const CompositeRegion* plate : regions.heatedThinSolidRegions) {
        const FaceRegion* middle = plate->GetThinSolidFaces().resistance;
        reportIf(middle && plates.claim({&middle, 1}, *plate), *plate,
                 " has coincident surfaces with another thin solid heat source",
                 "Thin solid coincident with thin solid");
    }

    const std::vector<const Region*> networkOfCell = networkOfEachCell(regions, grid.cellCount());
    for (const CompositeRegion* network : regions.genericResistorRegions) {
        const auto surfaces = nodeSurfacesOf(*network);
        bool onNetwork = networks.claim(surfaces, *network), facesInward = false;
        for (const FaceRegion* surface : surfaces)
            for (const int cell : surface->cells)
                if (networkOfCell[cell])
                    (networkOfCell[cell] == network ? facesInward : onNetwork) = true;
        reportIf(onNetwork, *network, " has coincident surfaces with another thermal resistor network object",
                 "Thermal resistor network coincident with thermal resistor network");
        reportIf(plates.holdsAnyOf(surfaces), *network, onThinSolid,
                 "Thermal resistor network coincident with thin solid");
        reportIf(facesInward, *network, " has one or more inward facing external network nodes",
                 "Thermal resistor network with inward facing nodes:");
    }

    for (const CompositeRegion* component : regions.twoResistorRegions) {
        const auto surfaces = nodeSurfacesOf(*component);
        reportIf(components.claim(surfaces, *component), *component,
                 " has coincident surfaces with another 2R component object",
                 "2R component coincident with 2R component");
        reportIf(plates.holdsAnyOf(surfaces), *component, onThinSolid, "2R component coincident with thin solid");
        reportIf(networks.holdsAnyOf(surfaces), *component, " has coincident surfaces with thermal resistor network",
                 "2R component coincident with thermal resistor network");
    }
}

} // namespace Ventrix
