#include "Ventrix/Regions/ThermalMonitorData.h"

#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/JouleHeating/JouleHeating.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace Ventrix {

namespace {

/// What a region's `faceValues` count as positive.
enum class Sense { TowardsLowCell, IntoOwnCell };

/// The heat that enters each face's two cells, W. They differ where the face itself gives or takes heat. Only the faces
/// of regions have them, so they are kept by face, and the others read 0.
class FaceHeatFlows {
public:
    explicit FaceHeatFlows(const ComputationalGrid& grid) : grid_(grid) {}

    /// Plain conduction: what enters one cell leaves the other. `onlyGaps` keeps what is known already.
    void takeConduction(const FaceRegion& region, bool onlyGaps)
    {
        constexpr float negligible = 1e-10f;
        for (std::size_t i = 0; i < region.faceValues.size(); ++i) {
            auto& flows = intoCell_[region.faces[i]];
            const float towardsLow = region.faceValues[i];
            if (std::abs(towardsLow) > negligible && !(onlyGaps && (flows[lowSide] != 0 || flows[highSide] != 0)))
                flows = {towardsLow, -towardsLow};
        }
    }

    /// The region knows the flow on its own side only.
    void takeOwnSide(const FaceRegion& region, Sense sense)
    {
        for (std::size_t i = 0; i < region.faceValues.size(); ++i) {
            const int face = region.faces[i], side = sideOf(face, region.cells[i]);
            const bool flips = sense == Sense::TowardsLowCell && side == highSide;
            intoCell_[face][side] = flips ? -region.faceValues[i] : region.faceValues[i];
        }
    }

    /// What a region's cell gives to the object that the region is the surface of.
    float intoObject(int face, int cell) const
    {
        const auto found = intoCell_.find(face);
        if (found == intoCell_.end())
            return 0;
        const int side = sideOf(face, cell);
        // On the edge of the domain the cell is all that there is of the object.
        return grid_.isBoundaryFaceOfCell(face, cell) ? found->second[side] : found->second[1 - side];
    }

private:
    int sideOf(int face, int cell) const { return grid_.faceSign(face, cell) > 0 ? highSide : lowSide; }

    const ComputationalGrid& grid_;
    std::unordered_map<int, std::array<float, 2>> intoCell_;
};

/// Collects the totals of many regions, for one reduction.
class Totals {
public:
    /// In the order of the monitor's four items of conducted heat.
    struct Crossing {
        std::array<double, 4> flows{};

        void add(bool atFlowCell, double heatFromCell)
        {
            flows[(atFlowCell ? 2 : 0) + (heatFromCell < 0 ? 1 : 0)] += std::abs(heatFromCell);
        }
    };

    /// `visit(crossing, position, face, cell)` adds each face that this process counts.
    template <class Visit>
    void sumFaces(FaceRegion& region, Visit visit)
    {
        Crossing crossing;
        for (int i = 0; i < region.size(); ++i)
            if (const int cell = region.cells[i]; !region.grid->isHaloCell(cell) && !region.grid->isDummyCell(cell))
                visit(crossing, i, region.faces[i], cell);
        for (std::size_t k = 0; k < crossing.flows.size(); ++k)
            set(region, Monitor::HeatFromSolidCells + k, crossing.flows[k]);
    }

    void set(Region& region, std::size_t item, double ownShare)
    {
        items_.push_back(&region.monitor.values[item]);
        sums_.push_back(ownShare);
    }

