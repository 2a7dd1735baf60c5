#include "Foundation/Profiling/SolverProfiler.h"
#include "Support/TempDir.h"
#include "Ventrix/LinearSolvers/AMGXCntrl.h"
#include "Ventrix/LinearSolvers/BoxProblem.h"
#include "Ventrix/LinearSolvers/Direct/DirectSolve.h"
#include "Ventrix/LinearSolvers/Direct/RegionSolver.h"
#include "Ventrix/LinearSolvers/Gpu/DenseGpuSolver.h"
#include "Ventrix/LinearSolvers/Gpu/GPUSolverCntrl.h"
#include "Ventrix/LinearSolvers/Gpu/GpuDevice.h"

#include <gmock/gmock.h>

#include <filesystem>

using namespace Ventrix;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::ThrowsMessage;

namespace {

RegionSolver regionOf(const BoxProblem& problem, const std::string& linearSolver)
{
    RegionSolver region;
    region.precision = 1;
    region.linearSolverName = linearSolver;
    region.cellMap = problem.number;
    region.solver = problem.solver(Precision::Double, linearSolver);
    return region;
}

} // namespace

TEST(AmgxSettings, BecomeAConfigurationAndASummary)
{
    EXPECT_EQ(
        AMGXCntrl().buildJsonConfig(),
        R"({"config_version":2,"solver":{"print_grid_stats":1,"solver":"AMG","algorithm":"CLASSICAL",)"
        R"("smoother":"BLOCK_JACOBI","coarse_solver":"DENSE_LU_SOLVER","print_solve_stats":1,"interpolator":"D2",)"
        R"("presweeps":1,"obtain_timings":1,"max_iters":1000,"monitor_residual":1,"store_res_history":1,)"
        R"("convergence":"RELATIVE_INI_CORE","scope":"main","max_levels":100,"cycle":"V","tolerance":0.0001,)"
        R"("norm":"L1","postsweeps":1}})");

    AMGXCntrl krylov{.linearSolverType = 1, .amgAlgorithmType = 1, .cycleType = 2};
    EXPECT_THAT(krylov.buildJsonConfig(),
                AllOf(HasSubstr(R"("presweeps":0,"selector":"SIZE_2")"), HasSubstr(R"("cycle":"V"},"solver":"FGMRES")"),
                      HasSubstr(R"("store_res_history":1,"gmres_n_restart":10,"convergence")")));
    krylov.krylovPreconditionerType = 1;
    EXPECT_THAT(krylov.buildJsonConfig(), Not(HasSubstr("gmres_n_restart")));
    std::ostringstream summary;
    krylov.writeSummary(summary);
    EXPECT_EQ(summary.str(), "AMGX Settings:\n Linear Solver Type= KRYLOV\n Linear Solver= FGMRES\n"
                             " Preconditioner= MULTICOLOR_DILU\n");

    std::istringstream outsideItsList("AMGX Control\nCycle Type= 5\n");
    EXPECT_THROW(krylov.read(outsideItsList), std::runtime_error);

    // Written and read back, every index returns; a block of the header and one key changes that key alone.
    const AMGXCntrl all{1, 3, 2, 1, 1, 4, 3, 2};
    std::stringstream block;
    all.write(block);
    AMGXCntrl read;
    read.read(block);
    EXPECT_EQ(read, all);
    std::istringstream cycleOnly("AMGX Control\nCycle Type= 2\nNext Block\n");
    AMGXCntrl cycled;
    cycled.read(cycleOnly);
    EXPECT_EQ(cycled, (AMGXCntrl{.cycleType = 2}));
    std::string next;
    std::getline(cycleOnly, next);
    EXPECT_EQ(next, "Next Block");
}

