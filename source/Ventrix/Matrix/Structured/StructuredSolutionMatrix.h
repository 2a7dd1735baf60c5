#pragma once

#include "Ventrix/LinearSolvers/StructuredMatrixData.h"
#include "Ventrix/Matrix/CellDerivatives.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Matrix/Structured/StructuredFaces.h"

#include <array>
#include <utility>

namespace Ventrix {

class HybridCellRegion;
struct BoundaryFields;

/// The solution matrix of the structured grid.
///
/// The grid is staggered: a velocity component's value of a cell lies on that cell's high face, and its momentum
/// equation is the cell's row, solved like any other. There is never a linear system: all is in the plain arrays.
class StructuredSolutionMatrix final : public SolutionMatrix {
public:
    StructuredSolutionMatrix(ModelContext& project, StructuredGrid& grid);

    /// Dead ends, in which pressure and velocities are held while the project allows stagnant cells.
    std::vector<int> stagnantCells;

    StructuredGrid& GetStructuredGrid() const { return grid; }
    /// kg/s, of the equation assembled last, at each face's low cell.
    std::span<float> GetAxisConductances(int axis) { return ofAxis(std::span(faceConductances), axis); }
    std::span<const float> GetAxisConductances(int axis) const { return ofAxis(std::span(faceConductances), axis); }
    float GetCellFaceCoefficient(int cell, int axis, int side) const
    {
        return matrixData.coefficients[axis][side][cell];
    }
    void ZeroClosedFaceVelocities();
    /// Changes a cell's convection term so that the flow through an inner face brings `value`, not the neighbour's.
    void ApplyBoundaryValueCorrection(int face, int cell, float value, std::span<const float> values,
                                      std::span<float> terms) const;
    /// Fills the current variable from one of another structured solution, by position.
    void InitFromOtherSolution(const Variable& source);
    /// Appends the current equation of one cell, or with a negative `cell` of all, to the store's "debug" file. Three
    /// negative arguments start that file anew.
    void DumpCellMatrixCoefficients(int timeStep, int iteration, int cell) const;

    void AddHybridWallMomentumSources(const HybridCellRegion& wall);
    /// Of a fixed flow or an opening.
    void AddHybridInflowMomentumSources(float velocity, const HybridCellRegion& region);

    // ---- SolutionMatrix

    void Init(int cellCount) override;
    void SetFaceAndCellProperties() override;
    void SetAdjustableFaceOpenAreas() override;
    void AdjustBoundaries() override;

    /// It has no face coefficients: those are kept by axis.
    EquationRef CurrentEquation() override { return cellEquations(); }
    StructuredMatrixData& GetMatrixData() override { return matrixData; }
    std::span<float> GetCentralCoefficients() override { return matrixData.ap; }
    /// A velocity component's diffusion writes the coefficients of every face of its axes, in place of a clear.
    void BeginEquation(Variable& variable) override;
    /// So do a scalar's diffusion (AddDiffusionTerms) and the continuity of the pressure correction.
    void BeginEquationBeforeDiffusion(Variable& variable) override;
    void SettleFaceCoefficients() override;
    void ResetCoefficients() override;

    void AddFalseTimeStepTerm() override;
    bool FalseTimeStepCoversCells(const Variable&) const override { return true; }
    void AddTransientTerm() override;
    void ResetFaceConductances() override;
    void SetDiffusionConductances(int axis) override;
    void SetAllDiffusionConductances() override;
    void AddDiffusionTerms(int axis) override;
    void ApplyAnisotropicCorrection() override;
    void SetFaceConductance(int face, float conductance) override;
    void SetFaceCoefficient(int face, float value) override;
    void ResetFaceFluxArrays() override;
    void UpdateConvectionFluxes() override;
    void AddConvectionTerms() override;
    float SumConvectionFluxes() const override;
    void AddBoundaryFieldSources() override;
    void UpdateBoundaryFieldFluxes() override;
    void BalanceBoundaryFieldFluxes() override;
    void FixReferenceValues() override;
    void AssembleCentralCoefficients() override
    {
        SettleFaceCoefficients();
        matrixData.assembleCentralCoefficients(workspace.apField);
    }
    float ResidualNorm() override;

