#pragma once

#include "Ventrix/Regions/Region.h"
#include "Ventrix/Regions/WeightedMean.h"

namespace Ventrix {

/// A set of grid cells, with the per-cell data of its attributes.
class VolumeRegion final : public Region {
public:
    /// The three principal directions of a material in one cell, each as (x, y, z).
    using MaterialAxes = std::array<std::array<float, 3>, 3>;

    explicit VolumeRegion(std::string regionName = {}, std::vector<int> regionCells = {});
    VolumeRegion(const VolumeRegion& other);
    std::unique_ptr<Region> Clone() const override;

    std::vector<int> cells; ///< ascending, each once
    BitSet cellFlags;       ///< the cells where the region acts; empty when no flags are kept

    // Derived by `CountActiveItems` and `UpdateGeometry`, over all processes
    int numberOfActiveCells = 0;
    float volume = 0;        ///< m³
    float flaggedVolume = 0; ///< m³

    /// The temperatures of the faces of its cells on the edge of the grid, by area, over all processes: part of the
    /// surface of a solid, which no face region of its own covers. As a wall there reports it, a face is at the
    /// temperature of its cell. Set with the solid temperatures of the monitor.
    WeightedRange edgeSurface;

    // Per-cell data, each array empty or indexed like `cells`
    std::array<std::vector<float>, 3> directionArraysA; ///< by axis: the sources of a volume resistance
    std::array<std::vector<float>, 3> directionArraysB; ///< by axis: its coefficients
    /// By axis and cell: the stored corrections of anisotropic conduction.
    std::array<std::vector<std::vector<float>>, 3> directionLists;
    std::vector<std::vector<float>> cellArrays; ///< the data of a composite material
    std::vector<MaterialAxes> materialNormals;

    int size() const { return static_cast<int>(cells.size()); }
    bool IsEmpty() const { return cells.empty(); }
    void AddCell(int cell) { cells.push_back(cell); }
    void InitDirectionArrays();

    /// Moves the cells shared with another volume region into a new region without attributes, or returns null when
    /// there are none. The other region loses them too when `moveFromOther` is set.
    std::unique_ptr<VolumeRegion> IntersectAndSplit(Region& other, bool moveFromOther);

    /// Stores the variable's extrema and volume mean as the monitor's solid temperatures, and sets `edgeSurface`.
    /// Collective.
    void CalculateFieldStatistics(const Variable& variable);
    /// Appends the faces between a flagged and an unflagged cell of the region, in ascending order.
    void CollectFlagBoundaryFaces(std::vector<int>& faces) const;
    /// The number of faces on the region's surface.
    int CountBoundaryFaces() const;

    // Region

    void UpdateActive() override { active = !cells.empty(); }
    void measureGeometry(Mpi::Reduction& reduction) override;
    void countItems(Mpi::Reduction& reduction) override;
    int GetNumberOfItems() const override { return numberOfActiveCells > size() ? numberOfActiveCells : size(); }
    int GetNumberOfLocalItems() const override { return size(); }
    float GetSize() const override { return volume; }

    void Read(std::istream& in, int version) override;
    void Write(std::ostream& out) const override;
    void ReadBinary(std::istream& in, int version) override;
    void WriteBinary(std::ostream& out) const override;

    void Subtract(const Region& other) override;
    void SubtractRegion(const Region& other) override;
    void AddRegion(const Region& other) override;
    void IntersectRegion(const Region& other) override;
    bool IntersectsRegion(const Region& other) const override;
    void RemoveItems(const BitSet& flags, std::span<const Region* const> exempt) override;
    bool Equals(const Region& other) const override;
    bool HasSameItems(const Region& other) const override;

    void MapItems(const Renumbering& map, const ComputationalGrid&) override { Reset(map); }
    void Reset(const Renumbering& map) override;
    void ExpandItems(const Refinement& refinement) override;
    void ReleaseStorage() override;

    void SetFieldValue(float value, std::span<float> field) const override;
    void MarkItemsInGrid(std::span<float> field) const override;
    void InitAttributeStates(Variable* variable) override;
    void ApplyBndrySource(BndrySource& source) override;
    MonitorValue EvaluateMonitor(VariableModifier& modifier, const MonitorQuery& query = {}) override;

private:
    /// The part split off from `origin`: it has the same identity, and no attributes.
    VolumeRegion(const Region& origin, std::vector<int> commonCells);
};

/// `CalculateFieldStatistics` of these regions, with one reduction for them all. Collective.
void calculateFieldStatistics(std::span<VolumeRegion* const> regions, const Variable& variable);

} // namespace Ventrix
