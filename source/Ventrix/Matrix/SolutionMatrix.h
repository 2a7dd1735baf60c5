#pragma once

#include "CFDGeometry/Vector.h"
#include "Foundation/BitSet.h"
#include "Ventrix/LinearSolvers/Equations.h"
#include "Ventrix/LinearSolvers/MatrixData.h"
#include "Ventrix/LinearSolvers/SolverWorkArrays.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ventrix {

class AMGLinearSolver;
class ASolver;
class ComputationalGrid;
class FaceRegion;
class FixFlow;
class FixPressure;
class LinearSolver;
class Material;
class ModelContext;
class Monitor;
class Region;
class ResistorNetworks;
class Turbulence;
class Variable;
class VolumeRegion;
struct Aisle;
struct AisleRack;
struct BndrySource;
struct CondensedWater;
enum class FaceEquationStage;
struct ThermalResistorNetworkCntrl;

enum class MatrixKind : std::int32_t { Structured = 0, MultiLevel = 1 };

/// The mass flows through the model's boundaries, kg/s; outflows are positive.
struct MassBalanceTotals {
    double imbalance = 0; ///< inflow minus outflow
    double regionInflow = 0;
    double regionOutflow = 0;
    double boundaryFieldInflow = 0;
    double boundaryFieldOutflow = 0;
};

/// The value of an auxiliary equation's field at the centre of a cell beyond a cell's side on the edge of the grid,
/// which the side is open to though the grid does not hold it: the side of a model cut out of a larger one.
struct OutsideValue {
    int cell = -1;
    int axis = 0;
    int side = 0;       ///< the cell's
    float area = 0;     ///< m², of the side
    float distance = 0; ///< m, from the side to the centre beyond
    float value = 0;
};

/// What crosses the boundary faces that several regions share, indexed by `FaceRegion::entryIndices`.
struct BoundaryExchange {
    std::vector<float> massFlux;    ///< kg/s: into the model on its outer boundary, elsewhere along the face's axis
    std::vector<float> temperature; ///< °C
};

/// The two cells of a face in the order in which the flow meets them, and the flow's signed mass flux or velocity.
struct UpwindFace {
    int upwind;
    int downwind;
    float value;
};

/// A face between a solid and a fluid cell.
struct InterfaceFace {
    int face;
    int solidCell;
    int fluidCell;
    float area; ///< m²
};

/// `[i][j]` holds dU_i/dx_j of every cell, 1/s.
using VelocityGradients = std::array<std::array<std::vector<float>, 3>, 3>;

/// The terms of a source coefficient × (target - value), in the form in which an equation takes them.
struct CellSources {
    float coefficient = 0;
    float source = 0;
};

/// The surroundings against which exergy is measured.
struct DeadState {
    float temperature; ///< °C
    float pressure;    ///< Pa
};

/// Assembles and solves the discretised transport equations of one process, one variable after the other.
///
/// The variable at work is `currentVariable`. It drives the operations below in their order: start of an equation,
/// time terms, diffusion, convection, its own sources, `FixReferenceValues`, `AssembleCentralCoefficients`, the solve.
/// The temperature equation is divided by `ReferenceSpecificHeat()`, so that all its coefficients are in kg/s.
/// Operations marked collective must be called by every process, in the same order.
class SolutionMatrix {
public:
    virtual ~SolutionMatrix();
    SolutionMatrix(const SolutionMatrix&) = delete;
    SolutionMatrix& operator=(const SolutionMatrix&) = delete;

    // Set by the project and the variables; none is owned. The property variables are null while not in use.
    Variable* currentVariable = nullptr;
    Variable* cellDensity = nullptr;
    Variable* laminarViscosity = nullptr;
    Variable* conductivity = nullptr;
    Variable* specificHeat = nullptr;
    Turbulence* turbulence = nullptr;

    /// Per cell: the diffusion coefficient of the current variable, kg/(m s).
    std::vector<float> cellWork;
    MassBalanceTotals massBalanceTotals;

    MatrixKind GetKind() const { return matrixKind; }
    ModelContext& GetProject() const { return project; }
    ComputationalGrid& GetGrid() const { return computationalGrid; }
    int GetCellCount() const;

    // ---- Set-up, in the order of use