    void AssembleFaceMomentumEquations() override;
    void AddFaceResistanceSources(const FaceRegion& region) override;
    void AddFixFlowMomentumSources(float velocity, const FaceRegion& region, const FixFlow& fixFlow) override;
    void AddFixPressureMomentumSources(float velocity, const FaceRegion& region,
                                       const FixPressure* fixPressure) override;
    void AddWallShearSources(const FaceRegion& region) override;
    void AddSprayMomentumSources(float force, const Region& region) override;
    void AddVolumeResistanceMomentumSources() override;
    void AddHybridCellWallFriction() override;
    bool HasMergedCells() const override;
    bool UsesHybridCells() const override;
    void AddFaceForces() override;
    void AddFacePressureForces() override;
    void AddFaceBuoyancyForces() override;
    std::optional<FaceForceSums> FaceForceMagnitudes() override;
    void UpdateDvelDp() override;
    void UpdateVelocityExplicitly() override;

    void ApplyControlledFaceOpenAreas() override;
    void AssemblePressureEquation() override;
    void CorrectFaceVelocities() override;

    void AddTurbulenceGenerationTerms(Turbulence& model) override;
    void GetCellVelocityGradients(VelocityGradients& gradients) override;

    void AssembleWallDistanceEquation(std::span<const OutsideValue> outside = {}) override;
    std::vector<float> MarkCellsThatReachWalls(std::span<const OutsideValue> outside = {}) const override;
    void ComputeWallDistanceFromField(std::span<const float> phi, std::span<float> distance, std::span<float> gap,
                                      std::span<const OutsideValue> outside = {}) const override;
    std::vector<OutsideValue> BoundaryFieldWallPotentials() const override;
    void AssembleDiffusionEquation(std::span<const float> gamma) override;
    void AssemblePotentialFlowEquation() override;
    void ComputePotentialFlowFaceVelocities() override;

    void DumpFirstUnphysicalCell(int cell, std::ostream& report) override;
    void BuildLevelMatrixData(AMGLinearSolver& solver, int levelLimit) override;

    void InitFaceWorkFields() override;
    void ReverseFlowDirection() override;
    /// A cell's value on its low side is the high one of the cell below, so the second array is not used.
    void AverageFaceValuesToCells(int axis, std::span<const float> values, std::span<const float>,
                                  std::span<float> out) const override;

    void ComputeRegionSurfaceHeatFluxes() override;

    void AddAisleRowFluxSources(AisleRack& row) override;
    void ComputeAisleRowMean(std::span<const float> tracer, const Aisle& aisle, AisleRack& row) const override;
    void SetAisleSupplySources(const Aisle& aisle) override;
    void ComputeAisleRowIndices(std::span<const float> tracer, Aisle& aisle) const override;
    void UpdateExergyFlowBalance(const DeadState& deadState, std::span<float> balance) const override;

    std::span<const float> GetFaceMassFluxes(int axis) const override { return faceMassFluxes[axis]; }
    float GetSuperficialVelocity(int face) const override;
    UpwindFace GetFaceCellsAndFlux(int face) const override;
    UpwindFace GetFaceCellsAndVelocity(int face) const override;
    float GetFaceConductance(int face) const override;
    float GetNeighbourCoefficient(int cell, int axis, int side, int) const override
    {
        return GetCellFaceCoefficient(cell, axis, side);
    }
    float GetMaxNeighbourFlux(int cell, std::span<const float> values) const override;
    std::vector<std::vector<int>> CountCellFacesByAxis(std::span<const int> cells) const override;

private:
    /// What a higher-order scheme adds to the flux across one axis, at the upwind row and by the side that it leaves.
    using DeferredFluxes = std::array<std::vector<float>, 2>;

