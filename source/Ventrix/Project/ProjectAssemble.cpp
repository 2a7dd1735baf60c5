// Merges the stores of the ranks, so that the model's store is as if one process had solved it.
#include "Foundation/FileSystem/File.h"
#include "Ventrix/Decomposition/DataDecomposition.h"
#include "Ventrix/Decomposition/DomainFields.h"
#include "Ventrix/Decomposition/DomainRegions.h"
#include "Ventrix/Decomposition/ParallelSolverEmulator.h"
#include "Ventrix/JouleHeating/JouleHeating.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace Ventrix {
namespace {

using FileSystem::File::exists;

/// The results that are the same on all ranks, or that only the first one writes.
constexpr const char* firstRankFiles[] = {"convergence",
                                          "monitor",
                                          "monitordata",
                                          "results",
                                          "error",
                                          "1d3dlog",
                                          "solutionsummary",
                                          "profiling",
                                          "cnvhtc",
                                          "terminalxml",
                                          "flownetwork",
                                          "solverexchange",
                                          "solverexchangelog",
                                          "minmax",
                                          "influencezones",
                                          "timesteps",
                                          "transientdata",
                                          "flowpotentialconvergence",
                                          "jouleheatingconvergence",
                                          "flownetworkconvergence",
                                          "flownetworkmonitor",
                                          "radiosityconvergence"};
/// The same for a time step whose object results are saved.
constexpr const char* firstRankStepFiles[] = {"monitordata", "results", "cnvhtc", "terminalxml"};

/// A file with a value for each face of some regions. It is merged when the ranks have written it.
struct RegionFaceFile {
    const char* suffix;
    std::vector<float> FaceRegion::*values;
    bool (RegionCntrl::*read)(const std::string&);
    void (Project::*write)(const std::string&) const;
};

const RegionFaceFile regionFaceFiles[] = {
    {"regtemperature", &FaceRegion::faceTemperatures, &RegionCntrl::readRegionTemperatures,
     &Project::WriteRegionTemperatureFields},
    {"regbndrysrc", &FaceRegion::faceBoundarySources, &RegionCntrl::readRegionBoundarySources,
     &Project::WriteRegionBndrySrcFields},
    {"regheatflux", &FaceRegion::faceValues, &RegionCntrl::readRegionHeatFluxes, &Project::WriteRegionHeatFluxFields},
    {"regradheatflux", &FaceRegion::faceRadiationValues, &RegionCntrl::readRegionRadiationFluxes,
     &Project::WriteRegionRadHeatFluxFields},
};

class Assembler {
public:
    explicit Assembler(Project& owner) : project(owner)
    {
        const auto decomposition = DataDecomposition::create(project, project.features().decomposition);
        project.AllocateRegionAnisotropicCorrectionFields();
        for (int rank = 0; rank < project.GetNumberOfDomains(); ++rank) {
            const Domain& domain = domains.emplace_back(decomposition->readDomain(rank));
            domainRegions.push_back(cutRegions(regions, domain, DomainNumbering(domain, grid)));
        }
    }

    void assemble()
    {
        mergeLogsAndErrors();
        if (project.isTransient())
            mergeSavedSteps();
        mergeStep(steadyStep);
        mergeAnisotropicCorrection();
        if (JouleHeating* jouleHeating = project.GetJouleHeating())
            jouleHeating->readDistributedSolutions(project.GetNumberOfDomains());
        if (project.features().emulator.on)
            mergeEmulatedSolution();
        FileSystem::File::remove(store.getFileName("influencezones")); // a cancelled run has none to replace them
        for (const char* suffix : firstRankFiles)
            if (std::string_view(suffix) != "convergence")
                firstStore.copyFileTo(store, suffix);
        // After the fields, because it says how far the results in the store go.
        firstStore.copyFileTo(store, "project");
        // Last: a run that finds the ranks' history longer or newer than the store's assembles their stores again
        // (`CFDTask::recoverDistributedData`), so the store's takes theirs only once all of theirs are its own. Were
        // it copied first, a kill before the count left the ranks' fields under the store's older count, and the
        // next run took the store as whole.
        firstStore.copyFileTo(store, "convergence");
    }

private:
    /// The ranks get a model whose boundaries fit already, so only the whole model knows what it has lost by that.
    void mergeLogsAndErrors()
    {
        FileSystem::File::remove(store.getErrorFileName());
        project.MergeDistributedLogs(project.GetNumberOfDomains());
        project.MergeDistributedProjectErrors(project.GetNumberOfDomains());
        const std::vector<ProjectError> own = project.GetProjectErrors();
        project.ReadProjectErrors();
        for (const ProjectError& error : own)
            if (error.severity == ProjectError::Severity::Warning &&
                std::ranges::count(project.GetProjectErrors(), error) == 0)
                project.AddProjectError(error);
        project.WriteProjectErrors();
    }

