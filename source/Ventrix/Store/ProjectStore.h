#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ProjectData {

/// The directory that holds every data file of one model's solve, and the names of those files. Readers and writers
/// ask it for their paths and never compose one. Making a store throws std::runtime_error when the file system could
/// not hold its paths.
class ProjectStore {
public:
    /// The parts of a store, taken as they are. The solver's input file gives these.
    struct Location {
        std::string directory;
        std::string modelName; ///< the stem of the file names; when empty, it is found from the directory
        std::string topLevelDirectory;
        std::string versionFolder;
    };

    explicit ProjectStore(Location location);

    /// The store in `directory`, named after it, or after its parent when the project file there is.
    explicit ProjectStore(const std::string& directory);

    /// The store of a version of the model file at `modelPath`: "m/Room.room" and "v1" give "m/Room/v1". With a
    /// `modelName` the store takes that name, and the version folder is not added to the directory.
    ProjectStore(const std::string& modelPath, const std::string& versionFolder, const std::string& modelName = {});

    const std::string& getName() const { return name_; }
    const std::string& getStoreDirectoryName() const { return directory_; }
    const std::string& getTopLevelDirectoryName() const { return topLevelDirectory_; }
    const std::string& getVersionFolderName() const { return versionFolder_; }

    /// The store of one rank of a parallel solve.
    ProjectStore domainStore(int rank) const;
    /// The store that a rank's store belongs to; for any other store, a copy.
    ProjectStore parentStore() const;
    ProjectStore subStore(const std::string& folder) const;
    ProjectStore temporarySubStore() const { return subStore("Temporary"); }
    ProjectStore movingGeometryStore() const { return subStore("MovingGeometry"); }
    /// The folder of the objects' true surfaces.
    ProjectStore geometryStore() const { return subStore("CFDGeometry"); }
    /// The same store in another directory.
    ProjectStore inDirectory(std::string directory) const;

    /// False when the directory is already there.
    bool create() const;
    /// Clears the store of all but the user's textures, history and grid rules.
    bool remove() const;
    /// Copies the files into `target` under its name, without checkpoints and the ranks' stores. False when any failed.
    bool copyResults(const ProjectStore& target, bool stopOnFailure = false,
                     const std::function<bool(const std::string& path)>& isLeftOut = {}) const;

    /// Copies one file, if this store has it, to its place in `target`. Throws when that fails.
    void copyFileTo(const ProjectStore& target, std::string_view suffix, int step = -1) const;
    /// The same for the files of every flow network at every time step.
    void copyFlowNetworkStepFilesTo(const ProjectStore& target) const;

    /// The folder of the ranks' stores.
    std::string getDistributedDirectoryName() const { return directory_ + "/Distributed"; }
    /// {directory}/{name}.{suffix}
    std::string getFileName(std::string_view suffix) const;
    /// {directory}/{name}_{step}.{suffix}, for the files of one time step. A negative step is left out.
    std::string getIndexedFileName(int step, std::string_view suffix) const;
    /// {directory}/{name}_{a}_{b}.flownetwork. Both numbers are left out when either is negative.
    std::string getFlowNetworkFileName(int a = -1, int b = -1) const;
    /// Throws std::runtime_error for a negative index.
    std::string getGeometryFileName(int index) const;
    std::string getSimulationResultsFileName() const;

    // The model
    std::string getProjectFileName() const { return getFileName("project"); }
    /// The record of the store's last save (`FileSystem::SavedTogether`), whose files take their places together.
    static constexpr std::string_view lastSaveSuffix = "lastsave";
    std::string getLastSaveFileName() const { return getFileName(lastSaveSuffix); }
    /// Whether a solve has left its project file here.
    bool hasProjectFile() const;
    std::string getAttributesFileName() const { return getFileName("attributes"); }
    std::string getBoundariesFileName() const { return getFileName("boundaries"); }
    std::string getGridFileName() const { return getFileName("grid"); }
    std::string getRegionsFileName() const { return getFileName("regions"); }
    std::string getVariablesFileName() const { return getFileName("variables"); }
    std::string getHybridCellsFileName() const { return getFileName("hybridcells"); }
    std::string getObjectMeshSurfacesFileName() const { return getFileName("objectmeshsurfaces"); }
    std::string getSolutionRegionsFileName() const { return getFileName("solutionregions"); }
    std::string getFixValueFileName() const { return getFileName("fixvalue"); }
    std::string getGeometryOutlineFileName() const { return getFileName("geometryOutline.mobj"); }

