// Turns a model that has been read into one that can be solved, or viewed.

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Profiling/ProfileScope.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FanControl.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Decomposition/ParallelSolverEmulator.h"
#include "Ventrix/FlowNetwork/FlowNetworkCoupling.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/LinearSolvers/AMGLinearSolver.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Radiation/Radiation.h"
#include "Ventrix/Regions/BoundaryFieldBuffer.h"
#include "Ventrix/Regions/Objects/Coil.h"
#include "Ventrix/Regions/Objects/DeviceResistancePath.h"
#include "Ventrix/Regions/Objects/FlowPaths.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolidSurfaceAreas.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Turbulence/InletValues.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Turbulence/WallDistanceCalculator.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <algorithm>

namespace Ventrix {
namespace {

SolutionMatrix& requireMatrix(Project& project)
{
    if (!project.GetSolutionMatrix() || !project.GetComputationalGridPtr())
        throw std::runtime_error("Computational data are not set! Please check the project settings!");
    return *project.GetSolutionMatrix();
}

/// The steps of the initialisation. Their order matters throughout: each may rely on all those before it.
class Initialiser {
public:
    explicit Initialiser(Project& owner) : project(owner) {}

    void prepareForSolving()
    {
        loadStartState();
        initMatrix();
        classifyModel();
        matrix.SetAdjustableFaceOpenAreas();
        matrix.AdjustBoundaries();
        matrix.InitFaceWorkFields();
        checkModel();
        if (!prepareTermination())
            project.AddProjectError({.message = "Termination Strategy reverting to Residuals Only",
                                     .severity = ProjectError::Severity::Warning});

        setUpRegions();
        if (settings.adjustSolidObjectSurfaceArea && project.HasMultiLevelGrid())
            adjustSolidSurfaceAreas(project);
        project.GetMovingGeometryCntrl()->setUp();
        project.SetInletTurbulenceValues();
        connectVariables();
        addBoundarySources();
        if (temperature)
            initRadiation();
        if (state.cancelled)
            return;
        initVelocities();
        initTimeLevelsAndErrors();
        project.GetBoundaryFieldBuffer().init(regions, grid, matrix.ReferenceSpecificHeat());
        initTurbulence();
        if (temperature)
            initThermalFields();
        if (settings.useGenericScalar)
            project.InitOutputFields();
        if (project.features().fieldInitialiser.on)
            resetFields();

        if (solvesFlow())
            initFlow();
        if (temperature)
            initEnergyEquation();
        if (temperature)
            initEquipment();
        if (variables.storeTotalPressure && pressure && !variables.totalPressure.hasField())
            variables.totalPressure.resize(pressure->fieldSize());
        project.SetUpRegionSolvers();
        project.StartGpuSolvers();
        project.SolveElectricPotential();
        project.SolvePotentialFlow();
        if (buildsSolverData()) {
            initLinearSolvers();
            initEmulator();
            if (project.PrepareWallDistanceCalculator())
                project.GetWallDistanceCalculator().calculate(matrix);
            project.UpdateSensorsWithHistory();
        }
        if (settings.freezeFlow)
            variables.resetFlowResiduals();
    }

    void prepareForViewing()
    {
        initMatrix();
        classifyModel();
        matrix.AdjustBoundaries();
        prepareTermination();
        project.GetMovingGeometryCntrl()->setUp();
        project.ReadMovingGeometry();
        variables.setSolutionMatrix(&matrix);
        if (temperature) {
            setResidualReference();
            project.features().resistorNetworks.enabled = matrix.HasNetworkRegions();
        }
        if (turbulence) {
            turbulence->attach(project);
            if (project.isTransient())
                turbulence->excludeFromConvergenceCheck();
            turbulence->allocateFields();
        }
    }