    virtual void Init(int cellCount) = 0;
    /// Gives every cell the project's first material.
    void InitCellMaterials();
    /// Classifies the cells (material, solid, dummy) and the faces (open, wall, domain boundary).
    virtual void SetFaceAndCellProperties() = 0;
    virtual void SetAdjustableFaceOpenAreas() = 0;
    /// Drops blocked and overlapping faces from the boundary regions. Throws when too much of a flow is blocked.
    virtual void AdjustBoundaries();

    // ---- The store of the current equation

    /// Cheap to make, but not free: take it once, outside any loop.
    virtual EquationRef CurrentEquation() = 0;

    /// Calls `assemble(const Equations<float or double>&)` with the current variable's equation.
    template <class Assemble>
    decltype(auto) VisitEquation(Assemble&& assemble)
    {
        return CurrentEquation().visit(std::forward<Assemble>(assemble));
    }

    /// The mixed-precision solver's system, which then holds the equation in place of the arrays below.
    virtual ASolver* GetLinearSystem() const { return nullptr; }
    bool HasLinearSystem() const { return GetLinearSystem() != nullptr; }

    virtual MatrixData& GetMatrixData() = 0;
    SolverWorkArrays& GetWorkspace() { return workspace; }
    std::span<float> apField() { return workspace.apField; }
    std::span<float> sourceField() { return workspace.sourceField; }
    std::span<float> correctionField() { return workspace.correctionField; }
    /// The whole diagonal, valid after `AssembleCentralCoefficients`. Empty with a linear system.
    virtual std::span<float> GetCentralCoefficients() = 0;
    /// The part of `apField` that is due to the false time step. Empty with a linear system.
    std::span<const float> GetFalseTimeStepCoefficients() const { return falseTimeStepCoefficients; }

    /// Clears the equation and makes `variable` the current one. A linear system is loaded with its values.
    virtual void BeginEquation(Variable& variable);
    /// The same for an equation that takes only terms of its cells up to the pass that couples them, its diffusion or
    /// the continuity of the pressure correction: the matrix may leave the face coefficients for that pass to write.
    /// SettleFaceCoefficients() closes that span.
    virtual void BeginEquationBeforeDiffusion(Variable& variable) { BeginEquation(variable); }
    /// Clears the face coefficients that BeginEquationBeforeDiffusion() left, unless the coupling pass has written
    /// them.
    virtual void SettleFaceCoefficients() {}
    /// BeginEquationBeforeDiffusion(), then AddFalseTimeStepTerm(). Where the false time step gives every cell its
    /// inertia, in the work arrays, it writes them in place of their clear.
    void BeginEquationWithFalseTimeStep(Variable& variable);
    /// BeginEquation(), then ClearFaceWorkFieldsAndAddFalseTimeStepTerm(), for a velocity component: the same.
    void BeginMomentumEquationWithFalseTimeStep(Variable& component);
    /// Settles the face coefficients where its scope ends, also by a throw. Made before
    /// BeginEquationBeforeDiffusion(), its scope holds the terms up to the coupling pass.
    struct FaceCoefficientSettler {
        SolutionMatrix& matrix;
        ~FaceCoefficientSettler() { matrix.SettleFaceCoefficients(); }
    };
    /// Clears the face and central coefficients of the matrix data.
    virtual void ResetCoefficients() = 0;
    /// Clears the three work arrays, or all of the linear system's equation.
    virtual void ClearWorkspace();
    /// Does both.
    void ResetEquation();

    // ---- Physical properties

    /// Cells [begin, end) of one material.
    struct MaterialRun {
        int begin, end;
        const Material* material;
    };

    const std::vector<Material*>& GetCellMaterials() const { return cellMaterials; }
    /// For writing the cells' materials: their runs are worked out anew.
    std::vector<Material*>& ChangeCellMaterials()
    {
        materialRuns.clear();
        return cellMaterials;
    }
    /// The cells in runs of one material, found once for each set of materials. Throws where a cell has none.
    std::span<const MaterialRun> CellMaterialRuns() const;
    Material* GetCellMaterial(int cell) const { return cellMaterials[cell]; }
    /// J/(kg K): of the first material at the reference temperature; 0 without materials.
    float ReferenceSpecificHeat() const;

