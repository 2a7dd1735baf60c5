#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/CarriedStates.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Exchange/SolverExchangeCntrl.h"
#include "Ventrix/FlowNetwork/FlowNetworkCoupling.h"
#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Project/RunReport.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectFileHeader.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <fmt/format.h>

#include <utility>

namespace Ventrix {

void Project::Read(const NameSet* names, float time, VariableReadType type)
{
    if (initState_ == InitState::Closed)
        return;
    profiler_.projectName = store_.getTopLevelDirectoryName();
    profiler_.version = store_.getVersionFolderName();
    profiler_.workerCount = Mpi::size();
    if (runState_.mode == Mode::Monitoring)
        return ReadForMonitoring();

    const ProfilerTimer timer = profiler_.startTimer();
    if (initState_ == InitState::Uninitialised)
        readModel();
    loadedStep_ = transient_.GetNearestFlowFieldOutputStep(time);
    readStepData(names, type);
    ReadMovingGeometry();
    timer.addToPhase(ProfilerPhase::Loading);
}

void Project::readModel()
{
    ReadProject();
    flowNetworks_->ReadFlowNetworks();
    readGeometryAndAttributes();
    linkFaceResistanceTurbulence();
    ReadBoundaryFieldObjects();
    if (std::exchange(readForPostProcessing_, false)) {
        grid_->computeGeometry();
        ReadObjectBasedResults();
        ReadMonitorData(store_.getMonitorDataFileName());
    }
    if (Mpi::size() > 1)
        ReadParallelData();

    PrepareRegions();
    regions_->initRegionTemperatures(0);
    ReadCompositeMaterialRegionFields();
    ReadMaterialNormalRegionFields();
    ReadRegionEnvironmentFields();
    installRegionTemperatureReader();
    prepareOtherFields();
    PrepareRadiationStores();
    PrepareExergyLossCalculator();
    PrepareJouleHeating();
    exchange_->readFile(store_.getFileName(SolverExchangeCntrl::fileSuffix));
    PrepareWallDistanceCalculator();
    setRestartStep(); // now that every store is there
}

/// A store that has the fields of the last saved step serves them in place of its steady ones.
void Project::setRestartStep()
{
    const int step = transient_.GetLastFlowFieldOutputStep();
    for (VariableStore* fields : variableStores_)
        fields->currentStep = fields->storesStepFields() && fields->stepFileExists(store_, step) ? step : steadyStep;
}

/// The hybrid cells are read with the grid, before the regions, by both readers of the model data. Their split faces
/// join the grid's faces and set the grid up again, which clears every flag of its cells and faces: done first, it
/// leaves nothing read later to be cleared, and no region names a face that the grid does not have yet. The build of
/// the hybrid cells starts from `ReadBoundaryData`, and needs the records that the generator has cut.
void Project::readGeometryAndAttributes()
{
    ReadVariableAttributes();
    ReadComputationalGrid();
    ReadHybridCells();
    ReadModelRegions();
    ReadAttributes();
    ReadBoundaries();
}

void Project::linkFaceResistanceTurbulence()
{
    for (FaceResistance* resistance : attributes_.all<FaceResistance>())
        if (!resistance->isNeutral())
            resistance->turbulenceGeneration = turbulence_ && turbulence_->faceResistanceTurbulence();
}

void Project::PrepareRegions()
{
    if (!grid_)
        throw std::runtime_error("Please attach computational grid!\n");
    regions_->numberRegions();
    regions_->rebuildRegionLists();
    regions_->setGrid(*grid_);
    hybridCells_->attachRegions();
}

void Project::installRegionTemperatureReader()
{
    regionTemperatures_ = {}; // the regions are new, and hold no step
    if (variables_->temperature() && (settings_.monitorThermalData || !regions_->heatedThinSolidRegions.empty()))
        regionTemperatures_.readFunction = [this](const std::string& path) {
            return ReadRegionTemperatureFields(path);
        };
}

/// On a multi-level grid a velocity component has a second value in each cell, with a file of its own.
void Project::prepareOtherFields()
{
    if (!HasMultiLevelGrid() || !HasVelocityComponents())
        return;
    const bool stored = variables_->storeMomentumFields;
    variables_->setKeepsOtherFields(stored);
    if (!stored)
        return variables_->setStoreMomentumFields(false); // the variables have been read since it was set
    for (VelocityComponent* component : variables_->velocity)
        if (component && std::ssize(component->otherValues) != grid_->cellCount())
            component->resizeOtherValues(grid_->cellCount());
}

void Project::readStepData(const NameSet* names, VariableReadType type)
{
    const int step = loadedStep_;
    if (type != VariableReadType::Errors)
        for (VariableStore* fields : variableStores_)
            readFields(*fields, step, names);
    if (type != VariableReadType::Fields)
        for (VariableStore* fields : variableStores_)
            fields->readErrorFields(store_, names);
    regionTemperatures_.requestStep(store_, step, names);
    if (names && names->contains(variables_->surfaceHeatFlux.name))
        ReadRegionHeatFluxFields(store_.getRegHeatFluxFileName(step));
    else if (names && names->contains("Radiation Surface Heat Flux"))
        ReadRegionRadHeatFluxFields(store_.getRegRadHeatFluxFileName(step));
}

void Project::readFields(VariableStore& fields, int step, const NameSet* names)
{
    fields.readAllFields(store_, step, names);
    fields.readAuxiliaryFields(store_, step, names);
    if (!grid_)
        return;
    // The fields of another grid would be indexed out of their range, and so would an empty one of the fields that a
    // model cannot be read without. Only a velocity component is written empty, when momentum fields are not stored.
    for (const Variable* variable : fields.variables) {
        const bool isRequired = fields.rethrowsReadErrors() && isListed(names, variable->name) &&
                                variable->storeField && !variable->isMomentumField();
        if ((variable->hasField() || isRequired) && variable->fieldSize() != grid_->cellCount())
            throw std::runtime_error(fmt::format("Error reading field {}!\nIt has {} values, and the grid {} cells.\n",
                                                 variable->name, variable->fieldSize(), grid_->cellCount()));
    }
}

void Project::ReadForMonitoring()
{
    if (initState_ == InitState::Closed)
        return;
    if (FileSystem::Kvifstream history(store_.getFileName("convergence")); history)
        profiler_.phases = readCPUStatistics(history).phases;
    ReadProject();
    setRestartStep();
    flowNetworks_->ReadFlowNetworks();
    ReadVariableAttributes();
    ReadModelRegions();
    ReadAttributes();
    ReadBoundaries();
}

void Project::ReadBoundaryData()
{
    readGeometryAndAttributes();
    PrepareRegions();
}

/// Read as `ReadBoundaryData` reads, region lists rebuilt: the two lists below walk every region and need none of them,
/// and one way of reading the model data serves all its callers.
std::vector<SurfaceEmissivity> Project::ReadListOfBlockedFaceRegions()
{
    ReadBoundaryData();
    return GetListOfBlockedFaceRegions();
}

std::vector<SurfaceEmissivity> Project::GetListOfBlockedFaceRegions() const
{
    return regions_->blockedFaceRegionList();
}

std::vector<Region*> Project::ReadListOfJouleHeatingRegions()
{
    ReadBoundaryData();
    return GetListOfJouleHeatingRegions();
}

std::vector<Region*> Project::GetListOfJouleHeatingRegions() const
{
    return regions_->jouleHeatingRegionList();
}

void Project::ReadComputationalGrid(const ProjectStore& store)
{
    FileSystem::KvifstreamBinary file(store.getGridFileName());
    if (!file)
        throw std::runtime_error("Failed to open grid file!\n");
    if (const std::optional<int> version = MultiLevelGrid::readFileVersion(file)) {
        auto grid = std::make_unique<MultiLevelGrid>();
        grid->read(file, *version);
        grid->connect(store.getFileName("connectivity"), IsViewOnly());
        SetComputationalGrid(std::move(grid));
    } else if (CustomStreams::readLine(file) == StructuredGrid::typeLine) {
        auto grid = std::make_unique<StructuredGrid>();
        grid->usesExcludedFaces = settings_.useCellMomentumConvection;
        grid->read(file, 0);
        SetComputationalGrid(std::move(grid));
    } else {
        throw std::runtime_error("Error: Unknown grid type!\n");
    }
    grid_->setUp(IsViewOnly());
    InitSolutionMatrix();
}

bool Project::IsRegionsFileBinary() const
{
    FileSystem::KvifstreamBinary file(store_.getRegionsFileName());
    if (ProjectFileHeader::readVersion(file, "Regions", HeaderForm::Binary) > 0)
        return true;
    // From before there were headers: the class of the top region, after its length.
    constexpr std::string_view topClass = "CompositeRegion";
    std::int32_t length = 0;
    std::string word(topClass.size(), ' ');
    return CustomStreams::readBinary(file, length) && length == std::ssize(topClass) &&
           CustomStreams::readBinaryArray(file, word) && word == topClass;
}

bool Project::IsSolutionRegionsFileBinary() const
{
    FileSystem::Kvifstream file(store_.getSolutionRegionsFileName());
    return !CustomStreams::readLine(file).starts_with("nRegions ");
}

void Project::ReadModelRegions()
{
    movingGeometry_->objects.clear();
    if (IsRegionsFileBinary())
        regions_->readRegionsBinary(store_.getRegionsFileName());
    else
        regions_->readRegionsText(store_.getRegionsFileName());
}

void Project::ReadVariableAttributes()
{
    variables_->readAttributesFile(store_.getVariablesFileName());
    if (settings_.useMixedPrecisionSolver)
        variables_->useTypedFieldsForMixedPrecision();
}

void Project::ReadObjectBasedResults()
{
    const int step = transient_.IsTransient() ? transient_.GetLastFlowFieldOutputStep() : steadyStep;
    if (step < 0 && transient_.IsTransient())
        return;
    ReadObjectResults(store_.getResultsFileName(step));
    readConvectiveHtc(step);
}

void Project::ReadStartStates()
{
    const int step = transient_.IsTransient() ? transient_.GetLastFlowFieldOutputStep() : steadyStep;
    if (!settings_.continueFromOldSolutionData || !FileSystem::File::exists(store_.getResultsFileName(step)))
        return readCarriedStates(store_.getIndexedFileName(step, carriedStatesSuffix), attributes_);
    ReadObjectBasedResults();
    attributes_.forEach([](RegionAttribute& attribute) {
        if (attribute.hasState())
            attribute.commitStep();
    });
}

void Project::ReadParallelData()
{
    if (!grid_)
        throw std::runtime_error("Please attach computational grid!\n");
    parallel_->domainType = HasMultiLevelGrid() ? DomainType::Unstructured : DomainType::Structured;
    parallel_->read(store_.getParallelSolverFileName());
    if (const auto* box = dynamic_cast<const StructuredGrid*>(grid_))
        parallel_->applyGridStrides({box->cellStride(0), box->cellStride(1), box->cellStride(2)});
    runState_.partitioningName = features_->decomposition.description();
    parallel_->checkIndices(grid_->cellCount(), grid_->faceCount());
    parallel_->forEachHaloCell([&](int cell) { grid_->haloCells().set(cell, true); });
}

} // namespace Ventrix