    /// Derives what is not stored from the fields that were read last.
    void refreshView()
    {
        matrix.InitFaceVelocities();
        variables.updateCellVelocities();
        deriveMissingField(variables.density, [&] { matrix.SetCellDensities(); });
        // The total pressure is derived whether or not the densities are stored, from densities worked out for it
        // where they are not: a field only sized to the pressure's would be shown, and stored, as zeros.
        deriveMissingField(variables.totalPressure, [&] {
            if (!variables.storeDensity)
                matrix.SetCellDensities();
            matrix.UpdateTotalPressure();
        });
        for (const Variable* field : {&variables.laminarViscosity, &variables.conductivity, &variables.specificHeat})
            deriveMissingField(*field, [&] { matrix.SetMaterialPropertyField(field->name); });
        if (temperature && variables.storeHeatFluxes)
            showSurfaceHeatFluxes();
        regions.updateRegionSizes();
        if (temperature)
            refreshRadiationView();
        rebuildDerivedFields();
        if (settings.useSSMethod)
            project.ReadCellVelocities();
    }

private:
    bool solvesFlow() const { return variables.velocity[0] != nullptr; }
    bool buildsSolverData() const { return state.mode != RunMode::NoSolverData; }
    bool startsTransientRun() const { return project.isTransient() && settings.restart; }

    // ---- Viewing

    /// A field that should be in the store and is not. It is put there for the next reader. A field that the store
    /// holds is shown as the solve left it rather than derived again and written over, and a store that cannot be
    /// written, a results folder shared read-only, is still shown, with the field derived for this view alone.
    void deriveMissingField(const Variable& field, const std::function<void()>& derive)
    {
        if (!variables.isAuxiliary(&field) || field.loadedRecord != readFailed)
            return;
        derive();
        if (FileSystem::Directory::canWrite(project.GetStore().getStoreDirectoryName()))
            variables.writeAuxiliaryField(project.GetStore(), std::max(variables.lastReadStep, steadyStep), field.name);
    }

    void showSurfaceHeatFluxes()
    {
        project.InitRegionHeatFluxFields();
        project.ReadRegionHeatFluxFields(project.GetStore().getRegHeatFluxFileName(variables.lastReadStep));
        if (!variables.heatFluxMagnitude.hasField())
            variables.initialiseCellHeatFluxes(grid.cellCount());
        project.UpdateHeatFluxMaxima();
    }

    // ---- The model

    void loadStartState()
    {
        // It starts from what the store holds, such as a steady solution, also in a project that was made in code.
        if (startsTransientRun() && FileSystem::File::exists(project.GetStore().getFieldsFileName()))
            variables.readAllFields(project.GetStore(), steadyStep);
        if (!settings.restart)
            project.ReadStartStates();
    }

    void initMatrix()
    {
        matrix.cellDensity = &variables.density;
        matrix.Init(grid.cellCount());
        state.hasTemperatureDependentProperties =
            std::ranges::any_of(variables.concentrations, &Variable::fluidMaterial) ||
            std::ranges::any_of(project.attributes().all<Material>(), &Material::isIdealGas);
    }

    void classifyModel()
    {
        regions.topRegion().UpdateActive();
        regions.rebuildRegionLists();
        regions.updateRegionSizes();
        if (!state.skipModelSetUp)
            matrix.SetFaceAndCellProperties();
        project.PrepareSolutionRegions();
        project.SetAutoReferenceTemperature();
    }

    void checkModel()
    {
        project.CheckSupplyAndFieldMaterials();
        if (state.skipModelSetUp)
            return;

        const int first = project.GetNumberOfErrors();
        project.VerifyModelling();
        std::vector<ProjectError> objectErrors;
        regions.topRegion().CheckObject(objectErrors);
        for (ProjectError& error : objectErrors)
            project.AddProjectError(std::move(error));

        if (const int count = project.GetNumberOfErrors() - first; count > 0) {
            project.WriteErrorLog("There were modelling errors. Please fix these before solving.", first, count);
            throw std::runtime_error(state.runTimeErrorMessage);
        }
    }

    bool prepareTermination()
    {
        std::vector<const Monitor*> monitors;
        for (const Region* region : regions.monitoredRegions)
            monitors.push_back(&region->monitor);
        return project.GetTerminationFactor().prepare(project.attributes(), monitors);
    }