    /// kg/m³. Throws when `cellDensity` is not set.
    std::span<const float> densities() const;
    /// kg/m³, those that the flow sees: where hosted cells are solved, each takes that of its other part.
    virtual std::span<const float> flowDensities() const { return densities(); }
    /// Per cell, the specific heat over the reference one; 0 in dummy cells. Filled once for each equation.
    std::span<const float> specificHeatRatios();
    /// Whether every cell has the reference specific heat, as in air alone, so that weighing by the ratios changes
    /// nothing. Not so where there are dummy cells.
    bool allSpecificHeatRatiosOne();
    /// Null when the model has none.
    const Variable* temperatureVariable() const;
    /// Pa s: the laminar viscosity of a cell's material at the temperature of `temperatureCell`.
    float laminarViscosityAt(int cell, int temperatureCell) const;

    /// Starts an outer iteration: densities, turbulent viscosity and face mass fluxes.
    void SetPhysicalProperties(bool initial);
    void SetCellDensities();
    /// Sizes and fills the field "Laminar Viscosity", "Specific Heat" or "Conductivity"; ignores any other name.
    void SetMaterialPropertyField(std::string_view name);
    /// Fills `cellWork` for the current variable.
    void SetDiffusionCoefficients();
    /// Fills `cellWork` with the conduction along one axis.
    void SetDirectionalDiffusionCoefficients(int axis);

    bool HasAnisotropicConduction() const { return HasAnisotropicRegions() || HasAnisotropicCompositeLayers(); }
    bool HasAnisotropicRegions() const;
    bool HasFullTensorConductivity() const;
    bool HasAnisotropicCompositeLayers() const;

    // ---- Terms of the current equation

    virtual void AddFalseTimeStepTerm() = 0;
    /// Nothing in a steady run.
    virtual void AddTransientTerm() = 0;
    void AddTurbulenceModelSources();

    virtual void ResetFaceConductances() = 0;
    /// Face conductances from `cellWork`, adjusted for the surfaces of the regions. Collective for temperature.
    virtual void SetDiffusionConductances(int axis) = 0;
    virtual void SetAllDiffusionConductances() = 0;
    virtual void AddDiffusionTerms(int axis) = 0;
    /// AddDiffusionTerms() of each axis.
    virtual void AddAllDiffusionTerms();
    /// SetAllDiffusionConductances(), then AddAllDiffusionTerms().
    virtual void AddAllDiffusion()
    {
        SetAllDiffusionConductances();
        AddAllDiffusionTerms();
    }
    /// The conduction by the off-diagonal terms of conductivity tensors. It follows the diffusion of all three axes.
    virtual void ApplyAnisotropicCorrection() = 0;
    /// kg/s: changes what `AddDiffusionTerms` will add.
    virtual void SetFaceConductance(int face, float conductance) = 0;
    /// Sets both of the face's coefficients in the equation.
    virtual void SetFaceCoefficient(int face, float value) = 0;

    virtual void ResetFaceFluxArrays() = 0;
    /// Face mass fluxes from the face velocities and the upwind densities.
    virtual void UpdateConvectionFluxes() = 0;
    /// Upwind convection, and the deferred correction of the variable's scheme.
    virtual void AddConvectionTerms() = 0;
    /// Collective: the sum of the magnitudes of the face mass fluxes, kg/s.
    virtual float SumConvectionFluxes() const = 0;

    /// Collective: the exchange between compact heat sinks and the air in them.
    void AddCompactHeatSinkSources();
    /// Ties the cells beside blocking faces to the faces' stored temperatures, when the project asks for that.
    void AddSurfaceTemperatureSources();
    /// Collective: the heat of sprays, of moisture filters and of the fog between cells.
    void AddLatentHeatSources();
    /// Collective: takes what the moisture filters catch out of the continuity equation.
    void AddCondensationMassSources();
    /// The heat of the air that flow networks deliver.
    void AddFlowNetworkInflowHeatSources();
    /// The exchange of a cell at `temperature` with `surfaceTemperature`, through its faces towards flow cells.
    /// `coefficient` is per area.
    CellSources SumSurfaceExchange(int cell, float coefficient, float temperature, float surfaceTemperature) const;
    void AddSurfaceExchangeToSystem(int cell, float coefficient, float temperature, float surfaceTemperature);
    /// Boundary fields exist on structured grids only; the multi-level matrix refuses a model that has some.
    virtual void AddBoundaryFieldSources() = 0;
    virtual void UpdateBoundaryFieldFluxes() = 0;
    virtual void BalanceBoundaryFieldFluxes() = 0;

    /// Fixes the cells that the current variable is not solved in, and pins floating pressures.
    virtual void FixReferenceValues() = 0;
    virtual void AssembleCentralCoefficients() = 0;
    /// Collective: the scale against which the residual of the assembled equation is measured.
    virtual float ResidualNorm() = 0;