    // ---- Time steps

    void mergeSavedSteps()
    {
        TransientCntrl reached;
        readTransientControlFile(reached, firstStore.getProjectFileName());
        for (const auto& saved : reached.GetObjectResultsOutputTimes())
            if (isNew("monitordata", saved.step, objectResultFilesOf(saved.step)))
                for (const char* suffix : firstRankStepFiles)
                    firstStore.copyFileTo(store, suffix, saved.step);
        for (const auto& saved : reached.GetFlowFieldOutputTimes())
            if (saved.step < reached.GetStep() && isNew("fields", saved.step, fieldFilesOf(saved.step)))
                mergeStep(saved.step);
        firstStore.copyFlowNetworkStepFilesTo(store);
    }

    /// A step that the store holds already is not merged again. The ranks of a continued run take their start for step
    /// 0, which the store has from the first run; any other step that both hold, the store has from a merge of these
    /// same domains. A run that goes on from an earlier step has the store's later steps removed first, and one that
    /// starts afresh all of them. So a later step that the store holds only in part (a run killed between the renames
    /// of its files) is merged again whole: taken as merged by its first file, it lost the others for good, as the
    /// ranks' stores go once merged.
    bool isNew(const char* suffix, int step, const std::vector<std::pair<std::string, std::string>>& files) const
    {
        if (exists(firstStore.getIndexedFileName(step, suffix)) && !exists(store.getIndexedFileName(step, suffix)))
            return true;
        return step != 0 && std::ranges::any_of(files, [](const auto& file) {
                   return !file.first.empty() && exists(file.first) && !exists(file.second);
               });
    }

    /// The files of a step in the first rank's store and in the store, as pairs.
    std::vector<std::pair<std::string, std::string>> objectResultFilesOf(int step) const
    {
        std::vector<std::pair<std::string, std::string>> files;
        for (const char* suffix : firstRankStepFiles)
            files.emplace_back(firstStore.getIndexedFileName(step, suffix), store.getIndexedFileName(step, suffix));
        return files;
    }

    std::vector<std::pair<std::string, std::string>> fieldFilesOf(int step) const
    {
        std::vector<std::pair<std::string, std::string>> files = {
            {firstStore.getIndexedFileName(step, "facefields"), store.getIndexedFileName(step, "facefields")}};
        for (const RegionFaceFile& file : regionFaceFiles)
            files.emplace_back(firstStore.getIndexedFileName(step, file.suffix),
                               store.getIndexedFileName(step, file.suffix));
        for (const VariableStore* fields : project.GetVariableStores())
            if (fields->storesStepFields() && fields->fieldFile.perStep)
                files.emplace_back(fields->fieldFile.path(firstStore, step), fields->fieldFile.path(store, step));
        return files;
    }

    void mergeStep(int step)
    {
        mergeFaceFields(step);
        for (VariableStore* fields : project.GetVariableStores())
            if (step == steadyStep || fields->storesStepFields())
                mergeFields(*fields, step);
        if (step == steadyStep && project.settings().useSSMethod)
            mergeCellVelocities();
        for (const RegionFaceFile& file : regionFaceFiles)
            mergeRegionFaces(file, step);
    }

    // ---- Fields