    /// Sizes are measured again, now that the cells are classified and the boundaries trimmed.
    void setUpRegions()
    {
        regions.setGrid(grid);
        for (FaceRegion* region : regions.faceRegions)
            region->SetDirection();
        regions.updateRegionSizes();
        regions.distributeObjectResistances();
        for (FaceRegion* region : regions.faceRegions)
            region->FindCoupledFaces();
        project.AllocateRegionAnisotropicCorrectionFields();
        if (HybridCellCntrl* hybrid = project.GetHybridCellCntrl();
            hybrid && project.HasMultiLevelGrid() && !settings.adjustSolidObjectSurfaceArea)
            hybrid->adjustCompositeFriction();
    }

    // ---- The variables

    void connectVariables()
    {
        variables.setSolutionMatrix(&matrix);
        for (Variable* variable : variables.variables) {
            variable->visitValues([&](auto values) {
                if (!values.empty())
                    matrix.ExchangeHaloValues(values);
            });
            variable->selectLinearSolver(matrix.GetLinearSolvers());
        }
    }

    void addBoundarySources()
    {
        for (Variable* variable : variables.variables)
            variable->boundarySources.clear();
        variables.addRegionSources(regions.allRegions, settings.useConsistentMomentum);
    }

    void initVelocities()
    {
        if (!solvesFlow())
            return;
        for (VelocityComponent* component : variables.velocity)
            if (component->otherValues.empty() && grid.kind() == GridKind::MultiLevel)
                component->otherValues = component->values;
        matrix.InitFaceVelocities();
        variables.updateCellVelocities();
        if (!variables.storeMomentumFields && settings.useSSMethod)
            project.ReadCellVelocities();
    }

    void initTimeLevelsAndErrors()
    {
        for (Variable* variable : variables.variables)
            variable->lastInnerIterations = variable->totalInnerIterations = 0;
        if (project.isTransient())
            variables.storePreviousValues();
        if (variables.errorFields)
            variables.allocateErrorFields();
    }

    void initTurbulence()
    {
        matrix.turbulence = turbulence;
        if (!turbulence)
            return;
        turbulence->attach(project);
        if (project.isTransient())
            turbulence->excludeFromConvergenceCheck();
        turbulence->allocateFields();
        turbulence->prepareWallData();
        turbulence->applyLaminarRegions();
    }

    void resetFields()
    {
        project.GetIterationCntrl().currentIteration = 1;
        if (const auto& initialiser = project.features().fieldInitialiser; initialiser.appliesJet()) {
            initialiser.applyJet(project);
            return;
        }
        variables.initialiseAll();
        matrix.CopyFaceVelocityFromCells();
        variables.computeCellVelocities();
        if (turbulence) {
            turbulence->allocateFields();
            turbulence->applyLaminarRegions();
        }
    }

    void rebuildDerivedFields()
    {
        for (VariableStore* store : project.GetVariableStores())
            store->afterFieldsRead(project.GetReferenceMaterialValue());
    }

    // ---- Heat

    void setResidualReference()
    {
        if (project.GetTerminationFactor().useReferenceValues)
            temperature->referenceTemperature = project.referenceTemperature();
    }

    void initRadiation()
    {
        project.PrepareRadiationStores();
        if (state.skipModelSetUp)
            return;
        project.InitHeatRadiation();
        if (!state.cancelled)
            project.InitSolarRadiation();
    }

    void refreshRadiationView()
    {
        heatRadiation.readSurfaceRadiation();
        if (!variables.storeHeatFluxes)
            return;
        project.ReadRegionRadHeatFluxFields(project.GetStore().getRegRadHeatFluxFileName(project.GetLoadedTimeStep()));
        heatRadiation.fillRadiationSurfaceHeatFlux();
    }