    // ---- Momentum of the current velocity component

    virtual void ClearFaceWorkFields() {}
    /// Whether the false time step of `variable` gives every cell of the work arrays its term.
    virtual bool FalseTimeStepCoversCells(const Variable& variable) const;
    /// ClearFaceWorkFields(), then AddFalseTimeStepTerm().
    virtual void ClearFaceWorkFieldsAndAddFalseTimeStepTerm()
    {
        ClearFaceWorkFields();
        AddFalseTimeStepTerm();
    }
    /// Convection and diffusion of momentum.
    virtual void AssembleFaceMomentumEquations() = 0;
    virtual void AddFaceResistanceSources(const FaceRegion& region) = 0;
    /// `velocity` (m/s) is what the air brings along the component's axis, unless the region has face velocities.
    virtual void AddFixFlowMomentumSources(float velocity, const FaceRegion& region, const FixFlow& fixFlow) = 0;
    virtual void AddFixPressureMomentumSources(float velocity, const FaceRegion& region,
                                               const FixPressure* fixPressure) = 0;
    virtual void AddWallShearSources(const FaceRegion& region) = 0;
    /// `force` is in N/m³.
    virtual void AddSprayMomentumSources(float force, const Region& region) = 0;
    /// m/s along the current component's axis. A flow network's direction and rate replace the source's value.
    float FixedFlowFaceVelocity(const FaceRegion& region, BndrySource& source) const;
    /// Works out, from the cell velocities, the forces of the porous volumes for all three components.
    void UpdateVolumeResistanceCoefficients();
    virtual void AddVolumeResistanceMomentumSources() = 0;
    /// Turns the current equation, once it has its convection, into that of the moving frames. Multi-level grid only.
    virtual void AddMovingZoneSources() {}
    /// Structured grid only.
    virtual void AddHybridCellWallFriction() {}
    /// Notes the equations of the faces that a developer watches.
    virtual void StoreFaceEquationValues(FaceEquationStage) {}
    virtual void AddFacePressureForces() = 0;
    virtual void AddFaceBuoyancyForces() = 0;
    /// The pressure forces, then buoyancy, each stage noted as it is done.
    virtual void AddFaceForces();
    /// Nothing unless the project uses the SS method; it follows all the forces.
    virtual void AddSSMethodTerms() {}
    /// The change of each face velocity per unit pressure difference. It needs the finished central coefficients.
    virtual void UpdateDvelDp() = 0;
    /// Collective: one relaxed Jacobi step, in place of a linear solve. Sets the variable's residuals.
    virtual void UpdateVelocityExplicitly() = 0;
    /// UpdateDvelDp(), then UpdateVelocityExplicitly().
    virtual void UpdateDvelDpAndVelocityExplicitly()
    {
        UpdateDvelDp();
        UpdateVelocityExplicitly();
    }
    /// Of one walk over the current component's faces: its residual scale, from the velocities before their step, and
    /// the step's residual, neither summed over the processes.
    struct FaceStepSums {
        float scale = 0;
        double residual = 0;
    };
    /// UpdateDvelDpAndVelocityExplicitly() with the residual scale of the equation taken in the same walk, where the
    /// matrix can take it there; it leaves the variable's residuals to the caller. Otherwise nothing, and empty.
    virtual std::optional<FaceStepSums> UpdateDvelDpAndVelocityWithScale() { return std::nullopt; }
    /// Undoes the step of the face velocities that UpdateDvelDpAndVelocityWithScale() has just taken.
    virtual void UndoFaceVelocityStep() {}
    /// The terms whose rounding the stops of the residuals stay above, where gravity acts along the current component:
    /// the pressure force and the weight, each by its own magnitude, summed over the free faces of the assembled
    /// equation (N), and the mass flow that each would drive alone through those faces in one step (kg/s), neither
    /// summed over the processes, among which each face counts once. In air at rest the two forces cancel, and what is left of their sum is the residual
    /// itself. Empty where gravity does not act along the component, on every process alike.
    struct FaceForceSums {
        double force = 0;
        double flow = 0;
    };
    virtual std::optional<FaceForceSums> FaceForceMagnitudes() { return std::nullopt; }

    // ---- Pressure

