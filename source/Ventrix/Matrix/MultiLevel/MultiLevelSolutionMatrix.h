#pragma once

#include "Ventrix/Grid/MultiLevelGradients.h"
#include "Ventrix/LinearSolvers/MultiLevelMatrixData.h"
#include "Ventrix/Matrix/CellDerivatives.h"
#include "Ventrix/Matrix/FaceEquationInfo.h"
#include "Ventrix/Matrix/MultiLevel/FaceTopology.h"
#include "Ventrix/Matrix/SolutionMatrix.h"

#include <map>
#include <optional>

namespace Ventrix {

class DirectSolve;
class FaceMomentum;
class VelocityComponent;
struct AmgLevelData;
struct MovingObject;

/// The solution matrix of the multi-level grid.
///
/// Scalars live in the cells. The flow is one normal velocity on each open face, with a momentum equation of its own
/// that is advanced by one Jacobi step in each outer iteration and then corrected by the pressure.
class MultiLevelSolutionMatrix final : public SolutionMatrix {
public:
    MultiLevelSolutionMatrix(ModelContext& project, MultiLevelGrid& grid);
    ~MultiLevelSolutionMatrix() override;

    MultiLevelGrid& GetMultiLevelGrid() const { return grid; }

    /// Fills the current variable from one of another multi-level solution, by position. Velocities are left alone.
    void InitFromOtherSolution(const Variable& source);

    // ---- Per-face data

    /// m/s, positive from the low to the high cell.
    std::span<float> GetFaceVelocities() { return faceVelocity; }
    std::span<const float> GetFaceVelocities() const { return faceVelocity; }
    /// kg/s, of the equation assembled last.
    std::span<float> GetFaceConductances()
    {
        forgetMomentumConductances();
        return faceConductances;
    }
    /// The momentum equations of the current component: `faceAp` × change of velocity = `faceSu`, in N.
    std::span<const float> GetFaceSu() const { return faceSu; }
    /// kg/s.
    std::span<const float> GetFaceAp() const { return faceAp; }
    /// In the low cell's equation, or with `side` 0 in the high cell's; 0 when either argument is -1.
    float GetFaceCoefficient(int side, int face) const;
    /// To be called after any change to the grid's open faces.
    void UpdateOpenFaceLists();

    // ---- Cell marks and point values

    /// A number for each cell's material: multigrid joins cells only within one.
    std::vector<std::int64_t> GetMaterialKeys() const;
    /// Of this process's whole grid.
    std::vector<AmgLevelData> buildAmgLevels(int levelLimit) const;
    /// Makes dummies of the dead-end cells that only connect flow around a corner, and returns them; with
    /// `onlyTagged`, only those beside a wall. No step of a solve calls it: it serves to look into a grid whose corners
    /// trap the flow.
    BitSet MarkCrossAxisCells(bool onlyTagged);
    /// Sets 1 at the cells beside a closed face or the boundary of the domain.
    void MarkBoundaryCells(std::span<float> values) const;

    /// Fills those of the variables "DUDX" to "DWDZ" that exist.
    void ComputeVelocityGradientFields();

    // ---- For debugging: the momentum equations of chosen faces, stage by stage, in the store's "debug" file.
    // No setting chooses a face, so no run calls these: a developer who looks into the coupling of one face watches it
    // from a debugger or a test. The stages' source and central coefficient, the velocity and the pressure terms are
    // noted; the record's convection and diffusion terms by axis are not, and are written as 0.

    void WatchFace(int face);
    /// Starts the file anew.
    void WriteEquationInformation() const;
    void WriteDebugIteration() const;

    // ---- SolutionMatrix

    void Init(int cellCount) override;
    void SetFaceAndCellProperties() override;
    void SetAdjustableFaceOpenAreas() override;
    void AdjustBoundaries() override;

    EquationRef CurrentEquation() override;
    ASolver* GetLinearSystem() const override { return linearSolver.get(); }
    MultiLevelMatrixData& GetMatrixData() override { return matrixData; }
    std::span<float> GetCentralCoefficients() override { return matrixData.ap; }
    void BeginEquation(Variable& variable) override;
    /// Leaves the face coefficients of the linear system to AddAllDiffusion() where it walks all the faces at once.
    void BeginEquationBeforeDiffusion(Variable& variable) override;
    void SettleFaceCoefficients() override;
    void ResetCoefficients() override;
    void ClearWorkspace() override;