    template <class T>
    std::span<T> ofAxis(std::span<T> allFaces, int axis) const
    {
        return allFaces.subspan(firstSlotOfAxis(grid, axis), grid.cellCount());
    }
    OpenFaces openFaces(int axis) const { return {grid, axis}; }
    /// For the rules that walk arrays of all faces.
    auto openFacesOfAxis() const
    {
        return [this](int axis) { return OpenFaces(grid, axis, firstSlotOfAxis(grid, axis)); };
    }
    std::vector<float> allFaceAreas() const;
    OpenAreas openAreas(int axis) const { return {grid.cellFaceAreas(axis), grid.openAreaFractions[axis]}; }
    /// m/s, on each cell's high face.
    std::span<float> velocities(int axis) const;

    Equations<float> cellEquations();
    /// With the coefficients across the faces of one axis.
    Equations<float> axisEquations(int axis);
    /// Calls `assemble(equations)` with face coefficients in the slots of an array of all faces.
    template <class Assemble>
    void assembleOnAllFaces(Assemble assemble);

    void transportCondensate(const CondensedWater& condensed, BitSet& reachedCells) override;
    void addInnerDynamicPressures(std::span<float> totalPressure) const override;
    void meanConductiveFluxes(int axis, std::span<float> flux) const override;
    float areaTowardsFlowCells(int cell) const override;
    void UpdateRegionFlowStatistics() override;

    // A hosted cell takes the properties of its air from its other part. These two are collective.
    void copyLinkedCellValues(std::span<float> values) const;
    std::span<const float> withLinkedCells(std::span<const float> values, std::vector<float>& copy) const;
    /// As of the last `UpdateConvectionFluxes`.
    std::span<const float> flowDensities() const override
    {
        return linkedDensities.empty() ? densities() : linkedDensities;
    }
    void conductThroughHostedCells();
    void uncoupleUnlikeHybridFaces();

    void closeFacesOfBlockedCells();
    void maskBuoyancyAtOpenings();
    auto narrowableFaces();

    void computeAxisConductances(int axis, std::span<const float> resistivity);
    void computeMomentumConductances(int axis, std::span<const float> resistivity);
    void uncoupleFacesWithoutOpenArea(int axis);
    void computeOpenFaceConductances(int axis, std::span<const float> resistivity);
    // The kernels of the overrides of the same names, which a virtual function cannot be built twice for.
    void addDiffusionPasses(int axis);
    void updateMassFluxes();
    void addConvectionPasses();
    void assembleContinuity();
    void generateTurbulence(Turbulence& model);
    void addFalseTimeStepPasses();
    void correctFaceVelocityPasses();
    void addPressureForcePasses();
    bool addBuoyancyOfOneFluid(const float* pressure);
    /// The weights that AddFaceBuoyancyForces() adds, to `force`, by the way that serves every case.
    void addWeights(std::span<float> force);
    void updateDvelDpRows();
    void uncoupleMomentumAtResistances();
    DeferredFluxes& clearDeferredFluxes();
    /// Collective: only the process that owns the upwind row sees far enough behind it, so its value holds for both.
    void applyDeferredFluxes(int axis);
    void AddStructuredHigherOrderConvection();

    /// Calls `visit(low, high, firstFlux, secondFlux)` for the rows of the current component that are neighbours along
    /// `along`. The two mass fluxes, kg/s, pass the halves of the side that parts them.
    template <class Visit>
    void forEachMomentumPair(int along, Visit visit) const;
    template <class Shares>
    void addMomentumConvectionByRuns(int along, const Equations<float>& equations, std::span<const float> carried,
                                     Shares shares);
    void AddStructuredMomentumDiffusion();
    void AddStructuredMomentumConvection();
    /// The momentum's velocity as its neighbours carry it: the component's own, or as it leaves the grilles before it.
    std::span<const float> carriedMomentum(std::span<const float> velocity);
    /// As AddStructuredMomentumConvection() without "Use Cell Momentum Convection", each pair's inflow coupling the
    /// receiving row to its neighbour through the face coefficients.
    void addMomentumConvectionAcrossFaces();
    void AddStructuredMomentumHigherOrder();
    /// Calls `visit(row, upwindRow, across, side, slope)` for the rows behind grilles, and the side facing the grille.
    template <class Visit>
    void forEachRowBehindGrille(bool byHalves, Visit visit);
    /// Gives the rows before grilles the velocity with which their air leaves those.
    void ComputeFaceResistanceDeflection(std::span<float> carried);
    void AddFaceResistanceConvection();

