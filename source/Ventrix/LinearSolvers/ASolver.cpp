// The set-up of a solver, its linear solvers, its halo and its parts.
#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/LinearSolvers/AmgPartition.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/LinearSolvers/TSolver.h"

#include <utility>

namespace Ventrix {
namespace {

/// `other` as the class of `solver`.
template <class T, class Other>
auto& samePrecision(const TSolver<T>& solver, Other& other)
{
    if (other.precision() != solver.precision())
        throw std::runtime_error("The two linear systems differ in precision!\n");
    return static_cast<std::conditional_t<std::is_const_v<Other>, const TSolver<T>, TSolver<T>>&>(other);
}

/// Gives `target` its own copy of a system and of the system's graph.
template <class T>
void copySystem(const TLinearSystem<T>& system, TSolver<T>& target)
{
    if (!system.graph())
        throw std::runtime_error("Please attach connectivity!");
    if (target.gridGraph != system.graph()) {
        target.graph = *system.graph();
        target.gridGraph = nullptr;
    }
    target.setupOnGraph();
    target.system.copyValuesFrom(system);
}

} // namespace

std::unique_ptr<ASolver> ASolver::create(Precision precision)
{
    if (precision == Precision::Single)
        return std::make_unique<TSolver<float>>();
    return std::make_unique<TSolver<double>>();
}

void ASolver::attachGraph(const CFDGeometry::MGraph& cells)
{
    gridGraph = &cells == &graph ? nullptr : &cells;
    inPrecision(*this, [&](auto& self) {
        self.system.setUp(cells);
        self.solution.assign(self.system.cellCount(), 0);
        if (auto* multigrid = self.multigridSolver())
            multigrid->hierarchy.detach();
    });
}

int ASolver::systemCellCount() const
{
    return inPrecision(*this, [](auto& self) { return self.system.cellCount(); });
}

// Linear solvers ------------------------------------------------------------------------------------------------------

void ASolver::clearLinearSolvers()
{
    inPrecision(*this, [](auto& self) { self.linearSolvers.clear(); });
}

void ASolver::addLinearSolver(std::string_view name)
{
    inPrecision(*this, [&]<class T>(TSolver<T>& self) {
        auto& solvers = self.linearSolvers;
        if (std::ranges::any_of(solvers, [&](const auto& solver) { return solver->name == name; }))
            return;
        if (name == LinearSolverNames::jacobi)
            solvers.push_back(std::make_unique<TLinearSolver_Jacobi<T>>());
        else if (name == LinearSolverNames::ilu)
            solvers.push_back(std::make_unique<TLinearSolver_ILU0<T>>());
        else if (name == LinearSolverNames::multigrid)
            solvers.push_back(std::make_unique<TAMGLinearSolver<T>>(amgSettings_, amgLogFile_));
        else
            solvers.push_back(std::make_unique<TLinearSolver_CR_ILU0<T>>());
    });
}

void ASolver::selectLinearSolver(std::string_view name)
{
    currentSolver_ = inPrecision(*this, [&](auto& self) {
        const auto& solvers = self.linearSolvers;
        const auto found = std::ranges::find_if(solvers, [&](const auto& solver) { return solver->name == name; });
        if (found != solvers.end())
            return static_cast<int>(found - solvers.begin());
        return solvers.empty() ? -1 : 0;
    });
}

bool ASolver::hasMultigridSolver() const
{
    return inPrecision(*this, [](auto& self) { return self.multigridSolver() != nullptr; });
}

LinearSolverState& ASolver::linearSolver()
{
    return inPrecision(*this, [](auto& self) -> LinearSolverState& { return self.selectedSolver(); });
}

const LinearSolverState& ASolver::linearSolver() const
{
    return inPrecision(*this, [](auto& self) -> const LinearSolverState& { return self.selectedSolver(); });
}

// Multigrid -----------------------------------------------------------------------------------------------------------

void ASolver::setSolverLevels(std::vector<AmgLevelData> levels)
{
    inPrecision(*this, [&](auto& self) {
        if (auto* multigrid = self.multigridSolver())
            multigrid->hierarchy.setLevels(std::move(levels));
    });
}

std::vector<AmgLevelData> ASolver::solverLevels() const
{
    return inPrecision(*this, [](auto& self) {
        const auto* multigrid = self.multigridSolver();
        return multigrid ? multigrid->hierarchy.levelData() : std::vector<AmgLevelData>();
    });
}

void ASolver::setSolverCoarseMaps(std::vector<std::vector<int>> maps)
{
    if (hasMultigridSolver())
        setSolverLevels(amgLevelsFromMaps(graphInUse(), std::move(maps)));
}

void ASolver::appendAmgLogOuterIteration(int iteration) const
{
    if (amgLogEnabled())
        FileSystem::Kvofstream(amgLogFile_, std::ios::app) << " Outer Iteration= " << iteration << '\n';
}

void ASolver::setFixedRowFlag(bool excludeFixedCells)
{
    inPrecision(*this, [=](auto& self) { self.system.excludeFixedCells = excludeFixedCells; });
}

bool ASolver::detectFixedRows()
{
    bool found = visit([]<class T>(const Equations<T>& e) { return std::ranges::any_of(e.sp, isFixedCoefficient<T>); });
    if (parallelCntrl())
        found = Mpi::any(found);
    setFixedRowFlag(found);
    return found;
}

// Halo ----------------------------------------------------------------------------------------------------------------

void ASolver::setExchangeBuffers(std::vector<ParallelCommBuffer> buffers)
{
    inPrecision(*this, [&](auto& self) { self.system.parallelCntrl.emplace().buffers = std::move(buffers); });
}

void ASolver::agreeOnDistribution()
{
    if (Mpi::any(parallelCntrl() != nullptr) && !parallelCntrl())
        setExchangeBuffers({});
}

const ParallelCntrl* ASolver::parallelCntrl() const
{
    return inPrecision(*this, [](auto& self) { return self.system.control(); });
}

void ASolver::fixHaloRows()
{
    if (const ParallelCntrl* control = parallelCntrl())
        visit([&](const auto& equations) { control->forEachHaloCell([&](int cell) { equations.fixRow(cell); }); });
}

void ASolver::exchangeSolution()
{
    if (const ParallelCntrl* control = parallelCntrl())
        inPrecision(*this, [&](auto& self) { control->exchangeCellField(self.solution); });
}

void ASolver::exchangeCorrection()
{
    if (const ParallelCntrl* control = parallelCntrl())
        visit([&](const auto& equations) { control->exchangeCellField(equations.dx); });
}

// Parts ---------------------------------------------------------------------------------------------------------------

std::vector<int> ASolver::partitionCells(int maxLevel)
{
    return inPrecision(*this, [&](auto& self) -> std::vector<int> {
        auto* multigrid = self.multigridSolver();
        if (!multigrid || multigrid->hierarchy.levelData().empty())
            return {};
        std::vector<AmgLevelData> levels = multigrid->hierarchy.levelData();
        levels.front().graph = graphInUse();
        AmgPartition partition = partitionAmgLevels(levels, partCount, maxLevel, partitionFile);
        if (partition.parts.empty())
            return {};

        graph = std::exchange(levels.front().graph, {});
        gridGraph = nullptr;
        self.system.setUp(graph);
        multigrid->hierarchy.setLevels(std::move(levels));
        cellParts = std::move(partition.newNumbers);
        return std::move(partition.parts);
    });
}

void ASolver::partitionSystem(int parts, std::span<const int> cellPart)
{
    inPrecision(*this, [&](auto& self) { self.system.buildSubsystems(parts, cellPart); });
    if (!gridGraph)
        graph.cellPartition.assign(cellPart.begin(), cellPart.end());
}

void ASolver::setupSubsystemExchange(int parts, std::span<const int> cellPart)
{
    inPrecision(*this, [&](auto& self) { self.system.buildSubsystemExchange(parts, cellPart); });
}

void ASolver::gatherSubsystems()
{
    inPrecision(*this, [](auto& self) { self.system.updateSubsystems(); });
}

bool ASolver::hasSubsystems() const
{
    return inPrecision(*this, [](auto& self) { return !self.system.subsystems.empty(); });
}

void ASolver::clearSubsystems()
{
    inPrecision(*this, [](auto& self) { self.system.subsystems.clear(); });
}

void ASolver::extractSubsystem(int part, std::vector<int>& cells, std::vector<int>& faces, ASolver& target) const
{
    inPrecision(*this, [&](auto& self) {
        auto& copy = samePrecision(self, target);
        const auto& subsystem = *self.system.subsystems.at(part);
        target.linearSolver().criteria = linearSolver().criteria;
        copySystem(subsystem.system, copy);
        copy.system.parallelCntrl = subsystem.system.parallelCntrl;
        cells = subsystem.cellMap;
        faces = subsystem.faceMap;
    });
    target.gatherSolution(*this, cells);
}

void ASolver::copyTo(ASolver& target) const
{
    if (&target == this)
        return;
    inPrecision(*this, [&](auto& self) {
        auto& copy = samePrecision(self, target);
        target.linearSolver().criteria = linearSolver().criteria;
        copySystem(self.system, copy);
        copy.solution = self.solution;
    });
}

void ASolver::scatterSolution(const ASolver& part, std::span<const int> cells)
{
    inPrecision(*this, [&](auto& self) {
        const auto& values = samePrecision(self, part).solution;
        for (std::size_t i = 0; i < cells.size(); ++i)
            self.solution[cells[i]] = values[i];
    });
}

void ASolver::scatterCorrection(const ASolver& part, std::span<const int> cells)
{
    inPrecision(*this, [&](auto& self) {
        const auto& values = samePrecision(self, part).system.data.correction;
        for (std::size_t i = 0; i < cells.size(); ++i)
            self.system.data.correction[cells[i]] = values[i];
    });
}

void ASolver::gatherSolution(const ASolver& whole, std::span<const int> cells)
{
    inPrecision(*this, [&](auto& self) {
        const auto& values = samePrecision(self, whole).solution;
        for (std::size_t i = 0; i < cells.size(); ++i)
            self.solution[i] = values[cells[i]];
    });
}

} // namespace Ventrix