    void AddFalseTimeStepTerm() override;
    void AddTransientTerm() override;
    void ResetFaceConductances() override;
    void SetDiffusionConductances(int axis) override;
    void SetAllDiffusionConductances() override;
    void AddDiffusionTerms(int axis) override;
    /// Writes the face coefficients where BeginEquationBeforeDiffusion() left them.
    void AddAllDiffusionTerms() override;
    /// Where no surface changes the conductances, each face's is added as soon as it is known.
    void AddAllDiffusion() override;
    void ApplyAnisotropicCorrection() override;
    void SetFaceConductance(int face, float conductance) override
    {
        forgetMomentumConductances();
        faceConductances[face] = conductance;
    }
    void SetFaceCoefficient(int face, float value) override { CurrentEquation().setFaceCoefficient(face, value); }
    void ResetFaceFluxArrays() override;
    void UpdateConvectionFluxes() override;
    void AddConvectionTerms() override;
    float SumConvectionFluxes() const override;
    void AddBoundaryFieldSources() override { refuseBoundaryFields(); }
    void UpdateBoundaryFieldFluxes() override { refuseBoundaryFields(); }
    void BalanceBoundaryFieldFluxes() override { refuseBoundaryFields(); }
    void FixReferenceValues() override;
    void AssembleCentralCoefficients() override;
    float ResidualNorm() override;

    void ClearFaceWorkFields() override;
    /// For a velocity component, in one walk over its open faces, which write their work fields in place of a clear.
    void ClearFaceWorkFieldsAndAddFalseTimeStepTerm() override;
    void AssembleFaceMomentumEquations() override;
    void AddFaceResistanceSources(const FaceRegion& region) override;
    void AddFixFlowMomentumSources(float velocity, const FaceRegion& region, const FixFlow& fixFlow) override;
    void AddFixPressureMomentumSources(float velocity, const FaceRegion& region,
                                       const FixPressure* fixPressure) override;
    void AddWallShearSources(const FaceRegion& region) override;
    /// Rubs the walls that cut hybrid cells on the air beside them, with their own area and distance.
    void AddHybridCellWallFriction() override;
    /// Whether a wall rubs in its hybrid cells, and not on the steps beside them. Wall functions stay on the steps.
    bool rubsInHybridCells(const FaceRegion& wall) const;
    void AddSprayMomentumSources(float force, const Region& region) override;
    void AddVolumeResistanceMomentumSources() override;
    void AddMovingZoneSources() override;
    void StoreFaceEquationValues(FaceEquationStage stage) override;
    void AddSSMethodTerms() override;
    void AddFacePressureForces() override;
    void AddFaceBuoyancyForces() override;
    void AddFaceForces() override;
    void UpdateDvelDp() override;
    void UpdateVelocityExplicitly() override;
    void UpdateDvelDpAndVelocityExplicitly() override;
    std::optional<FaceStepSums> UpdateDvelDpAndVelocityWithScale() override;
    void UndoFaceVelocityStep() override;
    std::optional<FaceForceSums> FaceForceMagnitudes() override;

    void ApplyControlledFaceOpenAreas() override;
    void ScaleFlowPatterns() override;
    void AverageFlowPatternRegionValues() override;
    void AssemblePressureEquation() override;
    /// Each face's flux is renewed where its continuity term is added.
    void AssemblePressureEquationWithNewFluxes() override;
    void CorrectFaceVelocities() override;

    void AddTurbulenceGenerationTerms(Turbulence& model) override;
    void GetCellVelocityGradients(VelocityGradients& gradients) override;

    void AssembleWallDistanceEquation(std::span<const OutsideValue> outside = {}) override;
    std::vector<float> MarkCellsThatReachWalls(std::span<const OutsideValue> outside = {}) const override;
    void ComputeWallDistanceFromField(std::span<const float> phi, std::span<float> distance, std::span<float> gap,
                                      std::span<const OutsideValue> outside = {}) const override;
    void AssembleDiffusionEquation(std::span<const float> gamma) override;
    void AssemblePotentialFlowEquation() override;
    void ComputePotentialFlowFaceVelocities() override;

