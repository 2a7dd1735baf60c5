#pragma once

#include "Ventrix/JouleHeating/Conductor.h"
#include "Ventrix/JouleHeating/JouleHeatingSettings.h"
#include "Ventrix/RegionSolvers/RegionSolverCntrl.h"
#include "Ventrix/RegionSolvers/ResidualHistory.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/Variable.h"
#include "Ventrix/Variables/VariableStore.h"

class BitSet;

namespace Ventrix {

class FaceRegion;
class RegionCntrl;
class VolumeRegion;

/// The electric potential of the conducting solids, their currents, and the heat that these release. The totals go
/// into the monitors of the terminals, the contacts and the solids. Whatever solves or sums is collective.
class JouleHeating final : public VariableStore {
public:
    Variable current{"Electric Current"};     ///< A/m², the magnitude
    Variable potential{"Electric Potential"}; ///< V
    Variable heat{"Joule Heat"};              ///< W/m³
    IterationListener listener;

    /// The model has its grid and its regions. The settings must outlive this.
    JouleHeating(ModelContext& model, const JouleHeatingSettings& settings, const GPUSolverSettings& gpu);
    ~JouleHeating() override;

    /// Whether the stored solution matters, so that a damaged field file is an error.
    bool canContinue() const { return settings_.enabled && settings_.allowSolutionToContinue; }
    bool rethrowsReadErrors() const override { return canContinue(); }
    bool storesStepFields() const override;
    /// Fields that have not been solved yet stay zero.
    void readAllFields(const ProjectStore& store, int step, const NameSet* names = nullptr) override;

    // ---- The run (JouleHeating.cpp)

    /// Prepares the model and, unless that is left to the start of the run, solves it. One process finds the
    /// conductors, and starts from the potentials of a boundaries file that fits them; several read that file.
    void solve();
    /// Whether the first potential is left to `solveBeforeRun`.
    bool solvesBeforeRun() const;
    void solveBeforeRun();
    /// Solves again, for the present temperatures and terminals.
    void updateConductivity();
    /// These two do so when the model needs it.
    void startTimeStep();
    void afterTemperatureSolve();

    // ---- Heat and results (JouleHeatingResults.cpp)

    /// To the temperature equation that is being assembled. It also gives the contacts their temperatures.
    void addHeatSources();
    void updateDerivedFields();
    /// The sides of the thin solids whose contacts release heat. Their `faceValues` are the flows from the middle of
    /// the contact, counted towards each face's low cell.
    std::vector<FaceRegion*> contactSides() const;

    // ---- Files and domains (JouleHeatingFiles.cpp)

    /// The boundaries file and the region solvers, from which a later solve starts.
    void writePotentials();
    void writeDistributedData(int domains);
    /// `cellMap` gives the rank's number of each cell of the model, or -1.
    void writeDomainBoundaries(const ProjectStore& domain, std::span<const int> cellMap, const BitSet& haloCells);
    /// Gives the model's boundaries file the potentials that the ranks have reached.
    void readDistributedSolutions(int domains);

private:
    using Regions = std::vector<std::unique_ptr<SolutionRegion>>;

    /// A volume whose current density is given.
    struct CurrentDensityRegion {
        VolumeRegion& volume;
        const ElectricalAttribute& attribute;
    };

    // JouleHeating.cpp
    bool hasTerminals() const;
    int regionCount() const { return static_cast<int>(regions_.solutionRegions.size()); }
    std::vector<CurrentDensityRegion> currentDensityRegions() const;
    double cellConductivity(int cell, const Variable* temperature) const;
    void prescribeCurrents();
    bool createRegions();
    void createRegionSolvers();
    void updateTemperatureDependence();
    void updateConditions();
    void solvePotential(bool coupledUpdate);
    std::vector<SolveStatistics> solveEquations(std::span<const StopCriteria> criteria, bool writeSystems);
    bool iterate(int iteration, bool coupledUpdate);

    // JouleHeatingResults.cpp
    void updateFields();
    void addContactSources(FaceRegion& contact);
    void updateContactResults();

    // JouleHeatingFiles.cpp
    Regions readBoundaries(const std::string& path) const;
    void writeBoundaries(const std::string& path, std::span<const int> cellMap = {}) const;
    bool distributesRegionSolvers() const;
    void writeConvergenceHeader(bool coupledUpdate) const;
    void writeConvergenceRecord(int iteration, bool coupledUpdate) const;
    void writeRunSummary(bool coupledUpdate) const;

    ModelContext& model_;
    const JouleHeatingSettings& settings_;
    const GPUSolverSettings& gpu_;
    SolutionRegionCntrl regions_;
    std::vector<Conductor> conductors_;                ///< one for each region
    std::unique_ptr<RegionSolverCntrl> regionSolvers_; ///< when the settings ask for them
    std::vector<RegionSolver> replicatedSolvers_;      ///< otherwise: every process solves each whole region
    std::vector<RegionEquationRecord> replicatedRecords_;
    SolverProfiler profiler_;
    bool hasTemperatureDependentConductivity_ = false;
    int firstIteration_ = 0; ///< of the next solution
    int updateCounter_ = 0;  ///< temperature solves since the last one
};

} // namespace Ventrix