    void initThermalFields()
    {
        setResidualReference();
        ThermalResistorNetworkCntrl& networks = project.features().resistorNetworks;
        networks.enabled = matrix.HasNetworkRegions();
        matrix.InitNetworkRegions(networks);
        // Full radiation takes the surfaces' own temperatures into its first exchange even where thermal data are
        // neither monitored nor kept. Set up here, they start from the cells before them (for a run that goes on, from
        // the stored field); without it they would keep the 0 °C that they are read with, and every wall, of a new run
        // or of one that goes on, would first radiate as if it were at 0 °C.
        if (settings.surfaceTemperatureFromInitialCellValue || settings.monitorThermalData ||
            !regions.heatedThinSolidRegions.empty() || heatRadiation.isFull())
            initSurfaceFields();
        if (!settings.restart)
            project.ReadRegionAnisotropicCorrectionFields();
        if (temperature->adjustMinimumBoundFlag)
            temperature->adjustMinimumBound();
    }

    /// The radiation fluxes of the surfaces are not read back for a run that goes on: the first exchange
    /// (initEnergyEquation) works them out from the fields it starts from, and the radiation surface heat flux is
    /// derived from them where results are viewed (refreshRadiationView).
    void initSurfaceFields()
    {
        regions.initRegionTemperatures(temperature->initialValue);
        project.InitRegionHeatFluxFields();
        project.InitRegionRadHeatFluxFields();
        regions.seedRegionTemperaturesFromField(*temperature);
        if (settings.restart) {
            project.WriteRegionTemperatureFields();
        } else {
            project.ReadRegionTemperatureFields();
            project.ReadRegionHeatFluxFields();
            project.ReadRegionBndrySrcFields();
        }
        if (project.isTransient())
            regions.storePreviousRegionTemperatures();
    }

    /// Gives the monitors their first surface temperatures, which sensors may read before any equation is solved.
    void initEnergyEquation()
    {
        if (!solvesFlow())
            matrix.SetPhysicalProperties(true);
        matrix.BeginEquation(*temperature);
        if (matrix.HasAnisotropicConduction()) {
            for (int axis = 0; axis < 3; ++axis) {
                matrix.SetDirectionalDiffusionCoefficients(axis);
                matrix.SetDiffusionConductances(axis);
            }
        } else {
            matrix.SetDiffusionCoefficients();
            matrix.SetAllDiffusionConductances();
        }
        heatRadiation.applyRadiation(false);
        matrix.UpdateThermalMonitorData();

        if (variables.storeHeatFluxes)
            variables.initialiseCellHeatFluxes(grid.cellCount());
        matrix.laminarViscosity = variables.storeLaminarViscosity ? &variables.laminarViscosity : nullptr;
        matrix.specificHeat = variables.storeSpecificHeat ? &variables.specificHeat : nullptr;
        matrix.conductivity = variables.storeConductivity ? &variables.conductivity : nullptr;
    }

    /// Lets cooling units and coils start from what the initial fields say about them. They read only the fields and
    /// the face flows, none of what the energy equation's set-up gives the matrix, so they may come after it.
    void initEquipment()
    {
        initialiseHeatOperatingPoints(regions.heatedCompositeRegions, *temperature, !settings.restart);
        for (CompositeRegion* object : regions.compositeRegions)
            if (object->has(RegionAttributeType::HeatExchanger) && !object->IsEmpty())
                updateHeatExchangerFromFields(*object, *temperature);
    }

    // ---- Flow

