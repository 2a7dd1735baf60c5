#include "Support/Environment.h"
#include "Support/TempDir.h"
#include "Support/Verify.h"
#include "Ventrix/LinearSolvers/BoxProblem.h"
#include "Ventrix/LinearSolvers/TSolver.h"

#include <gmock/gmock.h>

using namespace Ventrix;
using testing::DoubleNear, testing::ElementsAre, testing::Pointwise, testing::StrEq, testing::ThrowsMessage;

namespace {

/// Cells in a row, on the solver's own graph.
std::unique_ptr<ASolver> chain(int cells, Precision precision = Precision::Double)
{
    auto solver = ASolver::create(precision);
    for (int cell = 1; cell < cells; ++cell) {
        solver->graph.faceLowCell.push_back(cell - 1);
        solver->graph.faceHighCell.push_back(cell);
    }
    solver->graph.buildConnectivity(cells);
    solver->setupOnGraph();
    solver->addLinearSolver("CR");
    solver->selectLinearSolver("CR");
    solver->setSolverParameters(100, 1e-12);
    return solver;
}

/// A rod of three cells and conductances of 2, held at 10 through a conductance of 1 and fed with 4 at its other end.
std::unique_ptr<ASolver> rod(Precision precision = Precision::Double)
{
    auto solver = chain(3, precision);
    solver->setFaceCoefficient(0, 2);
    solver->setFaceCoefficient(1, 2);
    solver->addBoundary(std::array{0}, std::array{10.0}, std::array{1.0});
    solver->addBoundary(std::array{2}, std::array{4.0}, std::array{0.0});
    solver->setSolution(std::vector{1.0, 5.0, 2.0});
    return solver;
}

template <class Write>
std::string written(const ASolver& solver, Write write)
{
    std::ostringstream out;
    (solver.*write)(out);
    return out.str();
}

} // namespace

TEST(ASolver, SelectsSolversByName)
{
    const auto solver = ASolver::create(Precision::Single);
    solver->selectLinearSolver("CR");
    EXPECT_THAT([&] { solver->solveDefault(); },
                ThrowsMessage<std::runtime_error>(StrEq("Undefined linear solver!\n")));
    for (const char* name : {"ILU", "CR_ILU0", "AMG"})
        solver->addLinearSolver(name);
    for (const auto& [asked, selected] : {std::pair{"AMG", "AMG"}, {"CR", "CR"}, {"CR_ILU0", "ILU"}}) {
        solver->selectLinearSolver(asked);
        EXPECT_EQ(solver->linearSolver().name, selected);
    }
    // A name that is there already adds none; "CR_ILU0" was registered as "CR", so it adds another.
    solver->addLinearSolver("ILU");
    EXPECT_EQ(static_cast<TSolver<float>&>(*solver).linearSolvers.size(), 3u);
    solver->addLinearSolver("CR_ILU0");
    EXPECT_EQ(static_cast<TSolver<float>&>(*solver).linearSolvers.size(), 4u);
    EXPECT_EQ(solver->precisionCode(), 0);
    EXPECT_EQ(ASolver::create(Precision::Double)->precisionCode(), 1);
}

TEST(ASolver, SolvesARodBetweenItsBoundariesAndBalancesTheirFluxes)
{
    const auto solver = rod();
    solver->solveAll();
    EXPECT_THAT(solutionOf(*solver), Pointwise(DoubleNear(1e-9), {14.0, 16.0, 18.0}));
    const auto [inflow, outflow] = solver->boundaryFluxTotals();
    EXPECT_NEAR(inflow, 4, 1e-9);
    EXPECT_NEAR(outflow, 4, 1e-9);
    EXPECT_THAT(solver->largestInflowBoundaryCells(), ElementsAre(2));

    std::vector oldGlobal{10, 11, 12};
    solver->renumberBoundaryCells(std::array{12, 10, 11}, oldGlobal);
    EXPECT_THAT(solver->largestInflowBoundaryCells(), ElementsAre(0));

    // A boundary cell that the new order lacks is refused, and the boundaries stay as they were.
    std::vector lacking{12, 10, 11};
    const auto renumber = [&] { solver->renumberBoundaryCells(std::array{10, 11, 13}, lacking); };
    EXPECT_THAT(renumber,
                ThrowsMessage<std::runtime_error>(StrEq("A boundary cell is missing from the new cell order!\n")));
    EXPECT_THAT(solver->largestInflowBoundaryCells(), ElementsAre(0));
}