    virtual void ApplyControlledFaceOpenAreas() = 0;
    /// Collective: gives the faces around the cells of each flow pattern the velocities that carry its flow.
    virtual void ScaleFlowPatterns() {}
    /// Gives those cells the mean value of their neighbours outside the pattern.
    virtual void AverageFlowPatternRegionValues() {}
    virtual void AssemblePressureEquation() = 0;
    /// UpdateConvectionFluxes(), then AssemblePressureEquation().
    virtual void AssemblePressureEquationWithNewFluxes()
    {
        UpdateConvectionFluxes();
        AssemblePressureEquation();
    }
    /// Collective: applies the pressure correction to the velocities.
    virtual void CorrectFaceVelocities() = 0;
    /// Collective: brings each cluster whose level no boundary fixes back to its reference pressure.
    void AdjustClusterPressureLevels();
    /// The first flow cell beside a flow boundary, else the first flow cell, else -1. No step of the solve asks for it
    /// (the clusters keep their own reference cells): it answers callers from outside, such as the tests.
    int FindReferenceCell() const;

    // ---- Thermal resistor networks

    /// Collective. It needs the temperature, and the final faces of the regions.
    void InitNetworkRegions(const ThermalResistorNetworkCntrl& control);
    /// Null without networks, and before that.
    ResistorNetworks* GetNetworks() const { return networks.get(); }
    /// Null unless the current variable is the temperature, and its linear solve takes in the networks.
    ResistorNetworks* GetLinkedNetworks() const;

    // ---- Turbulence

    /// Fills the model's generation by shear and, when it asks for that, by buoyancy.
    virtual void AddTurbulenceGenerationTerms(Turbulence& model) = 0;
    virtual void GetCellVelocityGradients(VelocityGradients& gradients) = 0;

    // ---- Auxiliary equations of the current variable, in the flow cells

    /// A Laplacian of -1, with the value 0 on the walls and the values `outside` beyond the sides that they name.
    virtual void AssembleWallDistanceEquation(std::span<const OutsideValue> outside = {}) = 0;
    /// Collective: 1 for the cells in which that equation has a solution, else 0. The cells of `outside` reach the
    /// walls beyond their sides.
    virtual std::vector<float> MarkCellsThatReachWalls(std::span<const OutsideValue> outside = {}) const = 0;
    /// From that solution, in m. `distance` may be empty.
    virtual void ComputeWallDistanceFromField(std::span<const float> phi, std::span<float> distance,
                                              std::span<float> gap,
                                              std::span<const OutsideValue> outside = {}) const = 0;
    /// The wall potential that the boundary fields hold beyond their sides, for the cells beside them that are flow
    /// cells; none where they hold none.
    virtual std::vector<OutsideValue> BoundaryFieldWallPotentials() const { return {}; }
    /// Diffusion through the open faces, with the mean of the two cells' coefficients.
    virtual void AssembleDiffusionEquation(std::span<const float> gamma) = 0;
    virtual void AssemblePotentialFlowEquation() = 0;
    /// Collective: the velocities from the current variable, whose negative gradient is the mass flux.
    virtual void ComputePotentialFlowFaceVelocities() = 0;

    // ---- Solving

    /// Collective: solves in the linear system, and stores values, residuals and iteration counts in the variable.
    virtual void SolveCurrentEquation() {}
    /// Collective: the same, each solution region with its own region solver.
    virtual void SolveWithRegionSolvers() {}
    /// Collective: lets the first process of a parallel run gather the equations for a direct or GPU solver.
    virtual void WriteMainRecordFiles() {}
    /// Throws `CFDDivergenceError`, after writing the "log" and "error" files, if the residual sums have run away.
    void CheckDivergence();
    /// Adds what the matrix knows about one cell to the divergence report.
    virtual void DumpFirstUnphysicalCell(int /*cell*/, std::ostream& /*report*/) {}
    /// Collective.
    void ExchangeHaloValues(std::span<float> values) const;
    void ExchangeHaloValues(std::span<double> values) const;

    /// The solvers that the variables choose from when there is no linear system.
    std::span<const std::unique_ptr<LinearSolver>> GetLinearSolvers() const { return linearSolvers; }
    LinearSolver& AddLinearSolver(std::unique_ptr<LinearSolver> solver);

