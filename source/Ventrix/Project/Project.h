#pragma once

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Attributes/Controls/Gravity.h"
#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/Attributes/Flow/FlowRelaxationSettings.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Monitors/SettlingWatch.h"
#include "Ventrix/Monitors/TerminationFactor.h"
#include "Ventrix/Project/RunReport.h"
#include "Ventrix/Regions/BoundaryFields.h"
#include "Ventrix/Regions/MassBalanceCheck.h"
#include "Ventrix/Regions/RegionTemperatureReader.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/VariableStore.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Tools {
class ToolProgress;
}

namespace Ventrix {

class ConvectiveHtcOutput;
class Environment;
class FlowNetworkCntrl;
class FlowNetworkCoupling;
class RadiationProgress;
class SettingsText;
class SolverExchangeCntrl;
struct Analyses;
struct ComputeCapability;
struct FeatureSettings;
struct MonitorItem;
struct Radiation;
struct SurfaceEmissivity;
class WallDistanceCalculator;

/// One process's model of one solve. It owns the grid, regions, attributes, variables and matrix, reads them from a
/// store, initialises and solves them, and writes the results: `Read`, `Init`, `Solve`, `WriteResults`.
///
/// To make a model in code: `SetComputationalGrid`; add variables to `GetVariableCntrl()` and size them; add
/// attributes to `attributes()` and regions to `GetRegionCntrl().topRegion()`; `PrepareRegions`; `WriteToStore`.
///
/// Failures are thrown as std::runtime_error. A writer replaces a file only with a whole new one. Each group of
/// operations below is defined in the source file that its heading names.
class Project final : public ModelContext {
public:
    using ProjectStore = ProjectData::ProjectStore;
    using Mode = RunMode;

    enum class InitState {
        Uninitialised = 0,
        Initialised = 1, ///< `Read` now only loads the results of a step
        Closed = 2       ///< after `ClearMemory` or `InitForMonitoring`: `Read` and `Init` do nothing
    };

    explicit Project(ProjectStore store);
    ~Project() override;
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // ---- What it owns (Project.cpp)

    const ProjectStore& GetStore() const override { return store_; }
    void SetStore(const ProjectStore& store) { store_ = store; }
    const ProjectSettings& settings() const override { return settings_; }
    ProjectSettings& settings() { return settings_; }
    /// The settings of the optional models and outputs.
    const FeatureSettings& features() const { return *features_; }
    FeatureSettings& features() { return *features_; }
    RunState& runState() override { return runState_; }
    const RunState& runState() const { return runState_; }
    const AttributeLists& attributes() const override { return attributes_; }
    AttributeLists& attributes() { return attributes_; }

    const TransientCntrl& GetTransientCntrl() const override { return transient_; }
    TransientCntrl& GetTransientCntrl() { return transient_; }
    const IterationCntrl& GetIterationCntrl() const override { return iteration_; }
    IterationCntrl& GetIterationCntrl() { return iteration_; }
    const Gravity& GetGravity() const override { return gravity_; }
    Gravity& GetGravity() override { return gravity_; }
    const TerminationFactor& GetTerminationFactor() const override { return termination_; }
    TerminationFactor& GetTerminationFactor() { return termination_; }
    FlowRelaxationSettings& GetFlowRelaxation() { return flowRelaxation_; }
    MassBalanceCheck& GetMassBalanceCheck() { return massBalance_; }
    SolverProfiler& GetProfiler() override { return profiler_; }
    const SolverProfiler& GetProfiler() const { return profiler_; }

    VariableCntrl& GetVariableCntrl() override { return *variables_; }
    const VariableCntrl& GetVariableCntrl() const { return *variables_; }
    RegionCntrl& GetRegionCntrl() override { return *regions_; }
    const RegionCntrl& GetRegionCntrl() const { return *regions_; }
    /// Lets other regions stand in for the project's while its region files are written. Swap them back afterwards.
    void SwapRegionCntrl(std::unique_ptr<RegionCntrl>& other) noexcept { regions_.swap(other); }
    SolutionRegionCntrl& GetSolutionRegionCntrl() override { return *solutionRegions_; }
    const SolutionRegionCntrl& GetSolutionRegionCntrl() const { return *solutionRegions_; }
    ParallelCntrl& GetParallelCntrl() override { return *parallel_; }
    FlowNetworkCoupling& flowNetworks() { return *flowNetworks_; }
    FlowNetworkCntrl& GetFlowNetworkCntrl() const;
    SolverExchangeCntrl& GetSolverExchange() const { return *exchange_; }
    BoundaryFieldBuffer& GetBoundaryFieldBuffer() override { return *boundaryFieldBuffer_; }
    std::vector<BoundaryFields>& GetBoundaryFields() { return boundaryFields_; }
    std::vector<VariableStore*>& GetVariableStores() override { return variableStores_; }