TEST(ASolver, RelaxesBoundsAndHonoursTheAbsoluteLevel)
{
    const auto solver = rod();
    solver->addExplicitTerms();
    solver->addFaceSums();
    solver->setSolverParameters(100, 0, 1000);
    solver->solveKeepDiagonal();
    EXPECT_EQ(solver->solverIterations(), 0);
    solver->solveRelaxed(100, 1e-12f, 0.5f, {8, 10.25});
    EXPECT_THAT(solutionOf(*solver), Pointwise(DoubleNear(1e-9), {8.0, 10.25, 10.0}));
}

TEST(ASolver, RebuildsTheDiagonalOfASingleCellAndKeepsItFixed)
{
    const auto solver = chain(1);
    for (const double coefficient : {2.0, 2.0, 1e10}) {
        solver->clearEquation();
        solver->fillSolution(1);
        solver->addFixedValue(0, coefficient, 4);
        solver->solveDefault();
        EXPECT_NEAR(solver->solutionValue(0), 4, 1e-12);
    }
}

// Whatever the start values, one solve of a linear equation in correction form lands on the same answer.
TEST(Equations, AssembleAConvectedAndHeatedStreamInEitherDirection)
{
    for (const double flux : {3.0, -3.0}) {
        const auto solver = chain(3);
        solver->setSolution(std::vector{7.0, -2.0, 40.0});
        const int inlet = flux > 0 ? 0 : 2;
        const double heatCapacity[] = {2, 2, 2};
        solver->visit([&](const auto& equations) {
            equations.addFixedValue(inlet, 2 * std::abs(flux), 20);
            for (int face = 0; face < 2; ++face) {
                equations.addUpwindWeighted(5 * flux, face, face, face + 1, heatCapacity[face], heatCapacity[face + 1]);
                for (const bool lowSide : {false, true})
                    equations.replaceUpwindWeightedOneSided(5 * flux, flux, face, face, face + 1, 2, 2, lowSide);
            }
            equations.addLinearisedSource(1, 2, 1.5, 60); // 120 - 3 x
        });
        solver->solveDefault();
        // 6 (20 - x) + 120 - 3 x = 0 in the middle cell.
        EXPECT_NEAR(solver->solutionValue(inlet), 20, 1e-9);
        EXPECT_NEAR(solver->solutionValue(2 - inlet), 240.0 / 9, 1e-9);
    }
}

TEST(ASolver, MovesASingleEquationToItsOwnSolution)
{
    const auto solver = chain(2);
    solver->setSolution(std::vector{1.0, 5.0});
    // Assembled at (0, 1), with no source but the face's.
    std::vector<float> su{2, -3};
    solver->loadEquationWithFluxCorrection(std::array{0.0f, 1.0f}, {std::array{0.0f, 0.0f}, su, std::array{2.0f},
                                                                    std::array{3.0f}, std::array{0}, std::array{1}});
    EXPECT_THAT((std::array{solver->suValue(0), solver->suValue(1)}), ElementsAre(8, -12));
}

