#pragma once

#include "CFDGeometry/Vector.h"
#include "Ventrix/Regions/RadiantExchange.h"
#include "Ventrix/Regions/Region.h"

#include <utility>

namespace Ventrix {

class Environment;
struct FaceGeometry;
struct RigidMotion;

/// A set of grid faces, each with the cell on the region's side. Face regions carry the boundary conditions.
///
/// Every per-face array is either empty or indexed like `faces`. Set operations change `faces` and `cells` only.
class FaceRegion final : public Region {
public:
    /// `direction` of a region whose faces are not all normal to one axis.
    static constexpr int mixedDirections = 3;

    explicit FaceRegion(std::string regionName = {});
    FaceRegion(const FaceRegion& other);
    ~FaceRegion() override;
    std::unique_ptr<Region> Clone() const override;

    std::vector<int> faces; ///< ascending; a face occurs twice when the region lies on both its sides
    /// Between reading a binary record and `SetCellNumbers`: -1 for the face's low cell, +1 for its high cell.
    std::vector<int> cells;
    bool cellNumbersSet = true;

    // Settings
    float thresholdComparisonArea = -1; ///< m²
    bool outsideSurface = false;
    bool singleSidedMonitor = false;

    // Derived by `CountActiveItems`, `UpdateGeometry` and `SetDirection`. Areas are in m², over all processes.
    int globalFaceCount = 0;
    float totalArea = 0;
    float openArea = 0;     ///< of the faces that flow can pass
    float flowCellArea = 0; ///< of the faces whose cell is a flow cell
    bool interiorOnly = true;
    bool allOnGridBoundary = false;
    int direction = mixedDirections;
    int side = 0; ///< +1: every cell is the high cell of its face; -1: the low cell; 0: mixed
    std::unique_ptr<FaceGeometry> faceGeometry;

    // Flow
    BitSet faceOpenFlags;                             ///< the faces that count for the surface temperatures
    BitSet firstOwnerFlags;                           ///< set where the region acts: no other has claimed the face
    std::vector<float> faceFlows;                     ///< kg/s, positive into the region's cell
    std::array<std::vector<float>, 3> faceVelocities; ///< m/s, of a fixed flow
    std::vector<int> entryIndices;                    ///< into the `BoundaryFieldBuffer`, -1 for none
    std::vector<float> faceMatrixValues;              ///< kept for the solution matrix
    bool flowAchieved = true; ///< false when the given velocities carry more than the fixed flow
    bool pressureReferenceRegion = false;
    bool pressureReferenceFixed = false;
    bool turbulenceInlet = false; ///< k and epsilon follow from `faceVelocities`; set by each initialisation

    // Wall treatment, sized by `AllocateWallArrays`
    std::vector<float> wallTangentialSpeeds; ///< m/s; rho U, kg/(m² s), once the wall functions have run
    std::vector<float> wallDistances;        ///< m, from the cell centre
    std::vector<float> wallFriction;
    /// Stanton numbers times cp/cp_ref. Times the speed they give the face's film conductance in the unit of the energy
    /// equation, which takes it on the wall's own faces: the cell keeps its turbulent diffusion towards the others.
    std::vector<float> wallHeatCoefficients;
    std::vector<float> wallDissipation;
    std::vector<float> wallGeneration;

    // Heat
    std::vector<float> faceTemperatures; ///< °C
    std::vector<float> previousFaceTemperatures;
    std::vector<float> faceValues; ///< the heat flux of each face
    std::vector<float> faceBoundarySources;
    std::vector<Environment*> faceEnvironments; ///< null where a face has none of its own
    bool radiationFlag = false;                 ///< `faceValues` is up to date: the matrix skips the region once

    // Kept for radiation and Joule heating; a copy of the region starts without the arrays.
    int radiationSurfaceIndex = -1;
    int regionGroupNumber = -1;
    RadiantExchange radiantExchange;        ///< with the other surfaces, as of the last assembly
    BitSet radiationFaceFlags;              ///< see `isRadiatingFace`
    std::vector<float> faceRadiationValues; ///< W, the net radiation that leaves each face
    std::vector<float> faceRadiationDataB;  ///< W of sunlight, on the conduction face of a plate
    std::vector<float> faceElectricValues;
    std::vector<float> faceSolarDataA; ///< W of sunlight, on a wall
    std::vector<float> faceSolarDataB;