    void initFlow()
    {
        for (VolumeRegion* region : regions.resistanceVolumeRegions)
            region->InitDirectionArrays();
        if (const auto up = project.GetGravity().upDirection())
            for (CompositeRegion* object : regions.heatedCompositeRegions)
                storeDeviceHeight(*object, toVector(*up));
        matrix.SetPhysicalProperties(true);
        rebuildDerivedFields();
        // The mass that equipment moves then depends on what it discharges, which a stored solution does not hold.
        if (state.hasTemperatureDependentProperties && temperature && !settings.restart)
            for (CompositeRegion* object : regions.heatedCompositeRegions)
                initialisePathValues(*object, *temperature, variables.concentrations);
        if (settings.requireTotalPressure)
            matrix.UpdateTotalPressure();
        networks.attachProgress(project.progress(), 0);
        networks.InitialiseFlowNetworks();

        // The flows of the initial state are those at the time at which the first step starts.
        const bool stepsBack = pressure && startsTransientRun();
        if (stepsBack)
            startRunAt(transient.GetStep() - 1);
        if (pressure)
            initBoundaryFlows();
        if (buildsSolverData())
            publishScheduledSupplyValues();
        matrix.FillBoundaryFieldBuffer();
        regions.applyToMatrix(matrix, false);
        if (stepsBack) {
            startRunAt(transient.GetStep() + 1);
            pressure->updateBoundaryFlows();
            networks.solveInitialState();
        }

        if (pressure)
            pressure->updateFixPressureFlows(!settings.restart);
        matrix.UpdateConvectionFluxes();
    }

    void startRunAt(int step)
    {
        transient.SetStep(step);
        transient.Init();
    }

    void initBoundaryFlows()
    {
        project.GetFlowRelaxation().apply(project, regions.allRegions);
        pressure->updateBoundaryFlows();
        if (settings.requireTotalPressure)
            initFanPressures();
        networks.log() << "Init: Update Flow Networks after setting region mass fluxes\n";
        networks.UpdateFlowNetworks(true);
        matrix.UpdateBoundaryFieldFluxes();
        // The runner has made this check before it starts the solver program. Boundary fields make up any imbalance.
        if (!Mpi::isStarted() && project.GetBoundaryFields().empty())
            project.GetMassBalanceCheck().run(regions, project.GetStore(), airSpaceOfCells());
    }

    /// The total pressure now holds the air that the boundaries bring.
    void initFanPressures()
    {
        matrix.UpdateTotalPressure();
        for (const FixFlow* flow : project.attributes().all<FixFlow>())
            if (FanControl* fan = flow->fanControl(); fan && flow->option == FixFlowOption::CurveControl)
                if (auto* curve = project.find<CurveControl>(flow->curveControlIndex))
                    fan->deltaP = curve->controlVariable.currentValue();
    }

    /// Each cell's cluster of solution regions; empty when there is only one.
    std::vector<int> airSpaceOfCells() const
    {
        const SolutionRegionCntrl& control = project.GetSolutionRegionCntrl();
        if (control.clusters.size() < 2)
            return {};
        std::vector<int> spaces(grid.cellCount(), -1);
        for (std::size_t cluster = 0; cluster < control.clusters.size(); ++cluster)
            for (const int number : control.clusters[cluster])
                for (const int cell : control.solutionRegions[number]->cells)
                    spaces[cell] = static_cast<int>(cluster);
        return spaces;
    }

    /// Lets the environment of a fixed flow show the value that a curve or a control makes of its setting.
    void publishScheduledSupplyValues()
    {
        for (const Variable* variable : variables.variables)
            for (const BndrySource& source : variable->boundarySources) {
                if (source.kind != RegionAttributeType::FixFlow || !source.region->asFace())
                    continue;
                if (auto* environment = source.region->attribute<Environment>();
                    environment && (source.curve || source.control))
                    environment->setValue(variable->name, source.currentValue());
            }
    }

    // ---- The linear solvers

    void initLinearSolvers()
    {
        if (Mpi::isParallel())
            matrix.SetParallelBuffersInSystem();
        if (Mpi::isParallel() && project.GathersEquations())
            matrix.WriteMainRecordFiles();
        if (!variables.anyVariableUsesAMG())
            return;

        int levelLimit = -1;
        for (const Variable* variable : variables.variables)
            if (variable->usesMultigrid())
                levelLimit = std::max(levelLimit, variable->amgControl.maxLevels);
        if (!matrix.HasLinearSystem())
            initMultigrid(*findLinearSolver<AMGLinearSolver>(matrix.GetLinearSolvers()), levelLimit);
        else if (Mpi::isParallel())
            matrix.ReadAmgLevelsIntoSystem();
        else
            matrix.BuildAmgLevelsInSystem(levelLimit);
    }