    // Fields
    std::string getFieldsFileName(int step = -1) const { return getIndexedFileName(step, "fields"); }
    std::string getOtherFieldsFileName(int step = -1) const { return getIndexedFileName(step, "otherfields"); }
    std::string getErrorFieldsFileName() const { return getFileName("errorfields"); }
    std::string getFaceFieldsFileName() const { return getFileName("facefields"); }
    std::string getTurbFieldsFileName() const { return getFileName("turbfields"); }
    std::string getSolarFieldsFileName() const { return getFileName("solarfields"); }
    std::string getCompositeMatRegFieldsFileName() const { return getFileName("compositematregfields"); }
    std::string getMaterialNormalFieldsFileName() const { return getFileName("materialnormalfields"); }
    std::string getThermalComfortFileName() const { return getFileName("thermalcomfort"); }
    std::string getWallDistanceFileName() const { return getFileName("walldistance"); }
    std::string getESolFieldFileName() const { return getFileName("esolfield"); }

    // Data of regions
    std::string getRegTemperatureFileName(int step = -1) const { return getIndexedFileName(step, "regtemperature"); }
    std::string getRegHeatFluxFileName(int step = -1) const { return getIndexedFileName(step, "regheatflux"); }
    std::string getRegRadHeatFluxFileName(int step = -1) const { return getIndexedFileName(step, "regradheatflux"); }
    std::string getSolarBoundaryDataFileName() const { return getFileName("solarbndrydata"); }
    std::string getRegEnvFileName() const { return getFileName("regenv"); }
    std::string getRegAreaFractionFileName() const { return getFileName("regareafraction"); }
    std::string getRegBndrySrcFileName() const { return getFileName("regbndrysrc"); }
    std::string getRegAnisotropicCorrectionFileName() const { return getFileName("reganisotropiccorrection"); }

    // Material properties and fluxes
    std::string getHeatFluxFileName(int step = -1) const { return getIndexedFileName(step, "heatflux"); }
    std::string getTotalPressureFileName(int step = -1) const { return getIndexedFileName(step, "totalpressure"); }
    std::string getDensityFileName(int step = -1) const { return getIndexedFileName(step, "density"); }
    std::string getLaminarViscosityFileName(int step = -1) const
    {
        return getIndexedFileName(step, "laminarviscosity");
    }
    std::string getConductivityFileName(int step = -1) const { return getIndexedFileName(step, "conductivity"); }
    std::string getConductivityComponentsFileName(int step = -1) const
    {
        return getIndexedFileName(step, "conductivitycomponents");
    }
    std::string getSpecificHeatFileName(int step = -1) const { return getIndexedFileName(step, "specificheat"); }

    // Results, histories and logs
    std::string getResultsFileName(int step = -1) const { return getIndexedFileName(step, "results"); }
    std::string getMonitorFileName() const { return getFileName("monitor"); }
    std::string getMonitorDataFileName(int step = -1) const { return getIndexedFileName(step, "monitordata"); }
    std::string getErrorFileName() const { return getFileName("error"); }
    std::string getLogFileName() const { return getFileName("log"); }
    std::string getParallelLogFileName() const { return getFileName("parallellog"); }
    std::string getAmgLogFileName() const { return getFileName("amglog"); }
    std::string getJouleHeatingConvergenceFileName() const { return getFileName("jouleheatingconvergence"); }
    std::string getJouleHeatingBoundariesFileName() const { return getFileName("jouleheatingboundaries"); }
    std::string getFlowPotentialConvergenceFileName() const { return getFileName("flowpotentialconvergence"); }

    // Decomposition
    std::string getParallelSolverFileName() const { return getFileName("parallel"); }
    std::string getAmgDataFileName() const { return getFileName("amgdata"); }
    std::string getOcfiFileName() const { return getFileName("ocfi"); }
    std::string getGraphFileName() const { return getFileName("graph"); }
    std::string getPrtGraphFileName() const { return getFileName("prtgraph"); }
    std::string getPrtFieldFileName() const { return getFileName("prtfield"); }

    // Heat transfer output
    std::string getCnvHtcFileName(int step = -1) const { return getIndexedFileName(step, "cnvhtc"); }
    std::string getTerminalXmlFileName() const { return getFileName("terminalxml"); }

    // Flow network
    std::string getFlowNetworkConvergenceFileName() const { return getFileName("flownetworkconvergence"); }
    std::string getFlowNetworkMonitorFileName() const { return getFileName("flownetworkmonitor"); }
    std::string get1d3dLogFileName() const { return getFileName("1d3dlog"); }

    bool operator==(const ProjectStore&) const = default;

private:
    void findName();
    void checkPathLength() const;
    std::string copyDestination(const std::string& fileName, const ProjectStore& target) const;

    std::string name_;
    std::string directory_;
    std::string topLevelDirectory_;
    std::string versionFolder_;
};

/// The top-level directory of the store's parent, where its checkpoints are kept.
std::string parentTopLevelDirectoryName(const ProjectStore& store);

} // namespace ProjectData
