#pragma once

#include "CFDGenerator/CaseBuilder.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"
#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Project/TempFileReaderWriter.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

// A case that the Ventrix program solves. Link CFDGenerator, and name Ventrix under PROGRAMS:
//
//     TestCase c(boxLayout(duct, {40, 10, 10}));
//     const auto& outlet = c.addOpening("Outlet", inside(duct, Side::XHigh));
//     ...
//     const Results results = c.solve();
//     verify("rise", results.monitor(outlet, Monitor::MeanOutflowTemperature) - 20, ...);
namespace Support {

/// What a store holds after a solve.
class Results {
public:
    /// `time` (s) chooses a saved step; when negative, the latest results.
    explicit Results(const ProjectData::ProjectStore& store, double time = -1)
        : project_(std::make_unique<Ventrix::Project>(store))
    {
        project_->SetViewOnly(true);
        project_->SetReadForPostProcessing(true);
        project_->Read(nullptr, static_cast<float>(time));
        project_->Init();
    }

    Ventrix::Project& project() const { return *project_; }
    const Ventrix::ComputationalGrid& grid() const { return *project_->GetComputationalGridPtr(); }

    int cellAt(const CFDGeometry::Point& point) const
    {
        const int cell = grid().findCell(point);
        if (cell < 0)
            throw std::runtime_error("No cell at that point");
        return cell;
    }

    double value(std::string_view variable, int cell) const
    {
        const Ventrix::Variable* field = project_->findVariable(variable);
        if (!field || !field->hasField())
            throw std::runtime_error("No field " + std::string(variable));
        return field->value(cell);
    }
    double temperature(int cell) const { return value(Ventrix::VariableNames::temperature, cell); }
    double pressure(int cell) const { return value(Ventrix::VariableNames::pressure, cell); }
    /// At the cell's centre.
    double velocity(int axis, int cell) const { return project_->GetVariableCntrl().cellVelocity[axis].value(cell); }

    /// `region` is the builder's.
    double monitor(const Ventrix::Region& region, Ventrix::Monitor::Item item) const
    {
        return project_->GetRegionCntrl().allRegions.at(region.index)->monitor.values[item];
    }
    /// W, from a wall at that temperature into its cells, through their halves alone. The monitors report the heat
    /// through inner faces only.
    double conductionFrom(const Ventrix::FaceRegion& wall, double wallTemperature, double conductivity) const
    {
        double heat = 0;
        for (int i = 0; i < wall.size(); ++i) {
            const auto [area, halfWidth] = grid().faceAreaAndHalfWidth(wall.faces[i], wall.cells[i]);
            heat += conductivity * area * (wallTemperature - temperature(wall.cells[i])) / halfWidth;
        }
        return heat;
    }

private:
    std::unique_ptr<Ventrix::Project> project_;
};

inline std::vector<std::string> solverCommand(const std::string& inputFile, int ranks)
{
    return {"mpiexec", "--allow-run-as-root", "--oversubscribe",      "--bind-to", "none",
            "-np",     std::to_string(ranks), programPath("Ventrix"), inputFile};
}

/// Cuts a store as a runner does.
inline void distribute(const ProjectData::ProjectStore& store, int ranks)
{
    Ventrix::Project project(store);
    project.Read();
    project.SetCreatingDistributedData(true);
    project.SetMode(Ventrix::RunMode::NoSolverData);
    project.Init();
    project.CreateDistributedData(ranks);
}

inline void reassemble(const ProjectData::ProjectStore& store)
{
    Ventrix::Project project(store);
    project.SetViewOnly(true);
    project.Read();
    project.Init();
    project.AssembleDistributedData();
}

/// A store in a folder of its own.
struct TempStore {
    TempDir folder;
    ProjectData::ProjectStore store{folder / "Case"};
};

class TestCase : public TempStore, public CFDGenerator::CaseBuilder {
public:
    explicit TestCase(const CFDGenerator::GridLayout& layout, const CFDGenerator::Physics& physics = {},
                      const CFDGenerator::Numerics& numerics = {})
        : CaseBuilder(store, layout, physics, numerics)
    {
    }

    int iterations = 0; ///< that the last run made, over all its time steps

    /// With more than one, `run` cuts the store, starts the program under `mpiexec` and merges what the ranks leave.
    /// TEST_RANKS in the environment sets it for every case.
    int ranks = std::getenv("TEST_RANKS") ? std::atoi(std::getenv("TEST_RANKS")) : 1;

    /// Writes the store and runs the program on it.
    ProcessResult run()
    {
        write();
        return runStored();
    }