    /// Air that enters `cell` through `face` pulls the velocities on the cell's other open faces towards `target`.
    void addFaceMomentumCoefficient(float target, float coefficient, int face, int cell);
    void fixFaceVelocities(float inwardVelocity, const FaceRegion& region);
    void AddFixFlowCellMomentumSources(float velocity, const FaceRegion& region);
    auto turbulenceGeneration();

    void checkBoundaryFields() const;
    void addBoundaryFieldToScalar(BoundaryFields& boundary);
    void addBoundaryFieldToVelocity(const BoundaryFields& boundary);
    void addBoundaryFieldVelocitiesToCells(int axis, std::span<const float> values, std::span<float> means) const;
    CellDerivatives::OutsideSides boundaryFieldOutsideSides();
    float boundaryFieldDistance(const BoundaryFields& boundary, std::size_t entry) const;
    void updateBoundaryFieldRises();

    void writeCellLocation(int cell, std::ostream& out) const;
    void writeCentralTerms(int cell, std::ostream& out) const;
    void writeWholeEquation(std::ostream& out) const;
    void writeCellEquation(int cell, std::ostream& out) const;
    void writeCellNeighbours(int cell, std::ostream& out) const;

    StructuredGrid& grid;
    StructuredMatrixData matrixData;

    std::array<std::vector<float>, 3> faceMassFluxes; ///< kg/s
    std::array<std::vector<float>, 3> faceDvelDp;     ///< m/(s Pa)
    std::vector<float> faceConductances;              ///< of all faces
    std::array<BitSet, 3> buoyancyCellMasks;          ///< empty: buoyancy acts on every cell

    CellDerivatives cellDerivatives; ///< prepared on first use
    /// Of the boundary fields, with `cellDerivatives`: the source's values beyond their sides, which the gradients of
    /// the cells beside them take.
    OutsideCellFields boundaryFieldOutside;
    /// By cell, the bit `1 << axis` set where the velocity rise along that axis takes a boundary field's velocity on
    /// one side, and the rises of those cells by axis; empty without boundary fields.
    std::vector<std::uint8_t> boundaryFieldRiseFlags;
    std::array<std::vector<float>, 3> boundaryFieldRises;
    // Scratch, sized by the steps that need it
    std::vector<float> faceWork; ///< the surface conductances' and the turbulence generation's, which never overlap
    std::vector<float> carriedVelocity;
    std::vector<float> faceWeights; ///< FaceForceMagnitudes()'s
    BitSet momentumPairRows; ///< scratch: the pairs of rows that the momentum diffusion and convection run over
    std::vector<float> linkedDensities, linkedWork;
    DeferredFluxes deferredFluxes;
    /// While BeginEquation() clears the equation: the central coefficients are left, as AssembleCentralCoefficients()
    /// writes them whole before they are read.
    bool leavesCentralCoefficients = false;
    /// Of each axis: that BeginEquation() left the face coefficients for the diffusion to write.
    std::array<bool, 3> faceCoefficientsLeft{};
    bool beginsBeforeDiffusion = false; ///< while BeginEquationBeforeDiffusion() calls BeginEquation()
    /// Whether the coupling pass of `axis` writes its face coefficients, as it alone may do once.
    bool writesFaceCoefficients(int axis) { return std::exchange(faceCoefficientsLeft[axis], false); }
    /// Zeroes the face coefficients of an axis but those of the faces flagged at their low cells.
    void zeroFaceCoefficientsOutside(const BitSet& faces, int axis);
};

} // namespace Ventrix
