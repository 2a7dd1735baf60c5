#pragma once

#include "Foundation/BitSet.h"
#include "Ventrix/Attributes/RegionAttribute.h"
#include "Ventrix/Monitors/Monitor.h"
#include "Ventrix/Regions/RegionTypes.h"
#include "Ventrix/Settings/ProjectError.h"

#include <array>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Ventrix {

namespace Mpi {
class Reduction;
}

struct BndrySource;
class CompositeRegion;
class ComputationalGrid;
class FaceRegion;
class FixConcentration;
class ModelContext;
class SolutionMatrix;
class Variable;
class VariableModifier;
class VolumeRegion;

/// What the first half of laying out a fixed flow leaves to its second: the flow that the items carry (m³/s, summed over
/// the ranks by the reduction), the flow wanted (m³/s) and the density of the air (kg/m³).
struct FixFlowSpread {
    double carried = 0;
    float wanted = 0;
    double density = 1;
    bool scales = false; ///< false when the first half has done all there is to do
};

/// A named set of cells, faces or other regions, to which attributes and a monitor are attached.
///
/// An operation marked "collective" reduces over all processes: each calls it for the same regions in the same order,
/// also when it holds none of a region's items.
class Region {
public:
    virtual ~Region();
    Region& operator=(const Region&) = delete;

    /// A deep copy that shares the attributes and has neither a grid nor a parent.
    virtual std::unique_ptr<Region> Clone() const = 0;

    ComputationalGrid* grid = nullptr;
    std::string name;
    const RegionKind kind;
    std::int32_t partType = PartType::None;
    RegionId regionId{}; ///< the model object; all its regions share it
    int index = -1;      ///< position in `RegionCntrl::allRegions`
    bool active = true;
    CompositeRegion* parent = nullptr;

    Monitor monitor;
    MonitorSum monitorSum = MonitorSum::None;
    bool monitorThresholdOn = false;
    bool monitorThresholdLower = false;
    double monitorThresholdValue = 0;

    // Long-wave radiation in the last iteration, W over all processes
    float radiationAbsorbed = 0;
    float radiationEmitted = 0;
    /// Also in the monitor, which is stored.
    void SetRadiationTotals(double absorbed, double emitted)
    {
        monitor.values[Monitor::RadiationAbsorbed] = radiationAbsorbed = static_cast<float>(absorbed);
        monitor.values[Monitor::RadiationEmitted] = radiationEmitted = static_cast<float>(emitted);
    }

    // The class of a region: null when it is of another kind.
    FaceRegion* asFace();
    const FaceRegion* asFace() const;
    VolumeRegion* asVolume();
    const VolumeRegion* asVolume() const;
    CompositeRegion* asComposite();
    const CompositeRegion* asComposite() const;

    /// Stores the name without its carriage returns.
    void SetName(std::string_view text);
    /// The names from the top region down, as "Room->Rack->Fan"; a name that repeats its child's is left out.
    std::string pathName() const;

    // Attributes. They belong to the project; a region only points to them.

    /// Every attached attribute, in the order of attachment.
    const std::vector<RegionAttribute*>& attributes() const { return attributes_; }
    /// Attaches an attribute. One without a type is ignored.
    void attach(RegionAttribute& attribute);
    void ClearAttributes();

    /// The first attached attribute of a type, or null.
    RegionAttribute* attribute(RegionAttributeType type) const
    {
        const auto slot = static_cast<std::size_t>(type);
        return slot < attributeByType_.size() ? attributeByType_[slot] : nullptr;
    }
    bool has(RegionAttributeType type) const { return attribute(type) != nullptr; }
    /// The same as the class that every attribute of the type has: `attribute<FixFlow>(RegionAttributeType::FixFlow)`.
    template <class T>
    T* attribute(RegionAttributeType type) const
    {
        return static_cast<T*>(attribute(type));
    }
    /// The same for a class that names its list: `attribute<FixFlow>()`. Null also for another class of that type.
    template <class T>
    T* attribute() const
    {
        return dynamic_cast<T*>(attribute(T::listType));
    }
    /// Like `attribute`, climbing through at most `levels` ancestors while there is none.
    RegionAttribute* findAttribute(RegionAttributeType type, int levels) const;
    /// The concentration source of a `FixConcentration::Type`; a species is also told by its name.
    FixConcentration* FindFixConcentration(int concentrationType, std::string_view speciesName = {}) const;