    // Surfaces that do not follow the grid
    bool handledByHybridCells = false;
    std::vector<float> openAreaFractions; ///< empty: every face is fully open
    float scaleA = 1;                     ///< given by the composite that the region belongs to
    float scaleB = 1;                     ///< true area over stair-step area, at most 1
    std::vector<CFDGeometry::Vector> faceNormals;

    // The face list

    int size() const { return static_cast<int>(faces.size()); }
    bool IsEmpty() const { return faces.empty(); }
    /// Appends a face. Call `SortByFace` when they do not come in ascending order.
    void AddFace(int face, int cell);
    /// Keeps the faces at these ascending positions, with their flags and their data.
    void KeepFaces(std::span<const int> positions);
    /// These two throw `std::out_of_range`. No program uses them: the solar load and the exports read the lists.
    int GetFace(int position) const { return faces.at(position); }
    int CellOf(int position) const { return cells.at(position); }
    float openAreaFraction(std::size_t i) const { return openAreaFractions.empty() ? 1.0f : openAreaFractions[i]; }
    /// True for every face of a region that has not taken part in the claiming of faces.
    bool ownsFace(std::size_t i) const { return firstOwnerFlags.empty() || firstOwnerFlags[i]; }
    /// The heat radiation finds the temperature of this face and its heat flow, and applies its environment.
    bool isRadiatingFace(std::size_t i) const { return !radiationFaceFlags.empty() && radiationFaceFlags[i]; }
    /// Whether a fixed flow or a fixed pressure is attached.
    bool IsFlowBoundary() const { return has(RegionAttributeType::FixFlow) || has(RegionAttributeType::FixPressure); }
    bool HasFaceNormals() const { return !faceNormals.empty(); }
    /// The position of a face seen from a cell, or -1. The position after `hint` is tried first.
    int FindFace(int face, int cell, int hint = -1) const;
    /// Stable sorts of `faces` and `cells`; the last also moves the per-face data that follows a renumbering.
    void SortByFace();
    void SortByCell();
    void SortAllByFace();

    // Geometry

    /// Turns the side markers of a binary record into cell numbers.
    void SetCellNumbers();
    void SetDirection();
    bool AllFacesSameDirection() const;
    /// Replaces the outline by an empty one, for the grid to fill. No program calls it, so `faceGeometry` stays empty:
    /// the callers that need an outline compute it with outline().
    FaceGeometry& ResetFaceGeometry();
    /// The rectangle around this process's faces: all of them, or those with `faceOpenFlags`.
    FaceGeometry outline(bool flowCellsOnly, bool allFaces) const;
    /// The part of `flowCellArea` that the region is the first owner of. Collective.
    float FirstOwnerFlowArea() const;
    /// The first cell that is neither solid nor dummy, or -1.
    int FirstFlowCell() const;
    /// Appends (face, cell) for every flow cell that this process owns.
    void CollectFlowFaces(std::vector<std::pair<int, int>>& list) const;

    // Per-face data

    void AllocateFaceSources() { faceBoundarySources.assign(faces.size(), 0.0f); }
    void AllocateFaceValues() { faceValues.assign(faces.size(), 0.0f); }
    void AllocateFaceRadiationValues() { faceRadiationValues.assign(faces.size(), 0.0f); }
    void AllocateOpenAreaFractions() { openAreaFractions.assign(faces.size(), 1.0f); }
    void AllocateFaceTemperatures(float value) { faceTemperatures.assign(faces.size(), value); }
    void AllocateFaceEnvironments() { faceEnvironments.assign(faces.size(), nullptr); }
    /// Takes `faceValues` from a face field, for the faces that lie on `cellSide` (0 low, 1 high) of their cell.
    void CopyFaceValues(std::span<const float> faceField, int cellSide);
    /// The reverse of `CopyFaceValues`.
    void StoreFaceValues(std::span<float> faceField, int cellSide) const;