    virtual int AgglomerationType() const { return 0; }
    /// Gives the solver at most `levelLimit` multigrid levels, built from this process's grid.
    virtual void BuildLevelMatrixData(AMGLinearSolver& solver, int levelLimit) = 0;
    /// Gives it the levels that the decomposition has stored. False when this kind of matrix has none stored.
    virtual bool ReadAmgData(AMGLinearSolver& /*solver*/) { return false; }
    /// Gives the linear system its multigrid levels: built from the grid on one process, read on several.
    virtual void BuildAmgLevelsInSystem(int /*levelLimit*/) {}
    virtual void ReadAmgLevelsIntoSystem() {}
    virtual void SetParallelBuffersInSystem() {}

    // ---- Face velocities; the structured matrix keeps its velocities in the variables

    virtual void InitFaceWorkFields() {}
    virtual void InitFaceVelocities() {}
    virtual void InitFaceVelocityField() {}
    virtual void SetUniformFaceVelocity(float /*u*/, float /*v*/, float /*w*/) {}
    virtual void CopyFaceVelocityFromCells() {}
    /// A missing file, or one of another grid, is ignored.
    virtual void ReadFaceVelocityField(const std::string& /*path*/) {}
    virtual void WriteFaceVelocityField(const std::string& /*path*/) const {}
    /// Keeps the face velocities as those of the previous time step.
    virtual void SaveFaceVelocityField() {}
    virtual void ResetFaceVelocityField() {}
    /// Collective: the velocity variables' values on each cell's low and high side, from the face velocities.
    virtual void UpdateCellVelocities() {}
    /// Negates velocities and mass fluxes, to trace the flow backwards.
    virtual void ReverseFlowDirection();
    /// Per cell, the mean of the values on its open sides along `axis`.
    virtual void AverageFaceValuesToCells(int axis, std::span<const float> highSide, std::span<const float> lowSide,
                                          std::span<float> out) const = 0;

    // ---- Regions; all collective

    /// Refreshes the regions' monitors and records their histories.
    virtual void UpdateRegions(bool skipInternalParts);
    /// The regions' boundary summaries of UpdateRegions(), taken from the present fields.
    virtual void ApplyRegionsToMatrix(bool skipInternalParts);
    void UpdateRegionsForVariable();
    void UpdateRegionResults();
    /// Publishes mass flux and temperature of the boundary faces that two regions share.
    void FillBoundaryFieldBuffer();
    const BoundaryExchange& GetBoundaryExchange() const { return boundaryExchange; }
    /// The percentile of a region's leaving temperatures, and the face pressures of a coupled fixed flow.
    void CollectRegionOutflowData(FaceRegion& region);
    /// What enters and leaves a region: flows, temperatures, pressure, humidity and concentrations.
    void CollectRegionBoundarySummary(Region& region, Monitor& monitor);
    /// The same for the regions' own monitors, with one reduction for all of them.
    void CollectRegionBoundarySummaries(std::span<Region* const> regions, bool skipInternalParts);
    /// kg/s; 0 when the boundary flows balance within 1e-4.
    float ComputeMassImbalance();
    /// What the air that crosses the model's flow boundaries carries. Collective.
    struct BoundaryAir {
        double net = 0;        ///< kg/s, into the model
        double carried = 0;    ///< kg/s K: the air's warming from the mean temperature at which it enters
        double unbalanced = 0; ///< kg/s K: what the net flow carries at the mean temperature at which air leaves, in °C
    };
    BoundaryAir MeasureBoundaryAir() const;