    ComputationalGrid* GetComputationalGridPtr() const override { return grid_; }
    SolutionMatrix* GetSolutionMatrix() const override { return matrix_.get(); }
    Turbulence* GetTurbulenceModel() const override { return turbulence_.get(); }
    /// Takes a grid, and drops the solution matrix of the previous one.
    void SetComputationalGrid(std::unique_ptr<ComputationalGrid> grid);
    /// Null leaves the project without a model.
    void SetTurbulenceModel(std::unique_ptr<Turbulence> model);
    WallDistanceCalculator& GetWallDistanceCalculator() { return *wallDistance_; }
    std::span<const float> GetWallDistances() const override;
    /// Gives the calculator its fields when the settings or the turbulence model ask for it, and returns whether so.
    bool PrepareWallDistanceCalculator();
    /// Replaces the solution matrix by a new one for the current grid.
    void InitSolutionMatrix();

    InitState initState() const { return initState_; }
    SolvePhase solvePhase() const override { return solvePhase_; }
    void SetMode(Mode mode) { runState_.mode = mode; }
    void SetViewOnly(bool viewOnly) { runState_.mode = viewOnly ? Mode::ViewOnly : Mode::Default; }
    bool IsViewOnly() const { return runState_.mode == Mode::ViewOnly; }
    void SetCreatingDistributedData(bool creating) { runState_.creatingDistributedData = creating; }
    /// Makes the next `Read` load the object results and the monitors too.
    void SetReadForPostProcessing(bool requested) { readForPostProcessing_ = requested; }
    void SetCompressedOutput(bool compressed) { settings_.binaryOutput = compressed; }
    bool GetRestartStatus() const { return settings_.restart; }
    void SetRestartStatus(bool restart) { settings_.restart = restart; }
    void SetContinueFromOldSolutionData(bool on) { settings_.continueFromOldSolutionData = on; }
    void SetStartFromTimeStep(std::optional<int> step) { settings_.startFromTimeStep = step; }
    SolutionType GetSolutionType() const { return settings_.solutionType; }
    const std::string& GetProjectIdentifier() const { return settings_.projectIdentifier; }
    bool GetSaveSolutionGeometries() const { return settings_.saveSolutionGeometries; }
    const std::string& GetRunTimeErrorMessage() const { return runState_.runTimeErrorMessage; }
    /// The step whose results were read last; -1 for the steady files, or none.
    int GetLoadedTimeStep() const { return loadedStep_; }
    std::optional<int> GetDisplayIteration() const { return displayIteration_; }
    /// A negative number clears it.
    void SetDisplayIteration(int iteration);
    bool IsWritingProcess() const override;

    /// The receiver stays the caller's, and may be null.
    void attachProgressInterface(Tools::ToolProgress* progress) { progress_ = progress; }
    Tools::ToolProgress* progress() const { return progress_; }
    void reportMessage(std::string_view text) const override;
    void reportWarning(std::string_view text) const override;

    Variable* findVariable(std::string_view name) const override;
    Region* findRegion(int index) const override;
    float regionValue(const ControlEntry& entry, bool exact) const override;

    /// Frees the grid, the matrix and all fields, and closes the project.
    void ClearMemory();

    // ---- The project file (ProjectSettingsFile.cpp)

    void ReadProject();
    void WriteProject(const std::string& path) const;
    /// Continue the schedule, or the iteration count, of the run whose project file is in the store, if there is one.
    void ResetTimeStepFromStore();
    void ResetIterationFromStore();

    // ---- Reading the model (ProjectRead.cpp)

