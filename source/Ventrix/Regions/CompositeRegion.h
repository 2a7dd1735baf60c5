#pragma once

#include "Ventrix/Regions/Region.h"

namespace Ventrix {

class ElectricalResistance;
class Material;
class ThermalResistance;

/// The faces of a plate that is thinner than the grid. Any of them may be missing.
struct ThinSolidFaces {
    FaceRegion* first = nullptr;
    FaceRegion* second = nullptr;
    FaceRegion* resistance = nullptr; ///< conducts between the two sides
};

/// Supply faces, and the return faces that feed them.
struct FlowPathGroup {
    std::vector<Region*> supplyRegions; ///< null where a coupling names no region
    std::vector<Region*> returnRegions;
};

/// An object of the model, made of other regions, which it owns.
///
/// In an object that passes air through itself, member 0 is the composite of the supply faces and member 1 that of the
/// return faces.
class CompositeRegion final : public Region {
public:
    explicit CompositeRegion(std::string regionName = {});
    CompositeRegion(const CompositeRegion& other);
    ~CompositeRegion() override;
    std::unique_ptr<Region> Clone() const override;

    /// Made by a structured grid where the object touches the edge of the domain; never stored.
    std::vector<std::unique_ptr<FaceRegion>> gridBoundaryFaces;
    /// A thin solid whose two sides the electric model leaves apart: while Joule heating runs on conductors, its
    /// sides' temperatures are neither averaged into the plate nor merged into its object. No model file sets it yet;
    /// it is off unless a caller sets it.
    bool keptOutOfJouleHeating = false;

    // Members

    const std::vector<std::unique_ptr<Region>>& GetMembers() const { return members_; }
    int GetNumberOfMembers() const override { return static_cast<int>(members_.size()); }
    Region* GetMember(int position) const override { return members_[position].get(); }
    bool IsEmpty() const { return members_.empty(); }
    Region& AddMember(std::unique_ptr<Region> member);
    /// Makes a member in place: `room.add<FaceRegion>("Inlet")`.
    template <class T, class... Arguments>
    T& add(Arguments&&... arguments)
    {
        return static_cast<T&>(AddMember(std::make_unique<T>(std::forward<Arguments>(arguments)...)));
    }
    /// Hands a member back to the caller; null when it is none.
    std::unique_ptr<Region> RemoveMember(const Region& member);
    /// Appends deep copies of another composite's members and grid-boundary faces.
    void CopyMembers(const CompositeRegion& source);
    void ClearGridBoundaryFaces();
    VolumeRegion* GetFirstVolumeMember() const;
    FaceRegion* GetFirstFaceMember() const;

    // What kind of object this is

    /// Member 0 and member 1 when they are composites, else null.
    CompositeRegion* supplyComposite() const;
    CompositeRegion* returnComposite() const;
    bool IsSupplyReturnPath() const;
    /// A supply and return path whose fixed return flows all follow a coupling.
    bool HasCoupledReturnFlows() const;
    /// One group of all the fixed flows of a supply and return path; by their couplings when the sub-regions have the
    /// heats. Empty for any other object.
    std::vector<FlowPathGroup> BuildFlowPathGroups() const;
    bool IsDeviceResistancePath() const;
    /// The object's heat is released in its flow resistances.
    bool HasResistanceHeat() const;
    /// The object's heat is released on its surfaces.
    bool HasSurfaceHeat() const;
    bool IsThinSolid() const;
    bool HasNonEmptyVolumeMember() const;
    /// A member is a surface of the heat radiation.
    bool HasRadiatingFace() const;
    /// All null unless the object is a thin solid.
    ThinSolidFaces GetThinSolidFaces() const;
    /// The first face member with a thermal resistance and no friction.
    FaceRegion* GetThinSolidConductionFace() const;
    /// Whether that face of a thin solid holds conduction data on any process. Collective.
    bool HasThinSolidConductionFace() const;
    /// The object's own material, or else that of its first member with one.
    Material* GetMaterial() const;