TEST(AmgxSolver, TakesItsLimitsFromItsConfigurationUnlessItHasItsOwn)
{
    const auto system =
        BoxProblem({.size = {60, 30, 1}, .peclet = 0, .fixedCells = false}).solver(Precision::Double, "CR")->buildCsr();
    const auto iterationsOf = [&](AMGXLinearSolver& solver) {
        std::vector<double> x(system.rowCount());
        solver.solve(system, x);
        return solver.iterations;
    };
    AMGXLinearSolver solver;
    solver.name = "DILU_ON_GPU";
    EXPECT_EQ(iterationsOf(solver), 20);
    solver.maxIterations = 1000;
    solver.tolerance = 1e-6;
    const int withoutMultigrid = iterationsOf(solver);
    EXPECT_LE(solver.finalResidual, 1e-6 * solver.initialResidual);
    solver.name = "AMGX";
    EXPECT_LT(2 * iterationsOf(solver), withoutMultigrid);

    const Support::TempDir folder;
    solver.configFromFile = true;
    solver.configFile = folder / "config.json";
    for (const char* text : {"{", R"({"solver":{"solver":"GUESS"}})"}) {
        Support::writeFile(solver.configFile, text);
        EXPECT_THAT([&] { iterationsOf(solver); }, ThrowsMessage<std::runtime_error>(HasSubstr("AMGX ERROR")));
    }
}

TEST(AmgxSolver, AStoredOneFollowsCoefficientsThatWereZeroAtFirst)
{
    const Support::TempDir folder;
    GPUSolverCntrl control;
    control.logFile = folder / "log";
    SolverProfiler profiler;
    profiler.gpuRecords = {makeJouleHeatingGpuRecord()};
    const BoxProblem problem({});
    BoxProblem first = problem;
    std::fill_n(first.aLow.begin(), 40, 0.0);

    const auto solve = [&](const BoxProblem& system, const char* name) {
        RegionSolver region = regionOf(system, name);
        LinearSolverSettings settings{name, 1e-11, 500};
        settings.gpuSolverIndex = 0;
        settings.gpuSolverControl = &control;
        settings.profiler = &profiler;
        DirectSolve::prepare(*region.solver);
        region.systemSolver().solveRegion(settings, region);
        return solutionOf(*region.solver);
    };
    solve(first, "AMGX");
    const NamedTime& setUp = profiler.gpuRecords[0].sections[static_cast<int>(GpuSection::Setup)];
    const double setUpSeconds = setUp.seconds;
    EXPECT_LT(relativeError(solve(problem, "AMGX"), solve(problem, "SLU_D")), 1e-8);
    EXPECT_GT(setUpSeconds, 0);
    EXPECT_EQ(setUp.seconds, setUpSeconds);
    EXPECT_THAT(Support::readFile(control.logFile), HasSubstr("AMGX on the processor"));
    control.releaseStoredSolvers();
}

TEST(GpuMemory, FollowsItsTableAndGoesOnBeyondIt)
{
    for (const auto& [rows, need] : {std::pair{0, 3.0}, {3'000'000, 3.5}, {30'000'000, 12.5}, {140'000'000, 50}})
        EXPECT_DOUBLE_EQ(estimateGpuMemoryGB(rows), need);
}