    /// A later total of an item replaces an earlier one.
    void store()
    {
        Mpi::sumEach(sums_);
        for (std::size_t i = 0; i < items_.size(); ++i)
            *items_[i] = static_cast<float>(sums_[i]);
    }

private:
    std::vector<float*> items_;
    std::vector<double> sums_;
};

/// Whether a plate without a heat has had its own temperature worked out, as radiation needs it. Collective.
bool hasOwnTemperature(const CompositeRegion& plate)
{
    return plate.HasThinSolidConductionFace() || plate.HasRadiatingFace();
}

/// The sides of the plates whose contacts release heat: the Joule heating model gives their flows, and their totals.
std::vector<FaceRegion*> contactSides(const ModelContext& model)
{
    const JouleHeating* jouleHeating = model.GetJouleHeating();
    return jouleHeating ? jouleHeating->contactSides() : std::vector<FaceRegion*>();
}

/// The sides of the other plates: first those that exchange heat with the plate, then those that merely conduct
/// through it.
std::array<std::vector<FaceRegion*>, 2> plateSides(const RegionCntrl& regions, std::span<FaceRegion* const> contacts)
{
    std::array<std::vector<FaceRegion*>, 2> sides;
    for (const auto* plates : {&regions.heatedThinSolidRegions, &regions.thinSolidRegions})
        for (const CompositeRegion* plate : *plates) {
            const bool exchanges = plates == &regions.heatedThinSolidRegions || hasOwnTemperature(*plate);
            if (const ThinSolidFaces faces = plate->GetThinSolidFaces(); faces.second)
                for (FaceRegion* side : {faces.first, faces.second})
                    if (std::ranges::find(contacts, side) == contacts.end())
                        sides[exchanges ? 0 : 1].push_back(side);
        }
    return sides;
}

void sumCrossingHeat(const RegionCntrl& regions, const ComputationalGrid& grid,
                     std::span<FaceRegion* const> contactSides, Totals& totals)
{
    const auto [exchangingSides, conductingSides] = plateSides(regions, contactSides);
    FaceHeatFlows flows(grid);
    for (const FaceRegion* region : regions.blockedFaceRegions)
        if (!region->parent || !region->parent->IsThinSolid())
            flows.takeConduction(*region, false);
    // A contact's heat goes to both cells, which conduction alone cannot say.
    for (const FaceRegion* side : contactSides)
        flows.takeOwnSide(*side, Sense::TowardsLowCell);
    for (const FaceRegion* side : conductingSides)
        flows.takeConduction(*side, true);
    for (const FaceRegion* side : exchangingSides)
        flows.takeOwnSide(*side, Sense::IntoOwnCell);
    for (const auto& [position, node] : regions.resistorNetworkFaces())
        flows.takeOwnSide(*node, Sense::IntoOwnCell);
    for (const FaceRegion* boundary : regions.environmentOnlyFaceRegions)
        flows.takeOwnSide(*boundary, Sense::TowardsLowCell);

    const auto besideAir = [&](int face, int cell) {
        return grid.isFlowCell(cell) && !grid.isBoundaryFaceOfCell(face, cell);
    };
    for (FaceRegion* region : regions.blockedFaceRegions) {
        if (std::ranges::find(contactSides, region) != contactSides.end())
            continue;
        const bool keepsFlows = region->has(RegionAttributeType::Terminal) && !region->faceValues.empty();
        totals.sumFaces(*region, [&](Totals::Crossing& crossing, int i, int face, int cell) {
            const float heat = flows.intoObject(face, cell);
            crossing.add(besideAir(face, cell), heat);
            if (keepsFlows && !grid.isBoundaryFaceOfCell(face, cell))
                region->faceValues[i] = grid.faceSign(face, cell) * heat;
        });
    }
    for (FaceRegion* side : exchangingSides)
        totals.sumFaces(*side, [&](Totals::Crossing& crossing, int i, int face, int cell) {
            crossing.add(besideAir(face, cell), side->faceValues.empty() ? 0 : -side->faceValues[i]);
        });
    // The surroundings stand in for the cells that the model does not have.
    for (FaceRegion* boundary : regions.environmentOnlyFaceRegions)
        totals.sumFaces(*boundary, [&](Totals::Crossing& crossing, int i, int face, int cell) {
            crossing.add(false,
                         boundary->faceValues.empty() ? 0 : -grid.faceSign(face, cell) * boundary->faceValues[i]);
        });
}

/// Calls `visit(cell)` for this process's cells in which the solid acts.
template <class Visit>
void forEachOwnCell(const VolumeRegion& solid, Visit visit)
{
    for (int i = 0; i < solid.size(); ++i)
        if (!solid.grid->isHaloCell(solid.cells[i]) && (solid.cellFlags.empty() || solid.cellFlags[i]))
            visit(solid.cells[i]);
}

void sumReleasedHeat(const RegionCntrl& regions, const ComputationalGrid& grid, const OtherCellHeat& other,
                     Totals& totals)
{
    // A load is spread by its power map, or else by volume, over the cells in which its solid acts, and each solid
    // sums those same cells: summed over any other cells, a solid's own load would be missing from its item.
    std::vector<float> released(grid.cellCount());
    for (const VolumeRegion* solid : regions.type1MaterialRegions) {
        Heat* heat = solid->attribute<Heat>();
        if (!heat || heat->dataType != HeatDataType::HeatLoad)
            continue;
        const float power = heat->currentValue();
        const float volume = solid->cellFlags.empty() ? solid->volume : solid->flaggedVolume;
        forEachOwnCell(*solid, [&](int cell) {
            released[cell] += power * (heat->powerMaps.empty() ? grid.cellVolume(cell) / volume
                                                               : heat->valueAt(heat->powerMapId, cell));
        });
    }
    for (VolumeRegion* solid : regions.type1MaterialRegions) {
        double sum = 0;
        forEachOwnCell(*solid, [&](int cell) {
            sum += released[cell] + (other.sunlight.empty() ? 0 : other.sunlight[cell]) +
                   (other.jouleHeat.empty() ? 0 : other.jouleHeat[cell] * grid.cellVolume(cell));
        });
        totals.set(*solid, Monitor::HeatReleased, sum);
    }
}

} // namespace

void updateThermalMonitorData(const SolutionMatrix& matrix, const OtherCellHeat& other)
{
    ModelContext& model = matrix.GetProject();
    if (!model.settings().monitorThermalData || !matrix.temperatureVariable())
        return;
    Totals totals;
    sumCrossingHeat(model.GetRegionCntrl(), matrix.GetGrid(), contactSides(model), totals);
    sumReleasedHeat(model.GetRegionCntrl(), matrix.GetGrid(), other, totals);
    totals.store();
}

std::set<const FaceRegion*> regionsCountingIntoOwnCell(ModelContext& model)
{
    const RegionCntrl& regions = model.GetRegionCntrl();
    const std::vector<FaceRegion*> exchangingSides = plateSides(regions, contactSides(model))[0];
    std::set<const FaceRegion*> found(exchangingSides.begin(), exchangingSides.end());
    for (const auto& [position, node] : regions.resistorNetworkFaces())
        found.insert(node);
    // `sumCrossingHeat` has turned the flows of these.
    std::erase_if(found, [](const FaceRegion* region) { return region->has(RegionAttributeType::Terminal); });
    return found;
}

} // namespace Ventrix