TEST(ASolver, SumsItsNormsOverTheFreeRows)
{
    const auto solver = rod();
    solver->setSources(0, 1, -3);
    solver->setSources(1, 0, 2);
    solver->setSources(2, 1e10, 1e10);
    solver->addFaceSums();
    solver->saveDiagonalSource();
    double maxChange = 0;
    EXPECT_EQ(solver->residualNormalisation(), 2 * 1 + 4 * 5 + 5);
    EXPECT_EQ(solver->relativeResidualSum(2, maxChange), 2 * 0.5 + 4 * 1.5 + 5);
    EXPECT_EQ(maxChange, 1.5);
    EXPECT_EQ(solver->couplingResidualSum(0, maxChange), 8 + 8 + 5);
    EXPECT_EQ(solver->maxCouplingTerm(2), 6);
    // A row's coupling term is taken in single precision also in a double system.
    const auto fine = chain(2);
    fine->setSources(0, 0, 0.1);
    fine->setSources(1, 0, -0.2);
    EXPECT_EQ(fine->couplingResidualSum(0, maxChange), double{0.1f} + double{0.2f});
    solver->setCorrectionValue(1, 1);
    EXPECT_EQ(solver->residualNorm(), std::abs(-3 + 2) + std::abs(2 - 4));
}

// The work arrays are sized at their first use. One that was used follows the system to a new size, all zero.
TEST(ASolver, SizesItsWorkArraysWhenFirstUsed)
{
    LinearSystemData<float> data;
    data.resize(4, 6);
    EXPECT_EQ(data.cellBlockValue(3, 2), 0);
    data.cellBlock(3)[2] = 1;
    EXPECT_EQ(data.cellBlockValue(3, 2), 1);
    data.resize(5, 7);
    EXPECT_EQ(data.cellBlock(3), std::vector<float>(5, 0));
    EXPECT_EQ(data.faceBlockValue(0, 6), 0);
    EXPECT_EQ(data.faceBlock(0), std::vector<float>(7, 0));
    EXPECT_THROW(data.cellBlock(7), std::out_of_range);
}

// Four cells in a row in two parts joined by the face between cells 1 and 2: each part holds its own cells, the cell
// across that face as a fixed row, and the faces among them.
TEST(ASolver, SplitsIntoPartsThatHoldTheirNeighboursAsFixedRows)
{
    const auto whole = chain(4);
    auto& system = dynamic_cast<TSolver<double>&>(*whole).system;
    const std::vector<int> parts{0, 0, 1, 1};
    EXPECT_THAT(
        [&] {
            whole->partitionSystem(2, std::vector{0, 0, 2, 1});
        },
        ThrowsMessage<std::runtime_error>(StrEq("Inconsistent partition map!")));
    EXPECT_FALSE(whole->hasSubsystems());
    whole->partitionSystem(2, parts);
    whole->setupSubsystemExchange(2, parts);
    system.aLow = {1, 2, 3};
    system.aHigh = {4, 5, 6};
    system.ap = {7, 8, 9, 10};
    system.data.sp = {-1, -2, -3, -4};
    system.data.su = {11, 12, 13, 14};
    whole->setSolution(std::vector{20.0, 21.0, 22.0, 23.0});
    whole->gatherSubsystems();

    const auto without = ASolver::create(Precision::Double);
    std::vector<int> cells, faces;
    EXPECT_THAT([&] { whole->extractSubsystem(0, cells, faces, *without); },
                ThrowsMessage<std::runtime_error>(StrEq("Undefined linear solver!\n")));
    EXPECT_TRUE(cells.empty() && faces.empty());

    const struct {
        std::vector<int> cells, faces;
        int ghost; ///< local
        std::vector<double> aLow, ap, su;
    } expected[] = {{{0, 1, 2}, {0, 1}, 2, {1, 2}, {7, 8, 1e10}, {11, 12, 0}},
                    {{1, 2, 3}, {1, 2}, 0, {2, 3}, {1e10, 9, 10}, {0, 13, 14}}};
    for (int part = 0; part < 2; ++part) {
        const auto& e = expected[part];
        const auto target = chain(1);
        whole->extractSubsystem(part, cells, faces, *target);
        EXPECT_EQ(cells, e.cells);
        EXPECT_EQ(faces, e.faces);
        const auto& local = dynamic_cast<TSolver<double>&>(*target);
        EXPECT_EQ(local.system.aLow, e.aLow) << part;
        EXPECT_EQ(local.system.ap, e.ap) << part;
        EXPECT_EQ(local.system.data.su, e.su) << part;
        EXPECT_EQ(local.system.data.sp[e.ghost], 1e10) << part;
        EXPECT_EQ(local.solution, (std::vector{20.0 + e.cells[0], 21.0 + e.cells[0], 22.0 + e.cells[0]})) << part;
    }

    // A part's solution goes back to its own and its ghost cells only.
    const auto target = chain(1);
    whole->extractSubsystem(0, cells, faces, *target);
    target->setSolution(std::vector{30.0, 31.0, 32.0});
    whole->scatterSolution(*target, cells);
    EXPECT_THAT(dynamic_cast<TSolver<double>&>(*whole).solution, ElementsAre(30, 31, 32, 23));
}