    bool IsBlocked() const { return has(RegionAttributeType::Blockage); }
    virtual bool HasFlowAttribute() const { return false; }

    // The tree

    /// Appends this region and everything below it, parents first.
    virtual void CollectRegions(std::vector<Region*>& list) { list.push_back(this); }
    virtual int GetNumberOfMembers() const { return 0; }
    virtual Region* GetMember(int /*position*/) const { return nullptr; }
    virtual void LinkParents(CompositeRegion* newParent) { parent = newParent; }
    virtual void SetGrid(ComputationalGrid* newGrid) { grid = newGrid; }
    /// A region is active while it holds items on this process.
    virtual void UpdateActive() {}

    // Size

    /// Recomputes the areas or volumes. Collective.
    void UpdateGeometry();
    /// Counts the items that are not in the halo. Collective.
    void CountActiveItems();
    /// The local halves of those two: the results are complete once the reduction has run.
    virtual void measureGeometry(Mpi::Reduction& /*reduction*/) {}
    virtual void countItems(Mpi::Reduction& /*reduction*/) {}
    /// The larger of that count and the local one.
    virtual int GetNumberOfItems() const { return 0; }
    virtual int GetNumberOfLocalItems() const { return 0; }
    /// Area in m² or volume in m³, over all processes; 0 for a composite.
    virtual float GetSize() const { return 0; }
    virtual bool IsOutsideSurface() const { return false; }
    /// Whether this is a supply or a return face of an object that passes air through itself.
    virtual bool IsFlowPathMember() const { return false; }
    virtual bool TouchesGridBoundary() const { return false; }

    // Records of the regions file. The readers start after the line or the tag that names the class.

    virtual void Read(std::istream& in, int version) = 0;
    virtual void Write(std::ostream& out) const = 0;
    virtual void ReadBinary(std::istream& in, int version) = 0;
    virtual void WriteBinary(std::ostream& out) const = 0;

    // Set operations, local to the process. They need ascending item lists, and ignore a region of an unsuited kind.

    /// Removes what a region of any kind covers.
    virtual void Subtract(const Region& /*other*/) {}
    /// Removes the items of a region of the same kind.
    virtual void SubtractRegion(const Region& /*other*/) {}
    virtual void AddRegion(const Region& /*other*/) {}
    virtual void IntersectRegion(const Region& /*other*/) {}
    virtual bool IntersectsRegion(const Region& /*other*/) const { return false; }
    /// Removes the items whose cell is flagged, except from the exempt regions and what lies below them.
    virtual void RemoveItems(const BitSet& /*cellFlags*/, std::span<const Region* const> /*exempt*/) {}
    /// Same items, equal attributes, and part types that do not contradict each other.
    virtual bool Equals(const Region& other) const;
    virtual bool HasSameItems(const Region& /*other*/) const { return false; }

    // Changes of the grid

    /// Renumbers the items, keeping a face only when both its cells in `oldGrid` survive.
    virtual void MapItems(const Renumbering& /*map*/, const ComputationalGrid& /*oldGrid*/) {}
    /// Renumbers the items, dropping those whose cell does not survive.
    virtual void Reset(const Renumbering& /*map*/) {}
    /// Replaces every item by its children. `grid` must already be the refined grid.
    virtual void ExpandItems(const Refinement& /*refinement*/) {}
    /// Frees the items and the data kept for each.
    virtual void ReleaseStorage() {}

    // Solving

