#include "Ventrix/Regions/RegionCntrl.h"

#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Materials/Conductors.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCoupling.h"

#include <algorithm>
#include <stdexcept>

namespace Ventrix {

namespace {

bool fitsGrid(const FaceRegion& region, const ComputationalGrid& grid)
{
    for (std::size_t i = 0; i < region.faces.size(); ++i) {
        const int face = region.faces[i], cell = region.cells[i];
        if (face < 0 || face >= grid.faceCount() || cell < 0)
            return false;
        if (const FaceCells beside = grid.faceCells(face); cell != beside.low && cell != beside.high)
            return false;
    }
    return true;
}

bool fitsGrid(const VolumeRegion& region, const ComputationalGrid& grid)
{
    return std::ranges::all_of(region.cells, [&](int cell) { return cell >= 0 && cell < grid.cellCount(); });
}

void forEachSensor(std::span<Region* const> regions, const RegionCntrl::SensorFilter& filter,
                   void (Sensor::*measure)(Region&))
{
    for (Region* region : regions)
        for (RegionAttribute* attribute : region->attributes())
            if (attribute->typeCode == Sensor::listType && filter(static_cast<Sensor&>(*attribute)))
                (static_cast<Sensor*>(attribute)->*measure)(*region);
}

} // namespace

RegionCntrl::RegionCntrl() : topRegion_(std::make_unique<CompositeRegion>()) {}

RegionCntrl::~RegionCntrl() = default;

// The tree ------------------------------------------------------------------------------------------------------------

void RegionCntrl::replaceTopRegion(std::unique_ptr<CompositeRegion> top)
{
    // No list may outlive the regions that it points to.
    static_cast<RegionLists&>(*this) = {};
    faceNormalRegions.clear();
    matrixRegions.clear();
    topRegion_ = std::move(top);
    numberRegions();
}

void RegionCntrl::numberRegions()
{
    allRegions.clear();
    regionsById.clear();
    gridBoundaryFaceRegions.clear();
    topRegion_->CollectRegions(allRegions);
    topRegion_->CollectGridBoundaryFaces(gridBoundaryFaceRegions);
    topRegion_->LinkParents(nullptr);

    int number = 0;
    for (Region* listed : allRegions) {
        regionsById[listed->regionId].push_back(number);
        listed->index = number++;
    }
    for (FaceRegion* face : gridBoundaryFaceRegions)
        face->index = number++;
}

void RegionCntrl::setGrid(ComputationalGrid& grid)
{
    topRegion_->SetGrid(&grid);
    for (Region* listed : allRegions) {
        if (FaceRegion* face = listed->asFace()) {
            face->SetCellNumbers();
            if (!fitsGrid(*face, grid))
                throw std::runtime_error("Error reading face index!\nNot a face of the grid in " + face->pathName());
        } else if (const VolumeRegion* volume = listed->asVolume(); volume && !fitsGrid(*volume, grid)) {
            throw std::runtime_error("Error reading cell index!\nNot a cell of the grid in " + volume->pathName());
        }
    }
}

void RegionCntrl::updateRegionSizes()
{
    Mpi::Reduction reduction;
    for (Region* listed : allRegions) {
        listed->countItems(reduction);
        listed->measureGeometry(reduction);
    }
    reduction.run();
}

// Look-ups ------------------------------------------------------------------------------------------------------------

Region* RegionCntrl::region(int number) const
{
    return number >= 0 && number < std::ssize(allRegions) ? allRegions[number] : nullptr;
}

std::string RegionCntrl::regionName(int number) const
{
    return region(number) ? region(number)->name : "None";
}

int RegionCntrl::findRegionIndex(const RegionId& id) const
{
    const auto found = regionsById.find(id);
    return found == regionsById.end() ? -1 : found->second.front();
}

std::vector<FaceRegion*> RegionCntrl::faceRegionsOf(int number, bool all) const
{
    std::vector<FaceRegion*> faces;
    Region* named = region(number);
    if (named && named->asComposite())
        named->asComposite()->CollectObjectFaceRegions(faces, all);
    else if (named && named->asFace())
        faces.push_back(named->asFace());
    return faces;
}

std::vector<SurfaceEmissivity> RegionCntrl::blockedFaceRegionList() const
{
    std::vector<SurfaceEmissivity> surfaces;
    for (const Region* listed : allRegions) {
        if (listed->kind != RegionKind::Face)
            continue;
        const Material* material = listed->attribute<Material>();
        const Environment* environment = listed->attribute<Environment>();
        if (listed->IsBlocked())
            surfaces.push_back({listed->index, material ? material->surfaceEmissivity : 1.0f});
        else if (environment && environment->externalHeatTransfer.heatRadiation)
            surfaces.push_back({listed->index, environment->externalHeatTransfer.emissivity});
    }
    return surfaces;
}

std::vector<Region*> RegionCntrl::jouleHeatingRegionList() const
{
    std::vector<Region*> conductors;
    std::ranges::copy_if(allRegions, std::back_inserter(conductors), [](const Region* listed) {
        if (listed->kind == RegionKind::Face)
            return listed->has(RegionAttributeType::Electrical) ||
                   listed->has(RegionAttributeType::ElectricalResistance);
        const Material* material = listed->attribute<Material>();
        return listed->kind == RegionKind::Volume && material && conductsElectricity(*material);
    });
    return conductors;
}

bool RegionCntrl::isCoupledToFixFlow(const Region& coupled) const
{
    const RegionCoupling* coupling = coupled.attribute<RegionCoupling>();
    return coupling && std::ranges::any_of(coupling->coupledRegions, [&](int number) {
               const Region* other = region(number);
               return other && other->kind == RegionKind::Face && other->has(RegionAttributeType::FixFlow);
           });
}

// Passes --------------------------------------------------------------------------------------------------------------

void RegionCntrl::applyToMatrix(SolutionMatrix& matrix, bool skipInternalParts)
{
    matrix.CollectRegionBoundarySummaries(allRegions, skipInternalParts);
}

void RegionCntrl::recordMonitorHistory(bool skipInternalParts)
{
    for (Region* listed : allRegions)
        if (!skipInternalParts || listed->partType != PartType::Internal)
            listed->monitor.record();
}

void RegionCntrl::updateSensors(const SensorFilter& filter)
{
    forEachSensor(sensorRegions, filter, &Sensor::measure);
}

void RegionCntrl::updateAndRecordSensors(const SensorFilter& filter)
{
    forEachSensor(sensorRegions, filter, &Sensor::measureAndRecord);
}

void RegionCntrl::updateRegionFaceLists(BitSet& claimedFaces)
{
    for (Region* listed : allRegions)
        if (listed->kind == RegionKind::Face &&
            (listed->has(RegionAttributeType::FixFlow) || isCoupledToFixFlow(*listed)))
            listed->UpdateItemBits(claimedFaces);
}

} // namespace Ventrix
