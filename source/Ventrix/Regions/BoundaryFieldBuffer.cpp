#include "Ventrix/Regions/BoundaryFieldBuffer.h"

#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VariableNames.h"

#include <algorithm>
#include <stdexcept>

namespace Ventrix {

namespace {

using FaceRegions = std::span<FaceRegion* const>;

/// Gives entry numbers to faces of the grid.
class EntryNumbering {
public:
    /// Every face may be numbered.
    explicit EntryNumbering(int faceCount) : entries_(faceCount, unnumbered) {}

    /// Only the faces of these regions may be numbered.
    EntryNumbering(int faceCount, FaceRegions eligible) : entries_(faceCount, barred)
    {
        for (const FaceRegion* region : eligible)
            for (const int face : region->faces)
                entries_[face] = unnumbered;
    }

    void number(FaceRegions regions)
    {
        for (const FaceRegion* region : regions)
            for (const int face : region->faces)
                if (entries_[face] == unnumbered)
                    entries_[face] = count_++;
    }

    int count() const { return count_; }
    /// -1 for none.
    int entryOf(int face) const { return std::max(entries_[face], unnumbered); }

    /// Sets the entry indices of the regions that have a numbered face on any process. Collective.
    void handOut(FaceRegions regions) const
    {
        std::vector<int> numbered;
        for (const FaceRegion* region : regions)
            numbered.push_back(std::ranges::any_of(region->faces, [&](int face) { return entryOf(face) >= 0; }));
        Mpi::maxEach(numbered);

        for (std::size_t r = 0; r < regions.size(); ++r) {
            if (!numbered[r])
                continue;
            FaceRegion& region = *regions[r];
            region.entryIndices.resize(region.faces.size());
            std::ranges::transform(region.faces, region.entryIndices.begin(), [&](int face) { return entryOf(face); });
        }
    }

private:
    static constexpr int unnumbered = -1;
    static constexpr int barred = -2;

    std::vector<int> entries_;
    int count_ = 0;
};

} // namespace

void BoundaryFieldBuffer::init(const RegionCntrl& regions, const ComputationalGrid& grid, float referenceSpecificHeat)
{
    clear();
    // Indices of an earlier numbering would point past the new arrays.
    for (FaceRegion* region : regions.faceRegions)
        region->entryIndices.clear();
    initFaceResistanceFields(regions, grid);
    initHeatTransferFields(regions, grid, referenceSpecificHeat);
}

void BoundaryFieldBuffer::initFaceResistanceFields(const RegionCntrl& regions, const ComputationalGrid& grid)
{
    std::vector<FaceRegion*> boundaries, users;
    for (FaceRegion* region : regions.faceRegions) {
        const bool isBoundary = region->IsFlowBoundary() || regions.isCoupledToFixFlow(*region);
        if (isBoundary)
            boundaries.push_back(region);
        if (isBoundary || region->has(RegionAttributeType::FaceResistance))
            users.push_back(region);
    }

    EntryNumbering numbering(grid.faceCount());
    numbering.number(boundaries);
    numbering.handOut(users);
    buffers_[Type::FaceResistance].assign(2, std::vector<float>(numbering.count()));
}

void BoundaryFieldBuffer::initHeatTransferFields(const RegionCntrl& regions, const ComputationalGrid& grid,
                                                 float referenceSpecificHeat)
{
    std::vector<FaceRegion*> nodeFaces;
    for (const auto& [position, face] : regions.resistorNetworkFaces())
        nodeFaces.push_back(face);

    EntryNumbering numbering(grid.faceCount(), nodeFaces);
    numbering.number(regions.environmentOnlyFaceRegions);
    numbering.handOut(nodeFaces);
    numbering.handOut(regions.environmentOnlyFaceRegions);

    auto& arrays = buffers_[Type::HeatTransfer];
    arrays.assign(3, std::vector<float>(numbering.count()));
    for (const FaceRegion* region : regions.environmentOnlyFaceRegions) {
        const Environment& environment = *region->attribute<Environment>();
        const float temperature = environment.valueOf(VariableNames::temperature).value_or(0);
        const float coefficient = environment.externalHeatTransfer.coefficient;
        for (const int face : region->faces) {
            if (const int entry = numbering.entryOf(face); entry >= 0) {
                arrays[environmentTemperatures][entry] = temperature;
                arrays[externalConductances][entry] = grid.faceArea(face) * coefficient / referenceSpecificHeat;
            }
        }
    }
}

void BoundaryFieldBuffer::fill(Type type, float value)
{
    for (std::vector<float>& values : buffers_[type])
        std::ranges::fill(values, value);
}

std::span<float> BoundaryFieldBuffer::valuesOfType(Type type, int array)
{
    const auto found = buffers_.find(type);
    if (found == buffers_.end())
        throw std::out_of_range("Uninitialised BoundaryFieldBuffer type");
    return found->second.at(array);
}

std::span<const float> BoundaryFieldBuffer::valuesOfType(Type type, int array) const
{
    return const_cast<BoundaryFieldBuffer*>(this)->valuesOfType(type, array);
}

bool BoundaryFieldBuffer::isEmpty(Type type) const
{
    const auto found = buffers_.find(type);
    return found == buffers_.end() || found->second.empty() || found->second.front().empty();
}

} // namespace Ventrix