    /// Reads the model, unless it is initialised, and the listed variables (null: all) of the saved step nearest to
    /// `time` (s; negative: the latest results).
    void Read(const NameSet* names = nullptr, float time = -1.0f,
              VariableReadType type = VariableReadType::FieldsAndErrors);
    /// Reads no grid and no fields.
    void ReadForMonitoring();
    void ReadBoundaryData();
    void ReadComputationalGrid() { ReadComputationalGrid(store_); }
    void ReadComputationalGrid(const ProjectStore& store);
    void ReadModelRegions();
    void ReadVariableAttributes();
    void ReadObjectBasedResults();
    /// Gives the attributes the states that a continued run starts from.
    void ReadStartStates();
    void ReadParallelData();
    /// Numbers the regions, sorts them into their lists, and puts them on the grid.
    void PrepareRegions();
    std::vector<SurfaceEmissivity> ReadListOfBlockedFaceRegions();
    std::vector<SurfaceEmissivity> GetListOfBlockedFaceRegions() const;
    std::vector<Region*> ReadListOfJouleHeatingRegions();
    std::vector<Region*> GetListOfJouleHeatingRegions() const;
    bool IsRegionsFileBinary() const;
    bool IsSolutionRegionsFileBinary() const;

    // ---- Attributes and their regions (ProjectAttributes.cpp)

    /// Reading replaces all attributes, and so detaches them from the regions.
    void ReadAttributes() { ReadAttributes(store_.getAttributesFileName()); }
    void ReadAttributes(const std::string& path);
    void ReadAttributes(std::istream& in);
    void WriteAttributes(const std::string& path) const;
    void WriteAttributes(std::ostream& out) const;
    void ReadBoundaries() { ReadBoundaries(store_.getBoundariesFileName()); }
    void ReadBoundaries(const std::string& path);
    void ReadBoundaries(std::istream& in);
    void WriteBoundaries() const;

    /// With `reuseEqual`, an attribute that equals a listed one is dropped, and that one is returned.
    RegionAttribute& AddRegionAttribute(std::unique_ptr<RegionAttribute> attribute, bool reuseEqual = false);
    Environment& AddEnvironment(std::unique_ptr<Environment> environment, bool reuseEqual = false);
    Material& AddMaterial(std::unique_ptr<Material> material, bool reuseEqual = false);
    /// An environment of the first material with a value for each variable, not yet added. Null without either.
    std::unique_ptr<Environment> CreateEnvironment(std::string_view name) const;
    /// Both measure every sensor of every region. Collective.
    void UpdateSensors();
    void UpdateSensorsWithHistory();
    /// Moves the attributes' cell and face numbers to those of one process, and back.
    void SaveAttributeStates(const Renumbering& renumbering);
    void RestoreAttributeStates();

    // ---- Fields and queries (ProjectFields.cpp)

    /// Sizes and fills the diagnostic fields that the model lists among its variables.
    void InitOutputFields();
    void ReadCellVelocities();
    void WriteCellVelocities(const ProjectStore& store) const;
    void ReadFaceFields(int step);
    void WriteFaceFields(const ProjectStore& store, int step) const;
    /// A missing file, or one without values, leaves `values` as it is.
    void ReadFloatField(std::vector<float>& values, const std::string& path) const;
    void WriteFloatField(std::span<const float> values, const std::string& path) const;
    /// Gives each cell beside a face region the largest heat flux of its faces, W/m².
    void UpdateHeatFluxMaxima();

    bool HasVelocityComponents() const;
    bool HasMultiLevelGrid() const;
    bool UsesGpuLinearSolver() const;
    bool HasDirectSolverVariables() const;
    bool StoresTurbulenceGeneration() const;
    bool StoresTurbulentViscosity() const;
    bool StoresYPlus() const;
    bool StoresLocalRe() const;
    /// The density of the first material, kg/m³; 0 without one.
    float GetReferenceMaterialValue() const;

    // ---- Results (ProjectResults.cpp)