    /// The outermost region of the model object that this one is a part of.
    CompositeRegion& outermostOfObject();
    /// The faces over which the object's surface heat is spread, and the area of those that touch air, m².
    std::vector<FaceRegion*> HeatedSurfaces() const;
    float HeatedSurfaceArea() const;

    // Collections. They append, in member order. Regions of the same object share its `regionId`.

    void CollectRegions(std::vector<Region*>& list) override;
    void CollectGridBoundaryFaces(std::vector<FaceRegion*>& list) const;
    /// The faces that are no outside surfaces, of this object and of those nested up to `depth` objects below it.
    void CollectFaceMembers(int depth, std::vector<FaceRegion*>& list) const;
    void CollectFaceRegions(std::vector<FaceRegion*>& list, bool recursive) const;
    /// The faces of this object; with `all`, also those of the objects that share their temperatures with it.
    void CollectObjectFaceRegions(std::vector<FaceRegion*>& list, bool all) const;
    void CollectVolumeRegions(std::vector<VolumeRegion*>& list, bool recursive) const;
    void CollectObjectVolumeRegions(std::vector<VolumeRegion*>& list, const RegionId& object) const;
    void CollectObjectRegions(std::vector<Region*>& list) const;

    // Areas in m² of the face members that are no outside surfaces. No program asks an object for these sums: each
    // flow boundary takes its own areas (FaceRegion::UpdateGeometry), and the hybrid-cell control gives each face region
    // its open-area fractions itself (RegionCntrl::readOpenAreaFractions), so none is applied through the object.

    float GetMemberTotalArea() const;
    float GetMemberOpenArea() const;
    float GetFlowCellArea() const;
    /// Over `CollectFaceMembers(depth)`; over the direct members when `depth` is negative.
    float GetOpenArea(int depth) const;
    /// Sets `scaleA` of those faces, here and below.
    void SetFaceScale(float value);

    // Monitor

    void UpdateStatistics(bool skipInternalParts) override;
    /// The temperatures that the supply faces of the parent's flow path deliver.
    void UpdateSupplyTemperatureStatistics();
    /// The solid and surface temperatures of the object, from those of its regions.
    void UpdateTemperatureStatistics();
    MonitorValue EvaluateMonitor(VariableModifier& modifier, const MonitorQuery& query = {}) override;
    /// The weighted mean over the fixed flows of a supply and return path. Collective.
    MonitorValue PathMean(VariableModifier& modifier, const MonitorQuery& query);

    /// These turn the resistances that are given for the whole object into resistances per area.
    void SpreadThermalResistance(const ThermalResistance& given);
    void SpreadElectricalResistance(const ElectricalResistance& given);

    // Region

    void LinkParents(CompositeRegion* newParent) override;
    void SetGrid(ComputationalGrid* newGrid) override;
    void UpdateActive() override;

    void Read(std::istream& in, int version) override;
    void Write(std::ostream& out) const override;
    void ReadBinary(std::istream& in, int version) override;
    void WriteBinary(std::ostream& out) const override;

    void Subtract(const Region& other) override;
    void SubtractRegion(const Region& other) override;
    void RemoveItems(const BitSet& cellFlags, std::span<const Region* const> exempt) override;
    bool Equals(const Region& other) const override;

    void MapItems(const Renumbering& map, const ComputationalGrid& oldGrid) override;
    void Reset(const Renumbering& map) override;
    void ExpandItems(const Refinement& refinement) override;
    void ReleaseStorage() override;

    void UpdateItemBits(BitSet& claimedFaces) override;
    void CheckObject(std::vector<ProjectError>& errors) const override;
    void InitAttributeStates(Variable* variable) override;
    void ApplyBndrySource(BndrySource& source) override;
    void ResetItemFlows() override;
    void AddFlowTotals(double tolerance, FlowTotals& totals, std::vector<ProjectError>& errors) const override;

private:
    std::vector<std::unique_ptr<Region>> members_;
};

} // namespace Ventrix
