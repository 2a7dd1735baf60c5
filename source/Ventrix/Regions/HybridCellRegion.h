#pragma once

#include "Ventrix/Regions/Region.h"

namespace Ventrix {

class HybridCellCntrl;
struct HybridCell;

/// The walls inside a set of hybrid cells. Friction, a fixed flow or an opening acts through them as it does through
/// the faces of a face region. Every per-item array is either empty or indexed like `items`.
class HybridCellRegion final : public Region {
public:
    HybridCellRegion() : Region(RegionKind::HybridCell) {}
    std::unique_ptr<Region> Clone() const override { return std::make_unique<HybridCellRegion>(*this); }

    std::vector<int> items; ///< positions among the control's records
    std::vector<int> cells; ///< of those records; from `setControl`
    float totalArea = 0;    ///< m², over all processes

    std::vector<float> itemFlows; ///< kg/s, positive into the cell
    std::array<std::vector<float>, 3> itemVelocities;
    bool flowAchieved = true;

    // Wall treatment, as in a face region
    std::vector<float> wallTangentialSpeeds, wallDistances, wallFriction, wallHeatCoefficients, wallDissipation,
        wallGeneration;

    /// Throws when an item names no record.
    void setControl(const HybridCellCntrl& control);
    const HybridCell& GetHybridCell(std::size_t i) const;
    float wallArea(std::size_t i) const;
    /// The cell whose air the item's wall touches: its own or else, where that is known, its other part.
    int airCell(std::size_t i) const;
    bool IsEmpty() const { return items.empty(); }
    void AllocateWallArrays();
    void ComputeTangentialSpeeds(const std::array<std::span<const float>, 3>& velocity);

    // Region
    void measureGeometry(Mpi::Reduction& reduction) override;
    int GetNumberOfLocalItems() const override { return static_cast<int>(items.size()); }
    float GetSize() const override { return totalArea; }
    void Read(std::istream& in, int version) override;
    void Write(std::ostream& out) const override;
    void ReadBinary(std::istream& in, int version) override;
    void WriteBinary(std::ostream& out) const override;
    bool Equals(const Region& other) const override;
    /// A record goes with its cell, and the rest keep their order.
    void Reset(const Renumbering& map) override;
    void MapItems(const Renumbering& map, const ComputationalGrid&) override { Reset(map); }
    void ReleaseStorage() override;
    void ApplyBndrySource(BndrySource& source) override;
    void ResetItemFlows() override { itemFlows.assign(items.size(), 0.0f); }
    void ComputePressureBoundaryFlows(const BndrySource& source, bool) override;
    void ApplyFixFlow(ModelContext& context) override;
    void UpdateFixFlowState() override;
    void SpreadFixFlow(FixFlowSpread& spread, Mpi::Reduction& reduction) override;
    void ScaleFixFlow(const FixFlowSpread& spread, bool rescaleComponents) override;
    void UpdateFixFlowVelocities() override;

private:
    const HybridCellCntrl* hybridCells_ = nullptr;
};

} // namespace Ventrix