    /// Writes the whole model with its fields.
    void WriteToStore(const ProjectStore& store);
    void Write() { WriteToStore(store_); }
    void WriteComputationalGrid(const std::string& path) const;
    /// The tree, and the attributes that each region has.
    void WriteRegions(const ProjectStore& store) const;
    void WriteResults(bool writeRegionFields);
    /// The fields of a steady solve with the states of its attributes and its monitor data, which a run that goes on
    /// from the fields takes in, and the project file with the count of its iterations, all taking their places
    /// together: a run that goes on from the store never counts iterations whose fields a failed write or a kill has
    /// not left, nor takes states of other fields than those stored. The save at the end of the solve (`atTheEnd`)
    /// leaves its record, which tells that the solver ended there. A transient solve's states are those of its saved
    /// steps.
    void WriteSolvedState(bool atTheEnd);
    /// The fields and the count alone, as a transient solve ends, its states being those of its saved steps.
    void WriteFieldsAndCount();
    void WriteAllResults(bool writeRegionFields) { WriteResults(writeRegionFields); }
    /// Runs the exports that the settings ask for, on the fields in memory and on the saved steps.
    void ExportResults();
    bool VariablesRequireLoading(const NameSet* names, float time, VariableReadType type) const;

    /// Writes what the schedule saves at that step.
    void WriteTransientResults(int step);
    /// False when nothing is stored for that step.
    bool ReadTransientResults(int step, const NameSet* names = nullptr,
                              VariableReadType type = VariableReadType::FieldsAndErrors);
    /// The extremes over the saved steps. False when they were not all on file, and had to be found again.
    bool RobustReadTransientMinMax();
    void WriteTransientDataMinMaxValues() const;
    void UpdateTransientMinMaxValues();
    void SetAllMinMaxValues();

    /// The result state of the attributes. A missing file is not read.
    void WriteObjectResults(const std::string& path) const;
    void WriteObjectResults(std::ostream& file) const;
    void ReadObjectResults(const std::string& path);

    /// It holds the tables that were measured or read last.
    ConvectiveHtcOutput& GetConvectiveHtcOutput() const { return *convectiveHtc_; }

    // ---- Deleting results (ProjectReset.cpp). The result is false when a file is left that should have gone.

    struct ResetOptions {
        bool clearAll = false;
        bool keepInitialStep = false; ///< a transient run that restarts keeps step 0, and the files of no step
        bool keepHistories = false;   ///< of a continued run, even when they list other items
        bool keepRadiationAndJouleData = false; ///< of a continued run, without comparing the models
        bool keepRadiationFiles = false;        ///< the caller knows that a restarted model's geometry is unchanged
    };
    /// Clears the store, which holds the earlier model, of what does not fit this one. A run that is to be continued
    /// takes its place in the schedule, or its iteration count, from there.
    bool ResetResults(const ResetOptions& options);
    bool DeleteResults() const { return deleteResultsExcept({}); }
    bool DeleteResultsAndKeepHistory() const;
    /// The files of the time steps, but for all those of the kept ones.
    bool DeleteTransientResults(bool keepStepZero, std::optional<int> keepUpTo = {}) const;
    void DeleteHistoryFiles() const;
    /// Cuts the steady residual and monitor histories before their first record of `iteration` or later, and removes
    /// the others. False when a history could not be cut, and is removed instead.
    bool CutHistoryFilesAt(int iteration) const;

    // ---- Data of the regions' faces (ProjectRegionFields.cpp). Each does nothing for a model without such data.
    // The forms without a path use the steady file of the project's store.

    void WriteRegionTemperatureFields(const std::string& path) const;
    void WriteRegionTemperatureFields() const { WriteRegionTemperatureFields(store_.getRegTemperatureFileName()); }
    /// Without a file that fits, the surfaces take the temperatures of their cells.
    bool ReadRegionTemperatureFields(const std::string& path);
    bool ReadRegionTemperatureFields() { return ReadRegionTemperatureFields(store_.getRegTemperatureFileName()); }
    void DeleteRegionTemperatureFields() const;

    void InitRegionHeatFluxFields();
    void WriteRegionHeatFluxFields(const std::string& path) const;
    void WriteRegionHeatFluxFields() const { WriteRegionHeatFluxFields(store_.getRegHeatFluxFileName()); }
    void ReadRegionHeatFluxFields(const std::string& path);
    void ReadRegionHeatFluxFields() { ReadRegionHeatFluxFields(store_.getRegHeatFluxFileName()); }