    void UpdateThermalMonitorData();
    /// Surface temperatures and heat flows of the blocking face regions. It needs the temperature's conductances.
    virtual void ComputeRegionSurfaceHeatFluxes() = 0;
    void MergeCoupledSurfaceTemperatures();
    void SetHeatSinkMaximumTemperatures();
    void UpdateColdPlateHeatSources();
    /// It needs the temperature's conductances.
    void UpdateTwoResistorTemperatures();
    /// The two below hold a two-resistor junction's heat whole through the linear solve. The junction block is far
    /// stiffer than the board and the case around it, so the rounding of its cells' float values keeps back part of its
    /// power: on the structured grid the wall of a 2 W package took 0.4 to 1.1 % less at the stop and at the
    /// floor alike, and no result carried the rest.
    /// Before the linear solve: gives each cell of a two-resistor junction the mean of the assembled sources of its
    /// junction, and returns their sums over all processes, in the order of the region control's list. Collective.
    std::vector<double> SpreadTwoResistorJunctionSources();
    /// After the linear solve: moves each junction as a whole by what leaves its own balance closed, given the
    /// corrections that the solve found for the cells around it. Collective.
    void BalanceTwoResistorJunctions(std::span<const double> sources);
    /// The solids that the temperature's solve moves each as a whole: those of a material, but the junctions.
    std::vector<VolumeRegion*> BalancedSolidBodies() const;
    /// Before the linear solve: this process's sum of the assembled sources of each body, which the solve may change.
    std::vector<double> SumSolidBodySources(std::span<VolumeRegion* const> bodies);
    /// After the linear solve: moves each body as a whole by what leaves its own balance closed, given the corrections
    /// that the solve found for the cells around it. Collective.
    void BalanceSolidBodies(std::span<VolumeRegion* const> bodies, std::span<const double> sources);
    /// Before the linear solve: whether the heat that each body leaves unbalanced is within `share` of the heat that
    /// passes through it, which the residual of a metal's cells, mostly the rounding of their temperatures, cannot
    /// show. Collective.
    bool SolidBodiesBalance(std::span<VolumeRegion* const> bodies, double share);
    /// Of each cell, the position in `bodies` of the body that it is a free cell of, or -1; the halo cells take their
    /// owners' marks. Collective.
    std::vector<int> SolidBodyOfCells(std::span<VolumeRegion* const> bodies);

    // ---- Result fields; all collective

    /// The static pressure plus the dynamic pressure of the air that enters each cell.
    void UpdateTotalPressure();
    /// W/m² by conduction, when these fields are stored. It needs the temperature's conductances.
    void ComputeHeatFluxFields();

    // ---- Analyses of the solved flow; all collective. Only the structured matrix has them: the other throws.
    // The tracer is the current variable, which starts at 0. A mean leaves its row alone when no air passes.

    /// Marks the air that a row of racks blows out, and notes its mass flow in the row.
    virtual void AddAisleRowFluxSources(AisleRack& row);
    /// The share of that air that the aisle's coolers take in.
    virtual void ComputeAisleRowMean(std::span<const float> tracer, const Aisle& aisle, AisleRack& row) const;
    /// Marks the air that the aisle's coolers or grilles supply.
    virtual void SetAisleSupplySources(const Aisle& aisle);
    /// Its share in what each row takes in.
    virtual void ComputeAisleRowIndices(std::span<const float> tracer, Aisle& aisle) const;
    /// W for each cell: the exergy that the air brings, less what it takes away.
    virtual void UpdateExergyFlowBalance(const DeadState& deadState, std::span<float> balance) const;

    // ---- Queries. A face is named by its number in the grid. Some of them (IsDummyCell, IsFlowCell,
    // GetFaceConductiveFlux, GetInterfaceTemperature, GetVelocityComponentValues, GetFaceMassFluxes) no step of the
    // solve asks: they answer other parts of the solver and the tests, from what the matrix holds. The interface
    // temperatures read a variable, its values or its field alike, so no second form takes a bare array.

    bool IsDummyCell(int cell) const;
    bool IsHaloCell(int cell) const;
    bool IsFlowCell(int cell) const;
    bool IsSolarTransparentCell(int cell) const;
    /// Only the structured matrix solves on cut and merged cells.
    virtual bool HasMergedCells() const { return false; }
    virtual bool UsesHybridCells() const { return false; }
    bool HasNetworkRegions() const;
    bool UsesRegionSolvers() const;

    /// kg/s, positive from the low to the high cell. The multi-level matrix has one array for all axes.
    virtual std::span<const float> GetFaceMassFluxes(int axis) const = 0;
    /// m/s along the face's axis: its velocity times its open fraction.
    virtual float GetSuperficialVelocity(int face) const = 0;
    virtual UpwindFace GetFaceCellsAndFlux(int face) const = 0;
    virtual UpwindFace GetFaceCellsAndVelocity(int face) const = 0;
    /// kg/s, of the equation assembled last.
    virtual float GetFaceConductance(int face) const = 0;
    /// The coefficient across `face` in the equation of the cell that has the face on `side` (0 low, 1 high).
    virtual float GetNeighbourCoefficient(int cell, int axis, int side, int face) const = 0;
    /// The largest |coefficient * (neighbour - cell)| over the faces of a cell.
    virtual float GetMaxNeighbourFlux(int cell, std::span<const float> values) const = 0;
    /// For each axis and each listed cell, the number of faces on its high side. Empty for no cells.
    virtual std::vector<std::vector<int>> CountCellFacesByAxis(std::span<const int> cells) const = 0;
    /// W, from the first to the second cell.
    float GetFaceConductiveFlux(int face, int first, int second, std::span<const float> values) const;
    /// °C, on the solid's surface.
    float GetInterfaceTemperature(const InterfaceFace& where, const Variable& temperature) const;
    /// °C, outside a further resistance on the solid's surface (m² s/kg: m²K/W times the reference specific heat).
    float GetInterfaceTemperatureWithResistance(float resistance, const InterfaceFace& where,
                                                const Variable& temperature) const;