TEST(DenseGpuSolver, SolvesByColumnsAndRefusesASingularMatrix)
{
    const std::array<float, 4> a{0, 2, 1, 3}, b{2, 8, 4, 18}, singular{1, 2, 2, 4};
    std::array<float, 4> x{};
    std::string said;
    const DenseGpuSolver solver{[&](std::string_view text) { said = text; }};
    solver.solve(a.data(), b.data(), x.data(), 2);
    EXPECT_THAT(x, ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(said.empty(), findCudaDevice() != nullptr);
    EXPECT_THROW(solver.solve(singular.data(), b.data(), x.data(), 2), std::runtime_error);
}

TEST(SparseSolver, FactorisesOnlyAChangedMatrixAndRefusesASingularOne)
{
    BoxProblem problem({.peclet = 0, .fixedCells = false});
    SparseRegionSystemSolver sparse;
    const auto solve = [&](LinearSolverSettings settings) {
        const auto solver = problem.solver(Precision::Double, "CR");
        solver->residualNorm();
        sparse.solveMatrix(settings, *solver);
        return solutionOf(*solver);
    };
    const std::vector<double> full = solve({"CHOL_D"});
    const std::vector<double> relaxed = solve({.solverName = "CHOL_D", .scale = 0.5f, .bounds = {0, full[3] / 2}});
    EXPECT_DOUBLE_EQ(relaxed[0], full[0] / 2);
    EXPECT_EQ(std::ranges::max(relaxed), full[3] / 2);
    EXPECT_EQ(sparse.factorisationCount(), 1);
    problem.sp[0] = 5;
    solve({"CHOL_D"});
    EXPECT_EQ(sparse.factorisationCount(), 2);

    std::ranges::fill(problem.sp, 0);
    for (const char* name : {"CHOL_D", "SLU_D"})
        EXPECT_THAT([&] { solve({name}); }, ThrowsMessage<std::runtime_error>(HasSubstr("singular")));
}

TEST(SparseSolver, TakesItsFourNamesAsTheyAreWrittenAndNoOther)
{
    for (const char* name : {"SLU_D", "CHOL_D", "CHOL_D_MPI", "CG_ICHOL"})
        EXPECT_TRUE(SparseRegionSystemSolver::supportsMethod(name)) << name;
    for (const char* name : {"", "slu_d", "CHOL", "CHOL_D_", "CG_ICHOL ", "CR", "AMGX"})
        EXPECT_FALSE(SparseRegionSystemSolver::supportsMethod(name)) << name;
}

// A factorisation of the lower triangle alone would solve another, symmetric, system.
TEST(SparseSolver, SolvesAConvectiveSystemByLuWhateverItsName)
{
    const BoxProblem problem({.size = {5, 4, 3}});
    const auto solve = [&](const char* name) {
        const auto solver = problem.solver(Precision::Double, "CR");
        solver->residualNorm();
        LinearSolverSettings settings{.solverName = name, .tolerance = 1e-12, .maxIterations = 500};
        SparseRegionSystemSolver().solveMatrix(settings, *solver);
        return solutionOf(*solver);
    };
    const std::vector<double> lu = solve("SLU_D");
    for (const char* name : {"CHOL_D", "CHOL_D_MPI", "CG_ICHOL"})
        EXPECT_THAT(solve(name), testing::Pointwise(testing::DoubleNear(1e-9 * std::ranges::max(lu)), lu)) << name;
}

TEST(RegionEquations, PassThroughTheirFilesWithoutTheHalo)
{
    const Support::TempDir folder;
    RegionEquationSet written{{{{}, {2, 0}, {1}, {0, 1}, {5, 6}, {1, 2}, {3, 4}, {7}, {8}}, {}},
                              folder / "data",
                              folder / "field",
                              folder / "index",
                              true};
    written.writeFiles();
    EXPECT_EQ(std::filesystem::file_size(written.indexFile), 4 * (1 + 7 + 2));
    RegionEquationSet read = written;
    read.records.assign(3, {});
    read.readFiles();
    ASSERT_EQ(read.records.size(), 2);

    RegionEquationRecord whole;
    whole.resize(3, 2);
    whole.mergeFields(read.records[0]);
    whole.mergeData(read.records[0]);
    EXPECT_THAT(whole.fieldValues, ElementsAre(0, 0, 5));
    EXPECT_THAT(whole.sp, ElementsAre(0, 0, 3));
    EXPECT_THAT(whole.aHigh, ElementsAre(0, 8));
    whole.resize(2, 2);
    EXPECT_THROW(whole.mergeData(read.records[0]), std::runtime_error);

    std::filesystem::resize_file(read.dataFile, 30);
    EXPECT_THROW(read.readPeDataFile(), std::runtime_error);
    read.fieldFile = folder / "missing/field";
    EXPECT_THROW(read.readPeFieldFile(), std::runtime_error);
    EXPECT_THROW(read.writePeFieldFile(), std::runtime_error);
}

TEST(RegionEquations, KeepAnEntryForACoefficientOfZero)
{
    CFDGeometry::MGraph graph{.faceLowCell = {0}, .faceHighCell = {1}};
    graph.buildCellFaceLists();
    const RegionEquationRecord record{.su = {1, 1}, .sp = {1, 1}, .aLow = {0}, .aHigh = {3}};
    EXPECT_THAT(buildCsrMatrix(record, graph).columnIndices, ElementsAre(0, 1, 0, 1));
    EXPECT_THAT(buildCsrValues(record, graph), ElementsAre(1, 0, -3, 4));
    EXPECT_EQ(buildTriplets(record, graph).size(), 4);

    // Two faces between one pair of cells: two entries of one column in compressed rows, one summed triplet.
    CFDGeometry::MGraph twice{.faceLowCell = {0, 0}, .faceHighCell = {1, 1}};
    twice.buildCellFaceLists();
    const RegionEquationRecord doubled{.su = {0, 0}, .sp = {1, 0}, .aLow = {1, 1}, .aHigh = {1, 2}};
    const CFDGeometry::CsrSystem rows = buildCsrMatrix(doubled, twice);
    EXPECT_THAT(rows.columnIndices, ElementsAre(0, 1, 1, 0, 0, 1));
    EXPECT_THAT(rows.values, ElementsAre(3, -1, -1, -1, -2, 3));
    std::vector<std::array<double, 3>> secondRow;
    for (const MatrixEntry& entry : buildTriplets(doubled, twice))
        if (entry.row == 1)
            secondRow.push_back({entry.value, double(entry.column), double(entry.row)});
    EXPECT_THAT(secondRow, ElementsAre(std::array{-3.0, 0.0, 1.0}, std::array{3.0, 1.0, 1.0}));
}

TEST(RegionEquations, TheSolverInformationNamesTheCountThatItCannotRead)
{
    const Support::TempDir folder;
    const std::string head = "Number Of Regions: 1\nfloor\nPrecision= 1\nLinear Solver= CR\n";
    RegionEquationStore store;
    Support::writeFile(folder / "info", head + "nCells= 4\nnFaces= 3\n");
    store.readRegionSolverInfo(folder / "info");
    ASSERT_EQ(store.infoSet.records.size(), 1u);
    EXPECT_EQ(store.infoSet.records[0].sp.size(), 4u);
    EXPECT_EQ(store.infoSet.records[0].aHigh.size(), 3u);

    for (const auto& [text, error] :
         {std::pair{std::string("Number Of Regions x\n"), "Error reading number of solution regions\n"},
          {head + "nCells=\n", "Error reading number of region cells\n"},
          {head + "nCells= 4\nnFaces= many\n", "Error reading number of region faces\n"}}) {
        Support::writeFile(folder / "info", text);
        std::string what;
        try {
            store.readRegionSolverInfo(folder / "info");
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        EXPECT_EQ(what, error) << text;
    }
}

TEST(RegionSolver, IsSavedDescribedAndDecomposed)
{
    const Support::TempDir folder;
    const BoxProblem problem({.size = {3, 3, 1}, .fixedCells = false});
    const RegionSolver original = regionOf(problem, "ILU");
    original.solver->setSolverParameters(17, 0.25);
    writeRegionSolvers(folder / "list", {&original, 1});
    std::vector<RegionSolver> regions = readRegionSolvers(folder / "list");
    RegionSolver& region = regions.at(0);
    EXPECT_EQ(region.solver->solverMaxIterations(), 17);
    region.solver->addFaceSums();
    EXPECT_EQ(region.solver->buildCsr().values, original.solver->buildCsr().values);

    writeRegionSolversInfo(folder / "info", regions);
    RegionEquationStore store;
    store.readRegionSolverInfo(folder / "info");
    EXPECT_EQ(store.infoSet.records.at(0).su.size(), 9);
    EXPECT_EQ(store.infoSet.records.at(0).aLow.size(), 12);

    EXPECT_THAT([&] { region.decompose(folder / "graph", 5); },
                ThrowsMessage<std::runtime_error>(HasSubstr("enough cells")));
    region.domainCells.resize(4);
    region.decompose(folder / "graph", 4);
    EXPECT_FALSE(std::filesystem::exists(folder / "graph"));
    for (int domain = 0; domain < 4; ++domain)
        EXPECT_THAT(region.extractDomain(domain).cellMap, testing::IsSupersetOf(region.domainCells[domain]));

    // A list that is cut short, or missing, would leave the regions without their solvers.
    std::filesystem::resize_file(folder / "list", 100);
    EXPECT_THROW(readRegionSolvers(folder / "list"), std::runtime_error);
    EXPECT_THAT([&] { readRegionSolvers(folder / "none"); },
                ThrowsMessage<std::runtime_error>(HasSubstr("Failed to open the region solver file")));
}

TEST(RegionSolver, FindsTheGradientOfALinearFieldInAPlane)
{
    const BoxProblem problem({.size = {3, 3, 1}});
    RegionSolver region = regionOf(problem, "CR");
    for (int cell = 0; cell < 9; ++cell) {
        const double x = cell % 3 + 0.1 * cell, y = cell / 3;
        region.geometry.cellCentres.push_back({x, y, 7});
        region.solver->setSolutionValue(cell, 2 * x - 3 * y);
    }
    region.computeGradients();
    for (int cell = 0; cell < 9; ++cell)
        EXPECT_THAT(region.solver->vectorFieldValue(cell),
                    testing::Pointwise(testing::DoubleNear(1e-12), {2.0, -3.0, 0.0}));
}