    /// Sizes the wall arrays, fills `wallDistances` and tags the cells in the grid.
    void AllocateWallArrays();
    /// Fills `wallTangentialSpeeds` from the cell velocities, relative to the wall when it moves.
    void ComputeTangentialSpeeds(const std::array<std::span<const float>, 3>& velocity,
                                 const RigidMotion* motion = nullptr);

    /// The modifier's value at every face, gathered from all processes. Collective.
    std::vector<float> FaceValuesOf(VariableModifier& modifier);
    /// The other side of a two-sided object: in a composite of two or three face regions, the first other one that is
    /// blocked. Null otherwise.
    FaceRegion* PairedRegion() const;
    /// Fills the face map of the coupling that the region's fixed flow maps through. Collective.
    void FindCoupledFaces();

    // Region

    bool HasFlowAttribute() const override;
    void UpdateActive() override { active = !faces.empty(); }
    void measureGeometry(Mpi::Reduction& reduction) override;
    void countItems(Mpi::Reduction& reduction) override;
    int GetNumberOfItems() const override { return globalFaceCount > size() ? globalFaceCount : size(); }
    int GetNumberOfLocalItems() const override { return size(); }
    float GetSize() const override { return totalArea; }
    bool IsOutsideSurface() const override { return outsideSurface; }
    bool IsFlowPathMember() const override;
    bool TouchesGridBoundary() const override;

    void Read(std::istream& in, int version) override;
    void Write(std::ostream& out) const override;
    void ReadBinary(std::istream& in, int version) override;
    void WriteBinary(std::ostream& out) const override;

    void Subtract(const Region& other) override;
    void SubtractRegion(const Region& other) override;
    void AddRegion(const Region& other) override;
    void IntersectRegion(const Region& other) override;
    bool IntersectsRegion(const Region& other) const override;
    void RemoveItems(const BitSet& cellFlags, std::span<const Region* const> exempt) override;
    bool Equals(const Region& other) const override;
    bool HasSameItems(const Region& other) const override;

    void MapItems(const Renumbering& map, const ComputationalGrid& oldGrid) override;
    void Reset(const Renumbering& map) override;
    void ExpandItems(const Refinement& refinement) override;
    void ReleaseStorage() override;

    void SetFieldValue(float value, std::span<float> field) const override;
    void MarkItemsInGrid(std::span<float> field) const override;
    void UpdateItemBits(BitSet& claimedFaces) override;
    void InitAttributeStates(Variable* variable) override;
    void ApplyBndrySource(BndrySource& source) override;
    void ApplyFaceTermsToMatrix(SolutionMatrix& matrix) override;
    MonitorValue EvaluateMonitor(VariableModifier& modifier, const MonitorQuery& query = {}) override;

    void ResetItemFlows() override { faceFlows.assign(faces.size(), 0.0f); }
    void ComputePressureBoundaryFlows(const BndrySource& source, bool includeZeroResistance) override;
    void ApplyFixFlow(ModelContext& context) override;
    void UpdateFixFlowState() override;
    void SpreadFixFlow(FixFlowSpread& spread, Mpi::Reduction& reduction) override;
    void ScaleFixFlow(const FixFlowSpread& spread, bool rescaleComponents) override;
    void UpdateFixFlowVelocities() override;
    void AddFlowTotals(double tolerance, FlowTotals& totals, std::vector<ProjectError>& errors) const override;

    /// The open area of face `i` in m², as seen from its cell.
    float faceOpenArea(std::size_t i) const;

private:
    /// Takes a new face list whose entry i stems from the old entry `sources[i]`, with the data that follows faces.
    void replaceFaces(std::vector<int> newFaces, std::vector<int> newCells, std::span<const int> sources);
};

/// `ApplyFixFlow` of these regions, which all have a fixed flow, with one reduction for them all. Collective.
void applyFixFlows(std::span<FaceRegion* const> regions, ModelContext& context);

} // namespace Ventrix