    /// Runs it on the store as that is now.
    ProcessResult runStored()
    {
        Ventrix::TempFileReaderWriter input;
        input.setProjectStore(store);
        if (!input.write(folder / "input", false))
            throw std::runtime_error("Cannot write the solver's input file");
        // One process needs neither MPI's daemon nor its search for fast networks, which take longer than most solves.
        const ScopedVariable noDaemon("OMPI_MCA_ess_singleton_isolated", "1"), noSearch("OMPI_MCA_pml", "ob1");
        // Such processes would share MPI's scratch folder, and one that ends removes it under one that starts.
        const ScopedVariable ownScratch("OMPI_MCA_orte_tmpdir_base", folder.path());
        const ProcessResult result =
            ranks > 1 ? runOnRanks() : Support::run({programPath("Ventrix"), folder / "input"});
        iterations = 0;
        for (std::size_t at = 0; (at = result.output.find("Iteration=", at)) != std::string::npos; ++at)
            ++iterations;
        iterations /= ranks;
        return result;
    }

    /// The solver's progress messages among binary records, which the first rank writes.
    std::string progressFile() const
    {
        return (ranks > 1 ? store.domainStore(0) : store).getFileName("parallelprogress");
    }

    std::function<void()> afterDistributing = [] {};

    enum class Convergence { Required, Optional };

    /// The same for a run that must end well: it throws when the program fails or diverges, and fails the test when a
    /// steady solve uses up its iterations.
    Results solve(Convergence convergence = Convergence::Required)
    {
        const ProcessResult result = run();
        if (result.exitCode != 0 || std::filesystem::exists(store.getErrorFileName()))
            throw std::runtime_error("The solve failed or diverged, with exit code " + std::to_string(result.exitCode) +
                                     ":\n" +
                                     result.output.substr(iterations > 0 ? result.output.rfind("Iteration=") : 0));
        std::cout << "Solved in " << iterations << " iterations\n";
        if (convergence == Convergence::Required && !project().isTransient()) {
            EXPECT_LT(iterations, project().GetIterationCntrl().lastIteration) << "The solve has not converged";
        }
        return Results(store);
    }

private:
    ProcessResult runOnRanks() const
    {
        try {
            distribute(store, ranks);
        } catch (const std::runtime_error& error) {
            return {1, error.what()};
        }
        afterDistributing();
        const ScopedVariable yields("OMPI_MCA_mpi_yield_when_idle", "1");
        const ProcessResult result = Support::run(solverCommand(folder / "input", ranks));
        reassemble(store);
        if (result.exitCode == 0 && !Ventrix::Project::HasRunTimeError(store))
            Results(store).project().ExportResults();
        return result;
    }
};

/// One of the ways in which the equations can be held and solved.
struct SolverChoice {
    const char* name;
    Ventrix::GridKind gridKind;
    bool mixedPrecision;

    friend std::ostream& operator<<(std::ostream& out, const SolverChoice& choice) { return out << choice.name; }
};

inline constexpr SolverChoice plainSolver{"Plain", Ventrix::GridKind::MultiLevel, false};
inline constexpr SolverChoice mixedSolver{"Mixed", Ventrix::GridKind::MultiLevel, true};
inline constexpr SolverChoice structuredSolver{"Structured", Ventrix::GridKind::Structured, false};

/// The base of tests that run once for each choice that their suite is instantiated with.
class OnSolvers : public testing::TestWithParam<SolverChoice> {
protected:
    static CFDGenerator::Numerics numerics(CFDGenerator::Numerics chosen = {})
    {
        chosen.mixedPrecisionSolver = GetParam().mixedPrecision;
        chosen.gridKind = GetParam().gridKind;
        return chosen;
    }
    /// The name of a verified figure.
    static std::string named(const std::string& name) { return name + "/" + GetParam().name; }
};

/// For what only the multi-level grid has: with and without the mixed-precision solver.
using OnBothSolvers = OnSolvers;

#define INSTANTIATE_ON(suite, ...)                                                                                     \
    INSTANTIATE_TEST_SUITE_P(, suite, testing::Values(__VA_ARGS__), testing::PrintToStringParamName())
#define INSTANTIATE_ON_BOTH_SOLVERS(suite) INSTANTIATE_ON(suite, Support::plainSolver, Support::mixedSolver)
#define INSTANTIATE_ON_BOTH_GRIDS(suite) INSTANTIATE_ON(suite, Support::mixedSolver, Support::structuredSolver)
#define INSTANTIATE_ON_ALL_SOLVERS(suite)                                                                              \
    INSTANTIATE_ON(suite, Support::plainSolver, Support::mixedSolver, Support::structuredSolver)

} // namespace Support