    /// The emulator takes the temperature's equation from the matrix's own single-precision arrays. The
    /// mixed-precision solver assembles into a system of its own and solves every equation there, the temperature's
    /// too, so with it on the emulator stands aside: no parts, and no "esolfield" of its own.
    void initEmulator()
    {
        const EmulatorSettings& emulator = project.features().emulator;
        if (!emulator.on || !temperature)
            return;
        if (!project.HasMultiLevelGrid())
            throw std::runtime_error("The parallel solver emulator needs a multi-level grid!\n");
        if (matrix.HasLinearSystem())
            return;
        temperature->linearSolver = &matrix.AddLinearSolver(std::make_unique<ParallelSolverEmulator>(
            static_cast<MultiLevelSolutionMatrix&>(matrix), *temperature, emulator));
    }

    void initMultigrid(AMGLinearSolver& solver, int levelLimit)
    {
        solver.attachSettings(temperature && temperature->usesMultigrid() ? &temperature->amgControl : nullptr);
        if (!Mpi::isParallel() || !matrix.ReadAmgData(solver))
            matrix.BuildLevelMatrixData(solver, levelLimit);
    }

    Project& project;
    // Refused before any step, the reading of stored fields and start states among them: a project without its grid
    // or matrix has nowhere to put what they read, and must be left as it was, with nothing taken from its store.
    SolutionMatrix& matrix = requireMatrix(project);
    ComputationalGrid& grid = matrix.GetGrid();
    const ProjectSettings& settings = project.settings();
    RunState& state = project.runState();
    TransientCntrl& transient = project.GetTransientCntrl();
    RegionCntrl& regions = project.GetRegionCntrl();
    VariableCntrl& variables = project.GetVariableCntrl();
    FlowNetworkCoupling& networks = project.flowNetworks();
    Temperature* const temperature = variables.temperature();
    Pressure* const pressure = variables.pressure();
    HeatRadiation& heatRadiation = project.GetRadiation().heat;
    Turbulence* const turbulence = project.GetTurbulenceModel();
};

} // namespace

void Project::Init()
{
    if (initState_ == InitState::Closed)
        return;
    if (runState_.mode == Mode::Monitoring)
        InitForMonitoring();
    runState_.cancelled = false;
    const ProfilerTimer timer;

    CheckAttributeConsistency();
    if (grid_)
        grid_->attachCoarseningControl({static_cast<CoarseningControl::Agglomeration>(settings_.agglomerationType),
                                        settings_.ignoreTopAmgCoarseLevel});
    if (IsViewOnly())
        return InitViewOnly();

    const Profiling::ProfileScope scope("Init");
    Initialiser(*this).prepareForSolving();
    if (runState_.cancelled)
        return;
    initState_ = InitState::Initialised;
    profiler_.phaseSeconds(ProfilerPhase::Initialising) = timer.elapsedSeconds();
}

void Project::ReInit()
{
    initState_ = InitState::Uninitialised;
    Init();
}

void Project::InitViewOnly()
{
    Initialiser initialiser(*this);
    if (initState_ == InitState::Uninitialised) {
        const Profiling::ProfileScope scope("InitViewOnly");
        initialiser.prepareForViewing();
        initState_ = InitState::Initialised;
    }
    initialiser.refreshView();
}

void Project::InitForMonitoring()
{
    if (initState_ != InitState::Uninitialised)
        return;
    regions_->rebuildRegionLists();
    initState_ = InitState::Closed;
}

void Project::SetInletTurbulenceValues()
{
    if (const InletTurbulence* inlet = turbulence_ ? turbulence_->inletTurbulence() : nullptr; inlet && inlet->on)
        setInletTurbulenceValues(regions_->allRegions, *inlet, turbulence_->viscosityConstant());
}

} // namespace Ventrix