    void SolveCurrentEquation() override;
    void SolveWithRegionSolvers() override;
    void WriteMainRecordFiles() override;
    int AgglomerationType() const override;
    void BuildLevelMatrixData(AMGLinearSolver& solver, int levelLimit) override;
    bool ReadAmgData(AMGLinearSolver& solver) override;
    void BuildAmgLevelsInSystem(int levelLimit) override;
    void ReadAmgLevelsIntoSystem() override;
    void SetParallelBuffersInSystem() override;

    void InitFaceWorkFields() override;
    void InitFaceVelocities() override;
    void InitFaceVelocityField() override;
    void SetUniformFaceVelocity(float u, float v, float w) override;
    void CopyFaceVelocityFromCells() override;
    void ReadFaceVelocityField(const std::string& path) override;
    void WriteFaceVelocityField(const std::string& path) const override;
    void SaveFaceVelocityField() override { savedFaceVelocity = faceVelocity; }
    void ResetFaceVelocityField() override;
    void UpdateCellVelocities() override;
    void ReverseFlowDirection() override;
    void AverageFaceValuesToCells(int axis, std::span<const float> highValues, std::span<const float> lowValues,
                                  std::span<float> out) const override;

    void ComputeRegionSurfaceHeatFluxes() override;
    /// A hosted cell's air is its other part's: the regions see that one's temperature there.
    void ApplyRegionsToMatrix(bool skipInternalParts) override;

    std::span<const float> GetFaceMassFluxes(int /*axis*/) const override { return faceMassFluxes; }
    float GetSuperficialVelocity(int face) const override;
    UpwindFace GetFaceCellsAndFlux(int face) const override;
    UpwindFace GetFaceCellsAndVelocity(int face) const override;
    float GetFaceConductance(int face) const override { return faceConductances[face]; }
    float GetNeighbourCoefficient(int, int, int side, int face) const override
    {
        return GetFaceCoefficient(side, face);
    }
    float GetMaxNeighbourFlux(int cell, std::span<const float> values) const override;
    std::vector<std::vector<int>> CountCellFacesByAxis(std::span<const int> cells) const override;

private:
    FaceRunList openFaces(int axis) const { return {grid, grid.openFaceRunsByDirection(axis)}; }
    auto openFacesOfAxis() const
    {
        return [this](int axis) { return openFaces(axis); };
    }
    OpenAreas openAreas() const { return {grid.faceAreas(), grid.openAreaFractions()}; }
    VelocityComponent& velocityComponent(int axis) const;
    /// Whether the variable's differences are corrected where cells of two levels meet.
    bool reconstructsGradients(const Variable& variable) const;
    void refuseBoundaryFields() const;
    void createLinearSystem();
    void SolveWithDirectSolver();
    /// Gives the current variable the results of its solve, and the values of the linear system.
    void takeSolution(double initialResidual, double finalResidual, int iterations);

    void transportCondensate(const CondensedWater& condensed, BitSet& reachedCells) override;
    void addInnerDynamicPressures(std::span<float> totalPressure) const override;
    void meanConductiveFluxes(int axis, std::span<float> flux) const override;
    float areaTowardsFlowCells(int cell) const override;

    void closeBoundaryFaces();
    void classifyFaces();
    void findOpenCellSides();
    void maskBuoyancyAtOpenings();
    auto narrowableFaces();
    void computeFaceConductances(int axis, std::span<const float> resistivity);
    void computeSplitFaceConductances(int axis, std::span<const float> resistivity);
    void addLevelJumpDiffusion(int axis);
    void setMomentumConductances();
    void forgetMomentumConductances() { momentumConductancesHeld = {}; }