    void WriteRegionBndrySrcFields(const std::string& path) const;
    void WriteRegionBndrySrcFields() const { WriteRegionBndrySrcFields(store_.getRegBndrySrcFileName()); }
    void ReadRegionBndrySrcFields(const std::string& path);
    void ReadRegionBndrySrcFields() { ReadRegionBndrySrcFields(store_.getRegBndrySrcFileName()); }

    void WriteRegionEnvironmentFields(const std::string& path) const;
    void WriteRegionEnvironmentFields() const { WriteRegionEnvironmentFields(store_.getRegEnvFileName()); }
    bool ReadRegionEnvironmentFields(const std::string& path);
    bool ReadRegionEnvironmentFields() { return ReadRegionEnvironmentFields(store_.getRegEnvFileName()); }

    bool relaxesAnisotropicCorrection() const;
    void AllocateRegionAnisotropicCorrectionFields();
    void WriteRegionAnisotropicCorrectionFields(const std::string& path) const;
    void WriteRegionAnisotropicCorrectionFields() const;
    bool ReadRegionAnisotropicCorrectionFields(const std::string& path);
    bool ReadRegionAnisotropicCorrectionFields();

    void WriteCompositeMaterialRegionFields(const std::string& path) const;
    void WriteCompositeMaterialRegionFields() const;
    bool ReadCompositeMaterialRegionFields(const std::string& path);
    bool ReadCompositeMaterialRegionFields();

    void WriteMaterialNormalRegionFields(const std::string& path) const;
    void WriteMaterialNormalRegionFields() const;
    bool ReadMaterialNormalRegionFields(const std::string& path);
    bool ReadMaterialNormalRegionFields();

    void WriteBoundaryFieldObjectsToStore(const ProjectStore& store) const;
    void WriteBoundaryFieldObjects() const { WriteBoundaryFieldObjectsToStore(store_); }
    void ReadBoundaryFieldObjects();
    void DeleteJouleHeatingFiles() const;

    // ---- Heat radiation, sun and comfort (ProjectRadiation.cpp). Each does nothing where its model is off.

    Radiation& GetRadiation() const { return *radiation_; }
    /// Gives the sun and the comfort analysis their fields, and a place among the variable stores.
    void PrepareRadiationStores();
    void InitHeatRadiation();
    void InitSolarRadiation();
    void AddRadiationSources() override;
    void SolveThermalComfort();

    void InitRegionRadHeatFluxFields();
    void WriteRegionRadHeatFluxFields(const std::string& path) const;
    void ReadRegionRadHeatFluxFields(const std::string& path);

    /// Whether the model in the store has this one's radiation settings, surfaces and emissivities. These two are true
    /// for a model without heat radiation.
    bool HasUnchangedRadiationSettings() const;
    bool HasCurrentAbsorptionFactorFile() const;
    /// The next initialisation then calculates them anew.
    void DeleteRadiationFactors() const;

    // ---- Analyses (ProjectAnalyses.cpp). Those that solve are collective.

    Analyses& GetAnalyses() const { return *analyses_; }
    /// Gives the calculator an empty field and a place among the variable stores, when it is on.
    void PrepareExergyLossCalculator();
    /// One process finds them and stores them; several read what the decomposition has given them.
    void PrepareStagnantCells();
    /// Before a solve: drops the results of earlier analyses, and throws for one that the grid does not allow.
    void ResetAnalyses();
    /// After it: all that the settings switch on.
    void RunAdditionalAnalyses();
    void CalculateEffectivenessIndices();
    void CalculateInfluenceZones();

    /// Reads and initialises the stored solution, and fills the capture indices into the store's file "aisles".
    void AnalyseAisles();
    void WriteAisles() const;
    void ReadAisles();

    /// Where each variable has its extremes, and the cells by kind: reports for whoever loads a project to look into
    /// it. No step of a solve asks for them.
    std::string GetVariableInfo() const;
    std::string GetMeshInfo() const;
    /// These two write those texts beside the log.
    void WriteVariableInfo() const;
    void WriteMeshInfo() const;

    // ---- The stores of a parallel run (ProjectDistribute.cpp, ProjectAssemble.cpp). None of these uses MPI.

