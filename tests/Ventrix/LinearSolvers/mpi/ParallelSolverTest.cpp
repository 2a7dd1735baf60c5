#include "Support/TempDir.h"
#include "Support/Verify.h"
#include "Ventrix/LinearSolvers/SolverCases.h"
#include "Ventrix/LinearSolvers/TSolver.h"
#include "Ventrix/Store/ProjectStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Ventrix;

namespace {

void verifyOnAllRanks(const std::string& name, double error, double tolerance)
{
    error = Mpi::max(error);
    if (Mpi::isRoot())
        Support::verify("linear-3-ranks-" + name, error, 0, tolerance);
}

std::vector<double> gathered(const std::vector<double>& values, std::span<const int> cells)
{
    std::vector<double> result;
    for (const int cell : cells)
        result.push_back(values[cell]);
    return result;
}

/// This rank's part of a system.
struct Domain {
    std::unique_ptr<ASolver> solver;
    std::vector<int> cells, faces;

    Domain(ASolver& whole, const std::vector<int>& parts) : solver(ASolver::create(whole.precision()))
    {
        solver->addLinearSolver(whole.linearSolver().name);
        solver->selectLinearSolver("");
        whole.partitionSystem(3, parts);
        whole.setupSubsystemExchange(3, parts);
        whole.gatherSubsystems();
        whole.extractSubsystem(Mpi::rank(), cells, faces, *solver);
    }
};

/// Ranks 0 and 1 share the lower layers; rank 2 has the upper ones, which touch no others. The cells are shuffled, so
/// halo cells lie among the owned ones and aggregates come in both orders.
struct SplitProblem {
    BoxProblem problem;
    std::vector<int> parts = std::vector<int>(problem.cellCount());

    explicit SplitProblem(std::array<int, 3> size = {9, 6, 6}, double peclet = 1.5)
        : problem({.size = size, .peclet = peclet, .shuffled = true, .closedLayer = 4})
    {
        for (int index = 0; index < problem.cellCount(); ++index) {
            const auto [i, j, k] = problem.position(index);
            parts[problem.number[index]] = k >= 4 ? 2 : i >= 4;
        }
    }

    /// Level 1 is distributed, and those below it are replicated. They pass through their file.
    std::vector<AmgLevelData> localLevels(std::span<const int> cells) const
    {
        std::vector<AmgLevelData> levels = amgLevelsFromMaps(problem.graph, problem.coarseMaps());
        const std::vector<int> fineMap = levels[0].coarseIndex, coarseMap = levels[1].coarseIndex;
        std::vector<int> coarseParts(coarseMap.size());
        for (std::size_t cell = 0; cell < parts.size(); ++cell)
            coarseParts[fineMap[cell]] = parts[cell];

        TSolver<float> whole;
        whole.addLinearSolver("CR");
        whole.selectLinearSolver("CR");
        whole.attachGraph(levels[1].graph);
        const Domain coarse(whole, coarseParts);

        levels[0] = {};
        for (const int cell : cells)
            levels[0].coarseIndex.push_back(std::ranges::find(coarse.cells, fineMap[cell]) - coarse.cells.begin());
        levels[1] = {{}, coarse.solver->graph, coarse.solver->parallelCntrl()->buffers};
        for (const int cell : coarse.cells)
            levels[1].coarseIndex.push_back(coarseMap[cell]);

        const Support::TempDir folder;
        writeAmgDataFile(levels, folder / "amgdata");
        return readAmgDataFile(folder / "amgdata");
    }
};

} // namespace