    /// Whether the current equation is held by the faces alone, so that the cells' arrays may be left as they are.
    bool isFaceEquation() const;
    /// Whether AddAllDiffusion() takes the variable's conductances and diffusion in one pass over each axis's faces.
    bool diffusesInOnePass(const Variable& variable) const;
    /// Whether the temperature's diffusion comes from AddAllDiffusionTerms() alone, with nothing before it that touches
    /// the face coefficients: no conduction that differs by axis, and no resistor network.
    bool diffusesTemperatureByAxis(const Variable& variable) const;
    /// Zeroes the face coefficients of the faces of no axis.
    void clearFacesOfNoAxis();
    /// Whether AssemblePressureEquationWithNewFluxes() renews the fluxes and the continuity of every open face in one
    /// walk.
    bool renewsContinuityInOneWalk(const Variable& variable) const;
    /// Zeroes the face coefficients of the faces that no open face list holds.
    void clearFacesOfNoList();
    FaceMomentum faceMomentum();
    auto turbulenceGeneration();
    /// Whether buoyancy acts on a face.
    auto buoyancyActs() const;
    /// kg: the fluid in the control volume of a fully open face.
    auto controlVolumeMass(int axis) const
    {
        return [widths = grid.cellWidths(axis), areas = grid.faceAreas(), density = densities()](InnerFace face) {
            return 0.5f * areas[face.slot] *
                   (widths[face.low] * density[face.low] + widths[face.high] * density[face.high]);
        };
    }
    /// Adds coefficient × (target - velocity) to a face's momentum equation.
    void pullFaceVelocity(int face, float coefficient, float target)
    {
        faceAp[face] += coefficient;
        faceSu[face] += coefficient * (target - faceVelocity[face]);
    }
    /// Shares coefficient × (target - velocity) of a cell among its faces along the axis, half to each side, where a
    /// side's faces share by their areas as their control volumes share the cell.
    void pullCellFaceVelocities(int cell, int axis, float coefficient, float target);
    /// What the friction of a wall's faces on the faces of one axis takes from the grid, which stays as it is from one
    /// iteration to the next. By position in the wall.
    struct WallShearGeometry {
        const int* faces = nullptr; ///< the wall's own, whose storage a change of its faces replaces
        const int* cells = nullptr;
        const CFDGeometry::Vector* normalsOfFaces = nullptr;
        std::size_t size = 0;
        std::vector<std::uint8_t> normals;
        std::vector<float> faceAreas;     ///< m², of the wall's face
        std::vector<float> cellFaceAreas; ///< m², of the cell across the axis
        /// The open faces of the axis on the cell's low side, then its high side, from `firstPull[position]`.
        std::vector<int> firstPull;
        std::vector<int> pullFaces;
        std::vector<float> pullAreas;
    };
    const WallShearGeometry& wallShearGeometry(const FaceRegion& region, int axis);
    /// Gives the air that leaves a grille the direction of its blades.
    void AddFaceResistanceConvection(const FaceMomentum& momentum);
    /// kg/s, through an open face at that velocity.
    float upwindMassFlux(int face, float velocity) const;
    void AddMovingZoneFaceMomentum(const MovingObject& zone);
    void AddMovingZoneRotation(const MovingObject& zone);
    void AddMovingZoneMassSources(const MovingObject& zone);
    void AddMovingZoneConvection(const MovingObject& zone);
    void assembleCellMomentumEquations();
    void fixHaloFaces();
    /// The false time step of the current velocity component; with `WritesFields`, as on work fields just cleared.
    template <bool WritesFields>
    void addFaceFalseTimeStepTerm();
    void renewDvelDp(int face, OpenAreas areas) { faceDvelDp[face] = areas[face] / (faceAp[face] + tinyCoefficient); }
    /// The explicit step of the current component's faces; `beforeStep(face)` is called for each face before its step.
    template <class BeforeStep>
    void advanceFaceVelocities(const BeforeStep& beforeStep);
    /// Takes the inertia that AddFalseTimeStepTerm() left for the same equation, and lets it go.
    float faceResidualScale();
    /// The share of a face that this process counts in a sum over the model, as the residuals count it: a face
    /// between two halo cells is another's, and one between the domains is held by both, each with half of it.
    float parallelShareOf(int low, int high) const;
    /// The pressure forces and the weights of the current component's faces, to `force`, as the assembly adds them.
    void addPressureForcesTo(std::span<float> force);
    void addWeightsTo(std::span<float> force);
    /// `use(inertiaOf)`, where `inertiaOf(face, position)` is the inertia of the open face at that place in the list of
    /// the axis: the one left by AddFalseTimeStepTerm() for the same equation, which is let go after, or worked out.
    template <class Use>
    auto withFaceInertia(int axis, const Use& use);