    /// Cuts a model that is initialised for solving into one store for each rank, in place of any earlier ones.
    void CreateDistributedData(int domainCount);
    /// Merges those stores into the model's. Call it on a project that is initialised for viewing; to see the results,
    /// open a new one. When it throws, the ranks' stores are still whole.
    void AssembleDistributedData();
    /// That the model was cut into last.
    int GetNumberOfDomains() const;
    static bool HasDistributedData(const ProjectStore& store);
    bool HasDistributedData() const { return HasDistributedData(store_); }
    /// These two do nothing unless the settings ask for it.
    void DeleteDistributedData() const;
    void DeleteTemporaryFiles() const;

    // ---- The direct and GPU linear solvers (ProjectLinearSolvers.cpp)

    GPUSolverCntrl* GetGPUSolverCntrl() const override { return gpuSolvers_.get(); }
    /// Whether a parallel run gathers some variable's equations on its first process, which needs the file "glgraph".
    bool GathersEquations() const;
    /// Starts the GPU solvers on the first process, when the model names any.
    void StartGpuSolvers();
    /// Throws for a CUDA device that is too old. Without any the solvers use the processor.
    void CheckGpuComputeCapability() const;
    /// Throws for a device of a lower capability than the GPU solvers need, and says what the device has.
    void RequireComputeCapability(const ComputeCapability& capability) const;

    // ---- Region solvers, Joule heating and potential flow (ProjectRegionSolvers.cpp)

    FlowRegionSolvers* GetRegionSolvers() const override { return regionSolvers_.get(); }
    JouleHeating* GetJouleHeating() const override { return jouleHeating_.get(); }
    bool usesPotentialFlowSolver() const override;
    /// Makes the model with its fields, or removes it, as the settings say. The project must have its grid.
    void PrepareJouleHeating();
    // These three are steps of `Init`, and collective.
    void SetUpRegionSolvers();
    void SolveElectricPotential();
    void SolvePotentialFlow();
    /// The step of `Solve` for a model whose ranks share the first potential solve.
    void PreSolveElectricPotential();

    // ---- Moving objects and hybrid cells (ProjectHybridCells.cpp). Those of hybrid cells do nothing while they are
    // off.

    MovingGeometryCntrl* GetMovingGeometryCntrl() const override { return movingGeometry_.get(); }
    /// Classifies the cells anew when the file of the current step has moved an object.
    void ReadMovingGeometry();
    HybridCellCntrl* GetHybridCellCntrl() const override;
    void ReadHybridCells();
    void WriteHybridCells() const { WriteHybridCellsToStore(store_); }
    void WriteHybridCellsToStore(const ProjectStore& store) const;
    /// Of a new project: turns the records that a generator has left in its store into the data that a solve reads.
    void BuildHybridCells();

    // ---- Initialisation (ProjectInit.cpp)

    /// Makes the model that was read ready for what its mode says. Throws when the model has errors.
    void Init();
    /// Initialises the project again, whatever its state.
    void ReInit();
    /// On an initialised project it only renews what derives from the fields that were read last.
    void InitViewOnly();
    void InitForMonitoring();
    void SetInletTurbulenceValues();

    // ---- Solution regions and the reference temperature (ProjectSolutionRegions.cpp)

    void PrepareSolutionRegions();
    /// One process finds the connected bodies of air and stores them; several read what it has stored. Collective.
    void CheckForMultipleFlowRegionsAndIsolatedCells();
    /// The numbers of the solution regions.
    std::vector<int> GetFlowSolutionRegionListForPostProcessor() const;
    /// The cells that belong to no body of air, in the "log" file, for whoever inspects the store later: no step of a
    /// solve reads them back (a decomposition writes each domain's list through its grid).
    void WriteIsolatedCells(const std::string& path) const;
    void WriteIsolatedCells() const { WriteIsolatedCells(store_.getLogFileName()); }
    /// Takes the list back from the "log" file into the grid's list; a missing file, section or count leaves the list
    /// as it was. No program calls it, nor either writer above.
    void ReadIsolatedCells();
    /// When that is asked for, takes the reference temperature from the coldest pressure opening.
    void SetAutoReferenceTemperature();
    void UpdateReferenceTemperature() override;

    // ---- The modelling checks (ProjectChecks.cpp)

    /// Adds a project error for each fault of the controls and the flow boundaries.
    void VerifyModelling();
    /// These two list what they find in the log and, unless results are only viewed, throw.
    void CheckAttributeConsistency();
    void CheckSupplyAndFieldMaterials();