TEST(ASolver, SolvesInPassesToTheSameAnswer)
{
    const BoxProblem problem({.fixedCells = false});
    const auto reference = problem.solver(Precision::Double, "CR");
    reference->solveUpdate(500, 1e-10f);
    for (const char* name : {"CR", "AMG"}) {
        const auto solver = problem.solver(Precision::Double, name);
        solver->setAmgSettings({.type = AMGCntrl::Cycle::V});
        solver->setUpSolver(1000);
        const double first = solver->solverInitialNorm();
        EXPECT_NEAR(first, std::reduce(problem.su.begin(), problem.su.end()), 1e-9);
        solver->saveState();
        double norm = first;
        for (int pass = 0; pass < 100 && norm > 1e-8 * first; ++pass) {
            solver->solveOrCycle(3, 1e-9f);
            solver->accumulateCorrection();
            solver->restoreSu();
            norm = solver->accumulatedResidualNorm();
        }
        solver->restoreCorrection();
        solver->applyFullCorrection();
        EXPECT_LT(relativeError(solutionOf(*solver), solutionOf(*reference)), 1e-6) << name;
    }
}

TEST(ASolverFiles, KeepTheTextLayoutAndReadItBackWhole)
{
    const auto solver = rod();
    solver->setHighCoefficient(1, 0.5);
    solver->setSources(1, 3, -1);
    solver->setExchangeBuffers({{0, 1, {1}, {2}}});
    const std::string text = written(*solver, &ASolver::writeText);
    EXPECT_EQ(
        text,
        "Graph Data \nCells: 3\nFaces: 2\n0   0   1\n1   1   2\n"
        "Matrix Data \nCells: 3\nFaces: 2\n0   2   2\n1   2   0.5\nAp\n0   0\n1   3\n2   0\nSu\n0   0\n1   -1\n2   0\n"
        "Buffers: 1\nBuffer\nID= 0\nCommID= 1\nSend Index\nSize= 1\n1\nRecv Index\nSize= 1\n2\n"
        "Boundary Data \nBoundaries: 2\nBoundary 0\nSize: 1\n0   0   10  1\nBoundary 1\nSize: 1\n0   2   4  0\n"
        "Solution Field \nField Size: 3\n0   1\n1   5\n2   2\n");

    for (const Precision precision : {Precision::Single, Precision::Double}) {
        const auto fromText = ASolver::create(precision), fromBinary = chain(1, precision), copy = chain(1, precision);
        std::istringstream in(text);
        fromText->readText(in);
        const std::string bytes = written(*fromText, &ASolver::writeBinary);
        EXPECT_EQ(bytes.size(), 20 * sizeof(int) + 17 * (precision == Precision::Single ? 4 : 8));
        in = std::istringstream(bytes);
        fromBinary->readBinary(in);
        EXPECT_EQ(written(*fromBinary, &ASolver::writeText), text);
        fromBinary->copyTo(*copy);
        EXPECT_EQ(written(*copy, &ASolver::writeCsrText), written(*fromText, &ASolver::writeCsrText));

        for (std::size_t length = 0; length < bytes.size(); ++length) {
            in = std::istringstream(bytes.substr(0, length));
            EXPECT_THROW(fromBinary->readBinary(in), std::runtime_error) << length;
        }
    }

    std::istringstream outside(std::string(text).replace(text.find("0   2   4"), 5, "0   3"));
    EXPECT_THAT([&] { solver->readText(outside); },
                ThrowsMessage<std::runtime_error>(StrEq("Error reading boundary values!\n")));

    // Each count that does not parse names its own item.
    for (const auto& [line, error] : {std::pair{"Boundaries: 2", "Error reading number of baundaries!\n"},
                                      {"Size: 1", "Error reading number of boundaries!\n"},
                                      {"Field Size: 3", "Error reading field size!\n"}}) {
        std::string cut = text;
        cut.replace(cut.find(line), std::string_view(line).size(), "x");
        std::istringstream in(cut);
        EXPECT_THAT([&] { solver->readText(in); }, ThrowsMessage<std::runtime_error>(StrEq(error))) << line;
    }
}