    /// Writes a value into a cell field at every cell of the region.
    virtual void SetFieldValue(float /*value*/, std::span<float> /*field*/) const {}
    /// Zeroes a cell field at the cells of the region, and across its open faces, except at tagged cells.
    virtual void MarkItemsInGrid(std::span<float> /*field*/) const {}
    /// Claims the region's faces in a set shared by all regions; see `FaceRegion::firstOwnerFlags`.
    virtual void UpdateItemBits(BitSet& /*claimedFaces*/) {}
    /// Appends what is wrong with the objects at and below this region.
    virtual void CheckObject(std::vector<ProjectError>& /*errors*/) const {}
    /// Tells the controllers of the attached attributes how strongly these answer to them.
    virtual void InitAttributeStates(Variable* /*variable*/) {}
    /// Hands the region to the operation that the source's variable has for its class.
    virtual void ApplyBndrySource(BndrySource& /*source*/) {}
    /// Lets the matrix collect what leaves through the region.
    virtual void ApplyFaceTermsToMatrix(SolutionMatrix& /*matrix*/) {}
    /// Gathers the flow items of the monitor from the members.
    virtual void UpdateStatistics(bool /*skipInternalParts*/) {}
    /// A mean or a sum of the modifier's values over the region. Collective.
    virtual MonitorValue EvaluateMonitor(VariableModifier& /*modifier*/, const MonitorQuery& /*query*/ = {})
    {
        return {};
    }

    // Flow boundaries

    /// One zero flow for every item.
    virtual void ResetItemFlows() {}
    /// The flows that the source's pressure drives through an opening. Faces with an entry in the boundary field
    /// buffer but no resistance keep their flow unless `includeZeroResistance` is set.
    virtual void ComputePressureBoundaryFlows(const BndrySource& /*source*/, bool /*includeZeroResistance*/) {}
    /// Scales the item flows to the current value of the fixed flow. Collective.
    virtual void ApplyFixFlow(ModelContext& /*context*/) {}
    /// Lets the fixed flow update itself again in the next iteration.
    virtual void UpdateFixFlowState() {}
    /// The first velocities and flows of a fixed flow. Collective.
    void ComputeFixFlowVelocities(bool rescaleComponents);
    /// Its halves: the velocities and their flows, then their scaling to the wanted flow once `spread.carried` holds
    /// the sum of all ranks.
    virtual void SpreadFixFlow(FixFlowSpread& /*spread*/, Mpi::Reduction& /*reduction*/) {}
    virtual void ScaleFixFlow(const FixFlowSpread& /*spread*/, bool /*rescaleComponents*/) {}
    /// Makes the velocities follow a change of the fixed flow.
    virtual void UpdateFixFlowVelocities() {}
    /// Adds the flows that cross the model's boundary here, and reports objects whose supply and return differ by
    /// more than the relative `tolerance`. Collective.
    virtual void AddFlowTotals(double /*tolerance*/, FlowTotals& /*totals*/,
                               std::vector<ProjectError>& /*errors*/) const
    {
    }

protected:
    explicit Region(RegionKind regionKind) : kind(regionKind) {}
    Region(const Region& other);

    /// The start of every record: class, name, part type, identifier, monitor sum and monitored items.
    void readCommon(std::istream& in, int version);
    void writeCommon(std::ostream& out) const;
    void readCommonBinary(std::istream& in, int version);
    void writeCommonBinary(std::ostream& out) const;

    void readMonitorThreshold(std::istream& in, int version);
    void writeMonitorThreshold(std::ostream& out) const;
    void readMonitorThresholdBinary(std::istream& in, int version);
    void writeMonitorThresholdBinary(std::ostream& out) const;

    /// Tells the controller of a wetted surface how much water it supplies.
    void registerEvaporation() const;
    bool isAmong(std::span<const Region* const> regions) const;

private:
    std::vector<RegionAttribute*> attributes_;
    std::array<RegionAttribute*, regionAttributeTypeCount> attributeByType_{};
};

/// The word that starts a region's text record: "FaceRegion", "VolumeRegion", ...
std::string_view regionClassName(RegionKind kind);

/// The first velocities and flows of the fixed flows of all these regions, with one reduction. Collective.
void computeFixFlowVelocities(std::span<Region* const> regions, bool rescaleComponents);

} // namespace Ventrix