    // ---- Errors (ProjectErrors.cpp)

    void AddModelError(ProjectError error) override { errors_.push_back(std::move(error)); }
    void AddProjectError(ProjectError error) { AddModelError(std::move(error)); }
    const std::vector<ProjectError>& GetProjectErrors() const { return errors_; }
    /// Warnings count here, but are not critical.
    int GetNumberOfErrors() const { return static_cast<int>(errors_.size()); }
    int GetNumberOfCriticalErrors() const;
    bool IsGood() const { return GetNumberOfCriticalErrors() == 0; }
    /// Lists `count` errors in the log, and leaves a pointer to it in the "error" file and the run-time error message.
    void WriteErrorLog(const std::string& message, int first, int count);
    void WriteProjectErrors() const;
    void ReadProjectErrors();
    /// These two gather the files of a parallel run's ranks in the main store.
    void MergeDistributedProjectErrors(int domainCount) const;
    void MergeDistributedLogs(int domainCount) const;
    /// Whether the last run on the store failed or diverged, and its message, which for a divergence has "Divergent".
    static bool HasRunTimeError(const ProjectStore& store);
    static std::string GetRunTimeErrorMessage(const ProjectStore& store);
    /// Whether the last run on the store failed because it could neither replace nor remove that file of error fields.
    static bool HasLeftStaleErrorFields(const ProjectStore& store, const std::string& path);
    /// Whether the store has all the files without which that step (-1: the final state) cannot be read.
    bool HasCompleteCore(int step) const;

    // ---- The solve loop (ProjectSolve.cpp). All are collective.

    /// Returns normally also after a cancel or a divergence, its fields and count written.
    void Solve();
    bool IsIterationComplete();
    /// What a steady solve's stop still waits for at this iteration: the largest ratio of its residuals to their stop,
    /// whether that meets the stop, and a clause for each other condition of the stop that it does not meet, as a
    /// message names it. A stop by the monitors alone weighs no residuals. Collective.
    struct AwaitedStop {
        double residualRatio = 0;
        bool residualsWeighed = true;
        bool residualsMeetTheirStop = true;
        std::vector<std::string> others;
    };
    AwaitedStop WhatTheStopAwaits();
    bool CheckForCancel() override;

    // ---- Histories (ProjectHistories.cpp). A header replaces its file; records and footers are appended.

    /// Measures what the header and the footers report. Collective.
    void UpdateRunStatistics();
    bool ConvergenceFileExists() const;
    void WriteConvergenceHeader();
    /// `converged`: whether the iteration met the whole stop, where the solve has judged it (ConvergenceHistory.h).
    void WriteConvergenceRecord(std::optional<bool> converged = std::nullopt) const;
    void WriteConvergenceFooter(bool checkpoint);
    /// Reports the latest outer iteration to the progress receiver.
    void UpdateConvergenceData();
    /// A project that only views results judges by the convergence file: by the verdict of its last record.
    bool IsSolutionConverged();
    /// Whether the last record of the convergence file says that its iteration had not met the whole stop of its
    /// solve (a record without the solver's verdict does not). Collective: the first rank reads it for all.
    bool HistoryEndsUnconverged() const;
    std::vector<std::string> GetSolvedVariableNames() const;
    std::vector<std::string> ReadConvergenceVariableNames() const;

    bool MonitorFileExists() const;
    void WriteMonitorHeader() const;
    void WriteMonitorRecord() const;
    std::vector<MonitorItem> GetMonitorItems() const;
    std::vector<MonitorItem> ReadMonitorItems() const;
    void WriteMonitorData(const std::string& path) const;
    void ReadMonitorData(const std::string& path);

    bool VariableMinMaxHistoryFileExists() const;
    void WriteVariableMinMaxHistoryFileHeader() const;
    void WriteVariableMinMaxRecord() const;

private:
    // Project.cpp
    void addVariableStore(VariableStore& store);
    void releaseMatrix();

    // ProjectSettingsFile.cpp
    void describeSettings(const SettingsText& text, int version);
    void describeRunSettings(const SettingsText& text, int version);
    void describeStartFromTimeStep(const SettingsText& text);
    void continueIterationCount();
    /// In the convergence file, or -1.
    int lastRecordedIteration() const;