TEST(ParallelSolvers, MatchADirectSolveWithOneRankOnItsOwn)
{
    const SplitProblem split;
    const std::vector<double> reference = directSolution(split.problem);

    for (const auto& [precision, tolerance] : precisionsAndTolerances)
        for (const SystemCase& test : systemCases) {
            const Domain domain(*split.problem.solver(precision, test.solver), split.parts);
            domain.solver->setSolverLevels(split.localLevels(domain.cells));
            solveCase(*domain.solver, test);
            verifyOnAllRanks(test.label + std::string(precision == Precision::Single ? "-float" : "-double"),
                             relativeError(solutionOf(*domain.solver), gathered(reference, domain.cells)), tolerance);
        }

    for (const MainCase& test : mainCases) {
        if (test.solver == 2)
            continue;
        const Domain domain(*split.problem.solver(Precision::Single, "CR"), split.parts);
        TLinearSystem<float>& system = static_cast<TSolver<float>&>(*domain.solver).system;
        LinearSystemData<float>& data = system.data;
        const auto solvers = createLinearSolvers();
        findLinearSolver<AMGLinearSolver>(solvers)->buildLevels(split.localLevels(domain.cells));
        solveCase(*solvers[test.solver], {system, data.correction, data.su, data.sp, system.control()}, test);
        verifyOnAllRanks(std::string("main-") + test.label,
                         relativeError(data.correction, gathered(reference, domain.cells)), 1e-3);
    }
}

TEST(ParallelSolvers, TheFirstRankSolvesTheGatheredSystemForAll)
{
    const SplitProblem split;
    const std::vector<double> reference = directSolution(split.problem);
    const Support::TempDir folder;
    std::string directory = folder / "Case";
    Mpi::broadcast(directory);
    const ProjectData::ProjectStore store = ProjectData::ProjectStore(directory).domainStore(Mpi::rank());
    std::filesystem::create_directories(store.getStoreDirectoryName());
    if (std::ofstream file(store.getFileName("glgraph")); Mpi::isRoot())
        split.problem.graph.writeFaces(file);

    for (const auto& [precision, tolerance] : precisionsAndTolerances)
        for (const char* name : outsideSolvers) {
            const Domain domain(*split.problem.solver(precision, name), split.parts);
            ParallelCntrl control = *domain.solver->parallelCntrl();
            control.domainCells = domain.cells;
            control.domainFaces = domain.faces;
            DirectSolve direct;
            direct.writeMainRecordFiles(store, *domain.solver, control);
            solveCase(direct, *domain.solver, name);
            verifyOnAllRanks(name + std::string(precision == Precision::Single ? "-float" : "-double"),
                             relativeError(solutionOf(*domain.solver), gathered(reference, domain.cells)), tolerance);
        }
}

