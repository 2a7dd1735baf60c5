// Cuts an initialised model into one store for each rank. ProjectAssemble.cpp is the way back.
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Analysis/Analyses.h"
#include "Ventrix/Attributes/CarriedStates.h"
#include "Ventrix/Decomposition/DataDecomposition.h"
#include "Ventrix/Decomposition/DomainFields.h"
#include "Ventrix/Decomposition/DomainRegions.h"
#include "Ventrix/Decomposition/ParallelSolverEmulator.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/JouleHeating/JouleHeating.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Radiation/Radiation.h"
#include "Ventrix/RegionSolvers/FlowRegionSolvers.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <utility>

namespace Ventrix {
namespace {

/// The files that every rank gets as they are, where the model has them: data of the whole model, and the histories
/// that a continued run appends to.
constexpr const char* sharedFiles[] = {"convergence",
                                       "monitor",
                                       "monitordata",
                                       "minmax",
                                       "results",
                                       "flownetwork",
                                       "flownetworkmonitor",
                                       "flownetworkconvergence",
                                       "1d3dlog",
                                       "flowpotentialconvergence",
                                       "radiosityconvergence",
                                       "jouleheatingconvergence",
                                       "solverexchange",
                                       "solverexchangelog",
                                       "objectmeshsurfaces"};

/// Runs a function at the end of a scope, however that ends.
template <class Undo>
class AtScopeEnd {
public:
    explicit AtScopeEnd(Undo undo) : undo_(std::move(undo)) {}
    ~AtScopeEnd() { undo_(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    Undo undo_;
};

/// Writes the model's files, but for those of the grid, into one domain's store.
class DomainWriter {
public:
    DomainWriter(Project& owner, const Domain& target) : project(owner), domain(target) {}

    void write()
    {
        writeSettings();
        copySharedFiles();
        project.GetMovingGeometryCntrl()->copyGeometryFiles(store);
        writeFields();
        writeFaceFields();
        if (project.features().emulator.on && !project.settings().useMixedPrecisionSolver)
            writeEmulatedSolution();
        writeAttributes();
        writeRegions();
        if (const HybridCellCntrl* hybrid = project.GetHybridCellCntrl())
            writeHybridCells(*hybrid);
        writeBoundaryFields();
        writeSolutionRegions();
        if (const FlowRegionSolvers* solvers = project.GetRegionSolvers())
            solvers->writeProcessElementFiles(store, numbering.cells, numbering.faces, domain.haloCells);
        if (JouleHeating* jouleHeating = project.GetJouleHeating())
            jouleHeating->writeDomainBoundaries(store, numbering.cells, domain.haloCells);
        if (project.GetRadiation().solar.isActive())
            writeSolarBoundaryData();
        if (project.settings().allowStagnantCells)
            writeStagnantCells();
        if (domain.rank == 0 && (project.HasDirectSolverVariables() || project.GathersEquations()) &&
            project.HasMultiLevelGrid())
            writeWholeGraph();
    }

private:
    /// The fields that the run starts from become the domain's steady ones, whichever step they came from.
    void writeSettings()
    {
        std::optional<int>& startStep = project.settings().startFromTimeStep;
        const AtScopeEnd restore([&startStep, step = std::exchange(startStep, {})] { startStep = step; });
        project.WriteProject(store.getProjectFileName());
        variables.writeAttributesFile(store.getVariablesFileName(), binary);
    }

    void copySharedFiles()
    {
        for (const char* suffix : sharedFiles)
            project.GetStore().copyFileTo(store, suffix);
        if (project.GetRestartStatus())
            return;
        // The objects go on from their state at that step.
        const int step = project.isTransient() ? project.GetTransientCntrl().GetLastFlowFieldOutputStep() : steadyStep;
        for (const char* suffix : {"results", carriedStatesSuffix})
            project.GetStore().copyFileTo(store, suffix, step);
    }

    void writeFields()
    {
        for (VariableStore* fields : project.GetVariableStores())
            writeDomainFields(domain, fields->mainAndAuxiliaryVariables(), [&] {
                fields->writeFields(store, steadyStep);
                fields->writeAuxiliaryFields(store, steadyStep);
                fields->writeErrorFields(store);
            });
        auto& [u, v, w] = variables.cellVelocity;
        writeDomainFields(domain, std::array{&u, &v, &w}, [&] { project.WriteCellVelocities(store); });
    }

    void writeFaceFields()
    {
        if (const auto* matrix = dynamic_cast<const MultiLevelSolutionMatrix*>(project.GetSolutionMatrix());
            matrix && project.HasVelocityComponents())
            project.WriteFloatField(domain.cutFaceValues(matrix->GetFaceVelocities()), store.getFaceFieldsFileName());
    }

    void writeEmulatedSolution()
    {
        EmulatedSolution whole{project.features().emulator.doublePrecision};
        whole.read(project.GetStore().getESolFieldFileName());
        if (std::ssize(whole.values) == project.GetComputationalGridPtr()->cellCount())
            EmulatedSolution{whole.isDouble, domain.cutCellValues(whole.values)}.write(store.getESolFieldFileName());
    }

    void writeAttributes()
    {
        project.SaveAttributeStates(numbering.renumbering());
        const AtScopeEnd restore([&] { project.RestoreAttributeStates(); });
        project.WriteAttributes(store.getAttributesFileName());
    }

    /// The domain's regions stand in for the project's, so that its writers decide which files there are.
    void writeRegions()
    {
        std::unique_ptr<RegionCntrl> own = cutRegions(project.GetRegionCntrl(), domain, numbering);
        project.SwapRegionCntrl(own);
        const AtScopeEnd restore([&] { project.SwapRegionCntrl(own); });

        project.WriteRegions(store);
        project.WriteCompositeMaterialRegionFields(store.getCompositeMatRegFieldsFileName());
        project.WriteMaterialNormalRegionFields(store.getMaterialNormalFieldsFileName());
        project.WriteRegionEnvironmentFields(store.getRegEnvFileName());
        if (project.settings().adjustSolidObjectSurfaceArea)
            project.GetRegionCntrl().writeAreaFractions(store.getRegAreaFractionFileName());
        if (project.GetHybridCellCntrl() && project.features().hybridCells.adjustFlowBoundaries)
            project.GetRegionCntrl().writeOpenAreaFractions(store.getFileName("regopenareafrac"));
        writeRegionResults();
    }

    void writeHybridCells(const HybridCellCntrl& whole)
    {
        HybridCellCntrl own(project, whole.settings);
        own.copyForDomain(whole, numbering.renumbering());
        own.writeHybridCellsFile(store.getHybridCellsFileName());
        if (project.HasMultiLevelGrid())
            own.writeSplitFaces(store.getFileName("hybridfaces"), *domain.grid);
    }

    void writeRegionResults()
    {
        project.WriteRegionTemperatureFields(store.getRegTemperatureFileName());
        if (project.settings().monitorThermalData && variables.temperature()) {
            project.WriteRegionHeatFluxFields(store.getRegHeatFluxFileName());
            project.WriteRegionBndrySrcFields(store.getRegBndrySrcFileName());
        }
        if (project.relaxesAnisotropicCorrection())
            project.WriteRegionAnisotropicCorrectionFields(store.getRegAnisotropicCorrectionFileName());
    }

    void writeBoundaryFields()
    {
        std::vector<BoundaryFields>& objects = project.GetBoundaryFields();
        const AtScopeEnd restore([&objects, whole = objects]() mutable { objects = std::move(whole); });
        for (BoundaryFields& object : objects)
            object.Reset(numbering.cells);
        project.WriteBoundaryFieldObjectsToStore(store);
    }

    void writeSolutionRegions()
    {
        SolutionRegionCntrl own;
        own.assign(project.GetSolutionRegionCntrl());
        own.Reset(numbering.cells);
        if (binary)
            own.writeSolutionRegions(store.getSolutionRegionsFileName());
        else
            own.writeSolutionRegionsText(store.getSolutionRegionsFileName());
        own.writeFixValueCells(store.getFixValueFileName());
    }

    void writeSolarBoundaryData()
    {
        BoundaryDissipation own;
        for (const auto& [face, power] : project.GetRadiation().solar.boundaryDissipationTable())
            if (numbering.faces[face] >= 0)
                own[numbering.faces[face]] = power;
        writeBoundaryDissipationFile(store.getSolarBoundaryDataFileName(), own);
    }

    void writeStagnantCells()
    {
        StagnantCellCntrl own;
        for (const int cell : project.GetAnalyses().stagnant.cells)
            if (numbering.cells[cell] >= 0)
                own.cells.push_back(numbering.cells[cell]);
        own.writeStagnantCells(store.getFileName("stagnantcells"));
    }

    /// The first rank solves the whole system of a variable that has a direct solver.
    void writeWholeGraph()
    {
        FileSystem::OutputFile file(store.getFileName("glgraph"));
        static_cast<const MultiLevelGrid&>(*project.GetComputationalGridPtr()).graph().writeFaces(file);
        file.commit();
    }

    Project& project;
    const Domain& domain;
    const ProjectData::ProjectStore& store = domain.store;
    const DomainNumbering numbering{domain, *project.GetComputationalGridPtr()};
    VariableCntrl& variables = project.GetVariableCntrl();
    const bool binary = project.settings().binaryOutput;
};

void makeEmptyDirectory(const std::string& directory)
{
    if (FileSystem::Directory::exists(directory) && !FileSystem::Directory::remove(directory, true))
        throw std::runtime_error("Failed to remove old distributed data!\n");
    if (!FileSystem::Directory::create(directory))
        throw std::runtime_error("Failed to create directory for distributed data!\n");
}

} // namespace

void Project::CreateDistributedData(int domainCount)
{
    if (initState_ != InitState::Initialised || IsViewOnly() || !grid_)
        throw std::runtime_error("The project has not been initialised for solving!");
    makeEmptyDirectory(store_.getDistributedDirectoryName());
    const auto decomposition = DataDecomposition::create(*this, features_->decomposition);
    decomposition->partition(domainCount);
    for (int rank = 0; rank < domainCount; ++rank)
        if (const ProjectStore target = store_.domainStore(rank); !target.create())
            throw std::runtime_error("Failed to create distributed data set " + target.getName() + "!\n");
    if (regionSolvers_)
        regionSolvers_->partitionRegions(domainCount);
    for (int rank = 0; rank < domainCount; ++rank) {
        const Domain domain = decomposition->cutDomain(rank);
        DomainWriter(*this, domain).write();
    }
    if (jouleHeating_)
        jouleHeating_->writeDistributedData(domainCount);
    WriteProject(store_.getProjectFileName());
}

int Project::GetNumberOfDomains() const
{
    return features_->decomposition.domains;
}

bool Project::HasDistributedData(const ProjectStore& store)
{
    return FileSystem::Directory::exists(store.getDistributedDirectoryName());
}

void Project::DeleteDistributedData() const
{
    if (settings_.deleteDistributedData)
        FileSystem::Directory::remove(store_.getDistributedDirectoryName(), true);
}

void Project::DeleteTemporaryFiles() const
{
    if (settings_.deleteTemporarySolverFiles)
        for (const std::string& path :
             {store_.getPrtFieldFileName(), store_.getPrtGraphFileName(), store_.getGraphFileName()})
            FileSystem::File::remove(path);
}

} // namespace Ventrix