    void mergeFields(VariableStore& fields, int step)
    {
        const bool isSteady = step == steadyStep;
        fields.currentStep = steadyStep; // no saved step may stand in for the steady files
        std::string unreadErrorFields;
        mergeDomainFields(domains, fields.mainAndAuxiliaryVariables(), grid.cellCount(), [&](const Domain& domain) {
            try {
                if (isSteady || fields.stepFileExists(domain.store, step))
                    fields.readAllFields(domain.store, step);
            } catch (const std::runtime_error& error) {
                domain.failToFit(error.what());
            }
            if (!isSteady && fields.stepFileExists(domain.store, step) && fields.lastReadStep != step)
                domain.failToFit();
            fields.readAuxiliaryFields(domain.store, step);
            if (isSteady) {
                // A rank that failed to replace them has left its fields beside the error fields of the run before.
                if (const std::string path = fields.errorFieldFile.path(domain.store, steadyStep);
                    Project::HasLeftStaleErrorFields(domain.store, path))
                    fields.passOverErrorFields("The error fields of an earlier run are left in " + path + ".\n");
                else
                    fields.readErrorFields(domain.store);
                if (!fields.readErrors.empty())
                    unreadErrorFields += domain.store.getName() + ": " + fields.readErrors;
            }
        });
        fields.writeFields(store, step);
        fields.writeAuxiliaryFields(store, step);
        if (!isSteady)
            return;
        fields.writeErrorFields(store);
        if (!unreadErrorFields.empty()) {
            project.AddProjectError({.message = "The error fields of the distributed data set could not all be read, "
                                                "so the model keeps only those that every domain has.\n" +
                                                unreadErrorFields,
                                     .severity = ProjectError::Severity::Warning});
            project.WriteProjectErrors();
        }
    }

    void mergeFaceFields(int step)
    {
        if (!project.HasMultiLevelGrid() || !project.HasVelocityComponents())
            return;
        std::vector<float> velocities(grid.faceCount());
        for (const Domain& domain : domains) {
            std::vector<float> own;
            project.ReadFloatField(own, domain.store.getIndexedFileName(step, "facefields"));
            domain.mergeFaceValues(own, velocities);
        }
        project.WriteFloatField(velocities, store.getIndexedFileName(step, "facefields"));
    }

    void mergeCellVelocities()
    {
        if (!exists(firstStore.getFileName("cellvelocities")))
            return;
        VariableCntrl& variables = project.GetVariableCntrl();
        auto& [u, v, w] = variables.cellVelocity;
        mergeDomainFields(domains, std::array{&u, &v, &w}, grid.cellCount(), [&](const Domain& domain) {
            variables.readCellVelocities(domain.store.getFileName("cellvelocities"));
        });
        project.WriteCellVelocities(store);
    }

    void mergeEmulatedSolution()
    {
        EmulatedSolution whole{project.features().emulator.doublePrecision, std::vector<double>(grid.cellCount())};
        for (const Domain& domain : domains) {
            EmulatedSolution own{whole.isDouble};
            own.read(domain.store.getESolFieldFileName());
            if (own.values.empty())
                return;
            domain.mergeCellValues(own.values, whole.values);
        }
        whole.write(store.getESolFieldFileName());
    }

    // ---- Data of regions

    void mergeRegionFaces(const RegionFaceFile& file, int step)
    {
        if (!exists(firstStore.getIndexedFileName(step, file.suffix)))
            return;
        zeroFaceValues(regions, file.values);
        for (const Domain& domain : domains) {
            RegionCntrl& own = *domainRegions[domain.rank];
            zeroFaceValues(own, file.values);
            if (!(own.*file.read)(domain.store.getIndexedFileName(step, file.suffix)))
                domain.failToFit();
            mergeFaceValues(domain, own, regions, file.values);
        }
        (project.*file.write)(store.getIndexedFileName(step, file.suffix));
    }

    void mergeAnisotropicCorrection()
    {
        if (!project.relaxesAnisotropicCorrection())
            return;
        for (const Domain& domain : domains)
            if (RegionCntrl& own = *domainRegions[domain.rank];
                own.readAnisotropicCorrection(domain.store.getRegAnisotropicCorrectionFileName()))
                mergeAnisotropicCorrections(domain, own, regions);
        project.WriteRegionAnisotropicCorrectionFields();
    }

    Project& project;
    const ProjectData::ProjectStore& store = project.GetStore();
    const ProjectData::ProjectStore firstStore = store.domainStore(0);
    const ComputationalGrid& grid = *project.GetComputationalGridPtr();
    RegionCntrl& regions = project.GetRegionCntrl();
    std::vector<Domain> domains;
    std::vector<std::unique_ptr<RegionCntrl>> domainRegions; ///< by rank
};

} // namespace

void Project::AssembleDistributedData()
{
    if (!HasDistributedData())
        throw std::runtime_error("Distributed data do not exist! Failed to assemble distributed data!\n");
    if (grid_)
        Assembler(*this).assemble();
}

} // namespace Ventrix