TEST(ASolverFiles, ReadWhatFollowsAnEmptySolutionRecord)
{
    const auto solver = rod(Precision::Single), target = chain(4, Precision::Single);
    solver->setSolverParameters(7, 0.25, 0.5);
    std::stringstream stream;
    ASolver::create(Precision::Single)->writeSolutionRecord(stream);
    solver->writeSolutionRecord(stream);
    solver->writeSettingsBinary(stream);
    solver->writeSettings(stream);

    target->readSolutionRecord(stream);
    target->readMappedSolutionRecord(stream, std::array{3, -1, 0});
    EXPECT_THAT(solutionOf(*target), ElementsAre(2, 0, 0, 1));
    for (const auto read : {&ASolver::readSettingsBinary, &ASolver::readSettings}) {
        target->setSolverParameters(0, 0);
        (*target.*read)(stream);
        EXPECT_EQ(written(*target, &ASolver::writeSettings),
                  "Max Number Of Iterations= 7\nNorm Reduction= 0.25\nGlobal Scale= 0.5\n");
    }
}

TEST(ASolverExport, RefreshesTheValuesOfAPatternBuiltWithZeros)
{
    const auto solver = rod();
    solver->setLowCoefficient(0, 0);
    CFDGeometry::CsrSystem csr = solver->buildCsr();
    solver->setLowCoefficient(0, 7);
    solver->addFaceSums();
    solver->csrValues(csr.values);
    EXPECT_THAT(csr.rowPositions, ElementsAre(0, 2, 5, 7));
    EXPECT_THAT(csr.columnIndices, ElementsAre(0, 1, 0, 1, 2, 1, 2));
    EXPECT_THAT(csr.values, ElementsAre(7, -7, -2, 4, -2, -2, 2));

    solver->setSources(0, 1, 1);
    solver->solveDefault();
    EXPECT_THAT(written(*solver, &ASolver::writeLuFields),
                testing::HasSubstr("Face Field\n0   -8.75000000000000000e-01\n"));
}

TEST(ASolverExport, SciPySolvesTheMatrixFileToTheSameAnswer)
{
    const Support::TempDir folder;
    const BoxProblem problem({.shuffled = true});
    const auto solver = problem.solver(Precision::Double, "CR");
    Support::writeFile(folder / "system.mtx", written(*solver, &ASolver::writeMatrixMarket));
    const Support::ProcessResult result = Support::run({Support::pythonPath(), "-c", R"(
import io, sys, numpy, scipy.io, scipy.sparse.linalg
lines = open(sys.argv[1]).readlines()
rows, _, entries = map(int, lines[2].split())
matrix = scipy.io.mmread(io.BytesIO("".join(lines[:3 + entries]).encode())).tocsc()
vectors = numpy.array(lines[3 + entries:], float).reshape(2, rows)
print(*scipy.sparse.linalg.spsolve(matrix, vectors[0]))
)",
                                                        folder / "system.mtx"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream numbers(result.output);
    const std::vector<double> reference{std::istream_iterator<double>(numbers), {}};

    solver->solveUpdate(500, 1e-12f);
    Support::verify("linear-export-scipy", relativeError(solutionOf(*solver), reference), 0, 1e-8);
}