// The first rank, which solves the gathered system, refuses to go on without the graph of the whole grid, or with the
// graph of a grid that has more cells than the ranks hold; the other ranks only write their records.
TEST(ParallelSolvers, TheFirstRankGathersOnlyOverTheGraphOfItsOwnWholeGrid)
{
    const SplitProblem split;
    const Support::TempDir folder;
    std::string directory = folder / "Case";
    Mpi::broadcast(directory);
    const ProjectData::ProjectStore store = ProjectData::ProjectStore(directory).domainStore(Mpi::rank());
    std::filesystem::create_directories(store.getStoreDirectoryName());
    const Domain domain(*split.problem.solver(Precision::Double, "SLU_D"), split.parts);
    ParallelCntrl control = *domain.solver->parallelCntrl();
    control.domainCells = domain.cells;
    control.domainFaces = domain.faces;
    const auto messageOf = [&] {
        try {
            DirectSolve().writeMainRecordFiles(store, *domain.solver, control);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    const std::string path = store.getFileName("glgraph");
    const std::string missing = messageOf();
    if (Mpi::isRoot()) {
        CFDGeometry::MGraph larger = split.problem.graph;
        larger.faceLowCell.push_back(0);
        larger.faceHighCell.push_back(split.problem.cellCount());
        std::ofstream file(path);
        larger.writeFaces(file);
    }
    Mpi::barrier();
    const std::string another = messageOf();
    if (Mpi::isRoot()) {
        EXPECT_EQ(missing, "Failed to open the graph of the whole grid " + path + "!\n");
        EXPECT_EQ(another, "The graph " + path + " is that of another grid!\n");
    } else {
        EXPECT_EQ(missing, "no error");
        EXPECT_EQ(another, "no error");
    }
}

// Coarse levels that lose couplings across ranks still converge, only slower. So a V-cycle must do in parallel about
// what it does in serial.
TEST(ParallelSolvers, MultigridKeepsItsRateAcrossRanks)
{
    const SplitProblem split({24, 8, 8}, 0);
    for (const bool excludeFixedCells : {false, true}) {
        const SystemCase test{"", "AMG", AMGCntrl::Cycle::V, excludeFixedCells};
        const auto serial = split.problem.solver(Precision::Double, "AMG");
        const Domain domain(*split.problem.solver(Precision::Double, "AMG"), split.parts);
        domain.solver->setSolverLevels(split.localLevels(domain.cells));
        solveCase(*serial, test);
        solveCase(*domain.solver, test);
        EXPECT_LT(domain.solver->solverIterations(), 1.2 * serial->solverIterations());
    }
}

TEST(ParallelSolvers, ASystemReadFromItsFileStaysDistributedOnARankWithoutNeighbours)
{
    const SplitProblem split;
    const Domain domain(*split.problem.solver(Precision::Double, "CR"), split.parts);
    std::stringstream file;
    domain.solver->writeBinary(file);
    TSolver<double> loaded;
    loaded.readBinary(file);
    loaded.agreeOnDistribution();
    EXPECT_EQ(loaded.parallelCntrl() ? std::ssize(loaded.parallelCntrl()->buffers) : -1, Mpi::rank() < 2 ? 1 : 0);
}

namespace {

/// Three ranks side by side along x, eight cells wide each, with the halo layers of the finest level: one below and
/// two above.
struct StructuredDomains {
    static constexpr int width = 8;
    const int rank = Mpi::rank();
    const BoxProblem problem;
    const int firstOwned = rank * width, first = firstOwned - (rank > 0), last = firstOwned + width - 1 + 2 * (rank < 2);
    const int nx = last - first + 1;
    ParallelCntrl control;
    std::vector<int> cells, owned, lowerRegion, upperRegion; ///< of the whole box, of the rank's own and its regions

    /// Without `fixedCells` no cell of the problem is fixed.
    explicit StructuredDomains(bool fixedCells = true)
        : problem({.size = {3 * width, 6, 6}, .fixedCells = fixedCells, .closedLayer = 4})
    {
        for (const int side : {0, 1}) {
            const int outwards = 2 * side - 1, edge = firstOwned - first + side * (width - 1);
            if (rank + outwards < 0 || rank + outwards > 2)
                continue;
            auto& buffer = control.buffers.emplace_back(
                ParallelCommBuffer{.id = rank, .commId = rank + outwards, .direction = 0, .side = side});
            for (int line = 0; line < 36; ++line) {
                buffer.sendCellIndex.push_back(line * nx + edge);
                buffer.recvCellIndex.push_back(line * nx + edge + outwards);
            }
        }
        control.applyGridStrides({1, nx, 6 * nx});
        for (int cell = 0; cell < 36 * nx; ++cell) {
            const int i = first + cell % nx;
            cells.push_back(cell / nx * 3 * width + i);
            if (i >= firstOwned && i < firstOwned + width) {
                owned.push_back(cell);
                (cell / nx < 24 ? lowerRegion : upperRegion).push_back(cell);
            }
        }
    }

    /// The rank's matrix, whose halo rows are fixed, its sp and b.
    StructuredMatrixData matrix(std::vector<float>& sp, std::vector<float>& b) const
    {
        StructuredMatrixData result = problem.structured(first, last);
        sp.clear();
        b.clear();
        for (const int cell : cells) {
            sp.push_back(problem.sp[cell]);
            b.push_back(problem.su[cell]);
        }
        control.fillRecvCells(sp, fixedCoefficient);
        control.fillRecvCells(b, 0);
        result.assembleCentralCoefficients(sp);
        return result;
    }
};

} // namespace

TEST(ParallelSolvers, MatchADirectSolveOnStructuredDomains)
{
    const StructuredDomains domains;
    const std::vector<double> whole = directSolution(domains.problem);
    for (const MainCase& test : mainCases) {
        std::vector<float> sp, b;
        StructuredMatrixData matrix = domains.matrix(sp, b);
        std::vector<float> x(domains.cells.size());
        const auto solvers = createLinearSolvers();
        findLinearSolver<AMGLinearSolver>(solvers)->buildParallelLevels(matrix, domains.control, 10);
        solveCase(*solvers[test.solver],
                  {.matrix = matrix,
                   .x = x,
                   .b = b,
                   .sp = sp,
                   .parallelCntrl = &domains.control,
                   .regions = {domains.lowerRegion, domains.upperRegion}},
                  test);
        verifyOnAllRanks(std::string("structured-") + test.label,
                         relativeError(gathered({x.begin(), x.end()}, domains.owned),
                                       gathered(gathered(whole, domains.cells), domains.owned)),
                         1e-3);
    }
}

// On ranks a sweep of defect correction runs its forward substitution with the residual before it as it does on one:
// the halo of x comes from its owners between the halves. It must give the bits of the sweep in two passes, whose
// correction's halo is exchanged and added, and the same norm on every rank.
TEST(ParallelSolvers, APipelinedSweepOnStructuredDomainsGivesTheBitsOfOneInTwoPasses)
{
    const StructuredDomains domains;
    std::vector<float> sp, b, otherSp, otherB;
    StructuredMatrixData matrix = domains.matrix(sp, b), pipelinedMatrix = domains.matrix(otherSp, otherB);
    SolverTimes times;
    const DistributedMatrix<float> system{matrix, &domains.control, times},
        pipelined{pipelinedMatrix, &domains.control, times};
    ASSERT_TRUE(pipelined.pipelines());
    const std::size_t n = domains.cells.size();
    std::vector<float> x(n), r(n), z(n), pipelinedR(n), pipelinedZ(n);
    system.prepareFixedRows(x, b);
    std::vector<float> pipelinedX = x;
    double norm = system.firstResidual(r, b, x);
    pipelinedR = r;
    system.factorize();
    pipelined.factorizeForPipeline(pipelinedZ, pipelinedR);
    for (int sweep = 0; sweep < 4; ++sweep) {
        SCOPED_TRACE(::testing::Message() << "sweep " << sweep);
        const double before = norm;
        norm = system.relax(x, b, r, z);
        EXPECT_EQ(pipelined.relaxPipelined(pipelinedX, b, pipelinedR, pipelinedZ, sweep == 3), norm);
        EXPECT_EQ(pipelinedX, x);
        EXPECT_EQ(pipelinedR, r);
        EXPECT_LT(norm, before);
        EXPECT_EQ(Mpi::max(norm), Mpi::min(norm));
    }
}

// Below the coarsest level of the domains the multigrid may go on with levels that every rank holds in full: the first
// has a cell for each rank, and those below it halve it. A domain is one aggregate, which would be fixed by any fixed
// cell in it, so its fixed cells are left out: the coefficients of a rank's cell towards its neighbours sum those of
// the fine faces between the two domains whose cells are both free, and its sp those of its free cells and their
// couplings to fixed ones. The solve ends at the same answer with these levels.
TEST(ParallelSolvers, LevelsThatEveryRankHoldsGoOnBelowTheDomainsAndKeepTheAnswer)
{
    const StructuredDomains domains;
    std::vector<float> sp, b;
    StructuredMatrixData matrix = domains.matrix(sp, b);

    // One cell a rank, from the finest level itself, which has the two halo layers above.
    std::vector<CoarseLevel<float>> extension = matrix.buildExtensionLevels(domains.control, 0);
    ASSERT_EQ(extension.size(), 2) << "three ranks in a row, and below them two cells";
    auto& ranks = dynamic_cast<StructuredMatrixData&>(*extension[0].matrix);
    EXPECT_EQ(ranks.dimensions, (std::array{3, 1, 1}));
    EXPECT_EQ(dynamic_cast<StructuredMatrixData&>(*extension[1].matrix).dimensions, (std::array{2, 1, 1}));
    EXPECT_TRUE(extension[0].excludesFixedCells);
    std::vector<std::uint8_t> isHalo(sp.size()), fixed(sp.size());
    domains.control.fillRecvCells(isHalo, true);
    for (std::size_t cell = 0; cell < sp.size(); ++cell)
        fixed[cell] = domains.problem.sp[domains.cells[cell]] >= 1e10;
    std::vector<float> coarseSp(3);
    for (std::size_t cell = 0; cell < sp.size(); ++cell)
        if (!isHalo[cell] && !fixed[cell])
            coarseSp[Mpi::rank()] += sp[cell];
    matrix.agglomerate(ranks, {extension[0].fromFiner, isHalo, fixed, true, coarseSp});
    Mpi::sumEach(coarseSp);

    const BoxProblem& problem = domains.problem;
    const auto rankOf = [&](int cell) { return problem.position(cell)[0] / StructuredDomains::width; };
    const auto isFixed = [&](int cell) { return problem.sp[cell] >= 1e10; };
    std::array<std::array<double, 2>, 3> across{}; // [rank][side]: the couplings towards the lower and the upper rank
    std::array<double, 3> anchored{};
    for (int cell = 0; cell < problem.cellCount(); ++cell)
        if (!isFixed(cell))
            anchored[rankOf(cell)] += problem.sp[cell];
    int interfaceFaces = 0, anchors = 0;
    for (int face = 0; face < problem.graph.numberOfFaces(); ++face) {
        const int low = problem.graph.faceLowCell[face], high = problem.graph.faceHighCell[face];
        if (isFixed(low) != isFixed(high)) {
            anchored[rankOf(isFixed(low) ? high : low)] += isFixed(low) ? problem.aHigh[face] : problem.aLow[face];
            ++anchors;
        } else if (!isFixed(low) && rankOf(low) != rankOf(high)) {
            across[rankOf(low)][1] += problem.aLow[face];
            across[rankOf(high)][0] += problem.aHigh[face];
            ++interfaceFaces;
        }
    }
    ASSERT_GT(anchors, 0);
    ASSERT_GT(interfaceFaces, 0);
    for (int rank = 0; rank < 3; ++rank) {
        EXPECT_NEAR(coarseSp[rank], anchored[rank], 1e-5 * anchored[rank]) << "rank " << rank;
        for (const int side : {0, 1}) {
            EXPECT_NEAR(ranks.coefficients[0][side][rank], across[rank][side], 1e-5 * across[1][0])
                << "rank " << rank << ", side " << side;
            EXPECT_EQ(ranks.coefficients[1][side][rank], 0);
            EXPECT_EQ(ranks.coefficients[2][side][rank], 0);
        }
    }

    // One V-cycle from rest: the levels below the domains take part, and change what it leaves.
    std::array<float, 2> afterOneCycle{};
    for (const bool extend : {false, true}) {
        StructuredMatrixData fine = domains.matrix(sp, b);
        std::vector<float> x(domains.cells.size());
        const auto solvers = createLinearSolvers();
        auto& multigrid = *findLinearSolver<AMGLinearSolver>(solvers);
        multigrid.buildParallelLevels(fine, domains.control, 10, extend);
        const AMGCntrl vCycle{.type = AMGCntrl::Cycle::V};
        const SolveResult result = multigrid.solve(
            {.matrix = fine, .x = x, .b = b, .sp = sp, .parallelCntrl = &domains.control, .amgSettings = &vCycle},
            {500, 2e-5f});
        afterOneCycle[extend] = result.finalResidual / result.initialResidual;
    }
    std::cout << "one V-cycle reduces the residual to " << afterOneCycle[0] << " without and " << afterOneCycle[1]
              << " with the levels below the domains\n";
    EXPECT_NE(afterOneCycle[1], afterOneCycle[0]);

    const std::vector<double> whole = directSolution(domains.problem);
    for (const MainCase& test : mainCases) {
        if (test.solver != 3)
            continue;
        for (const bool extend : {false, true}) {
            StructuredMatrixData fine = domains.matrix(sp, b);
            std::vector<float> x(domains.cells.size());
            const auto solvers = createLinearSolvers();
            auto& multigrid = *findLinearSolver<AMGLinearSolver>(solvers);
            multigrid.buildParallelLevels(fine, domains.control, 10);
            const int distributed = multigrid.levelCount();
            multigrid.buildParallelLevels(fine, domains.control, 10, extend);
            EXPECT_EQ(multigrid.levelCount(), distributed + (extend ? 2 : 0));
            solveCase(multigrid, {.matrix = fine, .x = x, .b = b, .sp = sp, .parallelCntrl = &domains.control}, test);
            verifyOnAllRanks(std::string("structured-extended-") + test.label + (extend ? "-on" : "-off"),
                             relativeError(gathered({x.begin(), x.end()}, domains.owned),
                                           gathered(gathered(whole, domains.cells), domains.owned)),
                             1e-3);
        }
    }
}