    // ProjectReset.cpp
    bool resetForRestart(const ResetOptions& options) const;
    bool resetForContinuing(const ResetOptions& options);
    bool deleteResultsExcept(std::span<const std::string_view> kept) const;
    bool CanReuseRadiationData(bool clearAll) const;

    // ProjectRead.cpp
    void readModel();
    void setRestartStep();
    void readGeometryAndAttributes();
    void linkFaceResistanceTurbulence();
    void installRegionTemperatureReader();
    void prepareOtherFields();
    void readStepData(const NameSet* names, VariableReadType type);
    void readFields(VariableStore& fields, int step, const NameSet* names);

    // ProjectFields.cpp
    bool hasFaceFields() const;

    // ProjectResults.cpp
    void readConvectiveHtc(int step);
    void carryFaceFieldsTo(const ProjectStore& store) const;
    void writeFields(int step);
    void readStepFields(VariableStore& fields, int step, const NameSet* names);
    void readStepFaceVelocities(int step);
    std::vector<VariableStore*> storesWithSavedSteps() const;
    std::vector<VariableStore*> ReadTransientData();

    // ProjectRadiation.cpp
    RadiationProgress radiationProgress();

    // ProjectRegionFields.cpp
    bool keepsRegionTemperatures() const;
    bool keepsThinSolidHeatFluxes() const;

    // ProjectSolve.cpp
    bool meetsTerminationCriterion();
    /// Whether the heat that the unbalanced flow through the boundaries carries is within the stop. Collective.
    bool airBalances(float multiplier) const;
    /// The temperature sensors whose values the settling watch follows with the regions' temperatures.
    std::vector<const Sensor*> settlingSensors() const;

    ProjectStore store_;
    ProjectSettings settings_;
    std::unique_ptr<FeatureSettings> features_;
    RunState runState_;
    InitState initState_ = InitState::Uninitialised;
    SolvePhase solvePhase_ = SolvePhase::NotStarted;
    std::vector<ProjectError> errors_;
    Tools::ToolProgress* progress_ = nullptr;
    SolverProfiler profiler_;
    RunResources resources_;
    MeshStatistics meshStatistics_;

    TransientCntrl transient_;
    IterationCntrl iteration_;
    Gravity gravity_;
    TerminationFactor termination_;
    SettlingWatch settling_;
    FlowRelaxationSettings flowRelaxation_;
    MassBalanceCheck massBalance_;

    // Each of these may point into those above it, so they are destroyed from the bottom up.
    AttributeLists attributes_{this};
    std::unique_ptr<ComputationalGrid> ownedGrid_;
    ComputationalGrid* grid_ = nullptr;
    std::unique_ptr<ParallelCntrl> parallel_;
    std::unique_ptr<RegionCntrl> regions_;
    std::unique_ptr<BoundaryFieldBuffer> boundaryFieldBuffer_;
    std::vector<BoundaryFields> boundaryFields_;
    std::unique_ptr<VariableCntrl> variables_;
    std::unique_ptr<Turbulence> turbulence_;
    std::unique_ptr<WallDistanceCalculator> wallDistance_;
    std::vector<VariableStore*> variableStores_;
    std::unique_ptr<SolutionRegionCntrl> solutionRegions_;
    std::unique_ptr<SolutionMatrix> matrix_;
    std::unique_ptr<Radiation> radiation_;
    std::unique_ptr<Analyses> analyses_;
    std::unique_ptr<ConvectiveHtcOutput> convectiveHtc_;

    std::shared_ptr<GPUSolverCntrl> gpuSolvers_; ///< null until they are started
    std::shared_ptr<FlowRegionSolvers> regionSolvers_;
    std::shared_ptr<JouleHeating> jouleHeating_;
    std::unique_ptr<MovingGeometryCntrl> movingGeometry_;
    std::unique_ptr<HybridCellCntrl> hybridCells_;

    RegionTemperatureReader regionTemperatures_;
    int loadedStep_ = -1;
    bool readForPostProcessing_ = false;
    std::optional<int> displayIteration_;
    std::unique_ptr<FlowNetworkCoupling> flowNetworks_;
    std::unique_ptr<SolverExchangeCntrl> exchange_;
};

} // namespace Ventrix