    /// None outside the grid.
    std::optional<float> ValueAtPoint(const CFDGeometry::Point& point, const Variable& variable) const;
    /// The speed, a component of the cell-centred velocity, and a staggered component; each empty when absent.
    std::span<const float> GetVariableControlValues() const;
    std::span<const float> GetVariableControlVectorValues(int axis) const;
    std::span<const float> GetVelocityComponentValues(int axis) const;

protected:
    SolutionMatrix(MatrixKind kind, ModelContext& project, ComputationalGrid& grid);

    bool isViewOnly() const;
    bool solvesFlow() const;
    bool hasBoundaryFields() const;
    /// Throws when the model has none.
    const Variable& drivingPressure() const;
    /// Records a model error, and throws it as a `WrongGridError`.
    [[noreturn]] void ReportWrongGrid(const std::string& message) const;
    /// Per cell, 1 / `cellWork`.
    std::span<const float> updateResistivities();

    // The time terms of a variable that is kept in the cells
    void addCellFalseTimeStepTerm();
    void addCellTransientTerm();
    /// This process's share of `ResidualNorm` for an equation in the work arrays.
    double cellResidualScale(std::span<const float> centralCoefficients) const;

    // The parts of `SetFaceAndCellProperties` that every grid shares
    void classifyCells();
    /// Closes the faces of the blocking regions, and calls `markWall(face, cell)` unless a fixed flow lies there.
    void closeBlockingFaces(const std::function<void(int, int)>& markWall);
    void initRegionActiveFlags();
    /// The last part of `AdjustBoundaries`: where regions overlap, the last one acts.
    void resolveOverlappingRegions();

    /// `addCondensateTransport` of LatentHeat.h, for the open faces of all axes.
    virtual void transportCondensate(const CondensedWater& condensed, BitSet& reachedCells) = 0;
    /// Adds ρ v² / 2 for each side through which air enters a cell from another.
    virtual void addInnerDynamicPressures(std::span<float> totalPressure) const = 0;
    /// Per cell, the mean over its faces along `axis` of conductance × fall of temperature / area.
    virtual void meanConductiveFluxes(int axis, std::span<float> flux) const = 0;
    /// m², of the faces that the cell shares with flow cells.
    virtual float areaTowardsFlowCells(int cell) const = 0;

    /// Follows the regions' summaries: for those whose flow is known otherwise than by their faces.
    virtual void UpdateRegionFlowStatistics() {}

    // The parts of `FixReferenceValues` that every grid shares
    void pinFloatingPressures();
    void fixUnsolvedCells();

    const MatrixKind matrixKind;
    ModelContext& project;
    ComputationalGrid& computationalGrid;
    SolverWorkArrays workspace;
    /// Set between the clear of BeginEquationWithFalseTimeStep() (or of its momentum form) and its false time step,
    /// which writes the work arrays.
    bool falseTimeStepWritesWorkspace = false;
    std::vector<Material*> cellMaterials;
    std::vector<float> falseTimeStepCoefficients;

private:
    /// Calls `begin`, whose false time step is to write the work arrays in place of their clear where it can.
    void beginWithFalseTimeStep(Variable& variable, const std::function<void()>& begin);
    void finishDiffusionCoefficients();
    void storeMaterialDirections();
    void writeDivergenceReport(std::ostream& report, bool notANumber);

    std::vector<std::unique_ptr<LinearSolver>> linearSolvers;
    std::unique_ptr<ResistorNetworks> networks;
    BoundaryExchange boundaryExchange;
    std::vector<float> resistivities;
    std::vector<float> heatCapacityRatios;
    bool heatCapacityRatiosValid = false;
    bool heatCapacityRatiosAllOne = false; ///< of the valid ratios
    mutable std::vector<MaterialRun> materialRuns;
};

} // namespace Ventrix