    /// The component's value at a face, as its finer cell holds it.
    float storedFaceVelocity(const VelocityComponent& component, int face) const;
    void readStoredFaceVelocities(int step);

    MultiLevelGrid& grid;
    MultiLevelMatrixData matrixData;
    std::unique_ptr<ASolver> linearSolver;    ///< only with the mixed-precision solver
    std::unique_ptr<DirectSolve> directSolve; ///< goes with it

    OpenSides openSides;
    std::array<MomentumHalves, 3> momentumHalves; ///< by axis, for the open sides
    CellDerivatives cellDerivatives;              ///< prepared on first use
    std::array<std::vector<LevelJump>, 3> levelJumps;
    /// The coarse cells' gradients that the corrections at the level jumps of one field share.
    mutable GradientMemo levelJumpGradients;
    std::array<int, 3> interiorFaceCounts{};
    /// By axis, the faces that have two cells, open or not, as runs of consecutive numbers; made for the face cells
    /// at `lowCells` and `highCells`, again when the grid's are others or the faces are classified again.
    struct InnerFaceRuns {
        const int* lowCells = nullptr;
        const int* highCells = nullptr;
        std::array<CFDGeometry::Connectivity::FaceRange, 3> ranges{};
        std::array<std::vector<FaceRun>, 3> runs;
    } innerFaceRuns;
    std::span<const FaceRun> innerFaceRunsOfAxis(int axis);
    BitSet buoyancyFaceMask; ///< empty: buoyancy acts on every face

    /// While BeginEquationBeforeDiffusion() clears the equation: that the linear system's face coefficients are left.
    bool leavesFaceCoefficients = false;
    /// The face coefficients of the linear system hold what an earlier equation left, for AddAllDiffusion() to write.
    bool faceCoefficientsLeft = false;
    std::vector<float> faceMassFluxes; ///< kg/s
    /// The sum of |faceMassFluxes| over the open face lists, from the walk that renewed them all, until anything else
    /// writes them or the lists.
    std::optional<double> heldFluxSum;
    /// The faces that no open face list holds, of the linear system's `unlistedFaceCount` faces, as of the last
    /// UpdateOpenFaceLists(); empty and -1 until asked for.
    std::vector<int> unlistedFaces;
    std::ptrdiff_t unlistedFaceCount = -1;
    /// By axis: the faces whose work fields ClearFaceWorkFields() clears and that the axis's open face list does not
    /// hold, as of the last UpdateOpenFaceLists(); not known while the flag is false.
    std::array<std::vector<int>, 3> unlistedWorkFaces;
    bool unlistedWorkFacesKnown = false;
    std::vector<float> faceDvelDp; ///< m/(s Pa)
    std::vector<float> faceConductances;
    std::vector<float> facePressureForces, faceWeights; ///< FaceForceMagnitudes()'s
    /// The velocity components of one sweep share the conductances of each axis: those that `faceConductances` holds
    /// for the momentum equations, and the viscosity that they were computed from.
    std::array<bool, 3> momentumConductancesHeld{};
    int lastMomentumAxis = -1;
    std::vector<float> momentumViscosity;
    std::vector<float> faceVelocity;
    std::vector<float> savedFaceVelocity; ///< of the previous time step
    std::vector<float> faceAp;
    std::vector<float> faceSu;
    /// kg/s, for each open face of `faceInertiaAxis` in the order of their list: the fluid mass of the face's control
    /// volume times its open fraction, over the false time step. The residual scale of the equation takes it; the axis
    /// is -1 when none is held.
    std::vector<float> faceInertia;
    int faceInertiaAxis = -1;
    std::map<int, FaceEquationInfo> faceEquationInfos; ///< by face
    /// Scratch, sized by the steps that need it; the turbulence generation's too.
    std::vector<float> faceWork;
    std::vector<int> splitParents; ///< of the faces that hybrid cells append, in their order
    /// By wall and axis; renewed with the open sides.
    std::map<std::pair<const FaceRegion*, int>, WallShearGeometry> wallShearGeometries;
};

} // namespace Ventrix
