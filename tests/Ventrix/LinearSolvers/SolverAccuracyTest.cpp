#include "Support/Verify.h"
#include "Ventrix/LinearSolvers/SolverCases.h"
#include "Ventrix/LinearSolvers/TSolver.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Ventrix;

TEST(SolverAccuracy, EverySolverMatchesADirectSolve)
{
    for (const bool shuffled : {false, true}) {
        const BoxProblem problem({.shuffled = shuffled});
        const std::vector<double> reference = directSolution(problem);
        const std::string order = shuffled ? "-shuffled" : "";

        for (const auto& [precision, tolerance] : precisionsAndTolerances)
            for (const SystemCase& test : systemCases) {
                const auto solver = problem.solver(precision, test.solver);
                solveCase(*solver, test);
                Support::verify("linear-" + (test.label + order) +
                                    (precision == Precision::Single ? "-float" : "-double"),
                                relativeError(solutionOf(*solver), reference), 0, tolerance);
            }

        for (const MainCase& test : mainCases) {
            if (test.solver == 2)
                continue;
            const auto holder = problem.solver(Precision::Single, "CR");
            TLinearSystem<float>& system = static_cast<TSolver<float>&>(*holder).system;
            const auto solvers = createLinearSolvers();
            findLinearSolver<AMGLinearSolver>(solvers)->buildLevels(
                amgLevelsFromMaps(problem.graph, problem.coarseMaps()));
            solveCase(*solvers[test.solver], {system, system.data.correction, system.data.su, system.data.sp}, test);
            Support::verify("linear-main-" + (test.label + order), relativeError(system.data.correction, reference), 0,
                            1e-3);
        }
    }
}

TEST(SolverAccuracy, EveryDirectAndGpuSolverMatchesTheReference)
{
    // Only without convection is the matrix symmetric, so that Cholesky's method and conjugate gradients get to work.
    for (const double peclet : {1.5, 0.0}) {
        const BoxProblem problem({.peclet = peclet, .shuffled = true});
        const std::vector<double> reference = directSolution(problem);
        for (const auto& [precision, tolerance] : precisionsAndTolerances)
            for (const char* name : outsideSolvers) {
                const auto solver = problem.solver(precision, name);
                DirectSolve direct;
                solveCase(direct, *solver, name);
                Support::verify("linear-" + (name + std::string(peclet == 0 ? "-symmetric" : "")) +
                                    (precision == Precision::Single ? "-float" : "-double"),
                                relativeError(solutionOf(*solver), reference), 0, tolerance);
            }
    }
}

TEST(SolverAccuracy, EveryMainSolverMatchesADirectSolveOnAStructuredMatrix)
{
    const BoxProblem problem({.closedLayer = 4});
    const std::vector<double> reference = directSolution(problem);
    const std::span<const int> cells = problem.number;
    for (const MainCase& test : mainCases) {
        StructuredMatrixData matrix = problem.structured(0, 8);
        std::vector<float> sp(problem.sp.begin(), problem.sp.end()), b(problem.su.begin(), problem.su.end()),
            x(sp.size());
        matrix.assembleCentralCoefficients(sp);
        const auto solvers = createLinearSolvers();
        findLinearSolver<AMGLinearSolver>(solvers)->buildLevels(matrix, 10);
        solveCase(*solvers[test.solver],
                  {.matrix = matrix, .x = x, .b = b, .sp = sp, .regions = {cells.first(216), cells.subspan(216)}},
                  test);
        Support::verify(std::string("linear-structured-") + test.label, relativeError(x, reference), 0, 1e-3);
    }
}

TEST(SolverAccuracy, IluSolvesATridiagonalSystemInOneStep)
{
    for (const std::array size : {std::array{40, 1, 1}, {1, 40, 1}, {1, 1, 40}, {1, 1, 1}}) {
        const BoxProblem problem({.size = size});
        const std::vector<double> reference = directSolution(problem);
        const auto solver = problem.solver(Precision::Double, "ILU");
        solver->solveUpdate(1, 0);
        EXPECT_LT(relativeError(solutionOf(*solver), reference), 1e-9);

        StructuredMatrixData matrix = problem.structured(0, size[0] - 1);
        std::vector<float> sp(problem.sp.begin(), problem.sp.end()), b(problem.su.begin(), problem.su.end()),
            x(sp.size());
        matrix.assembleCentralCoefficients(sp);
        EXPECT_EQ(ILU0_LinearSolver().solve({matrix, x, b}, {1, 0}).iterations, 1);
        EXPECT_LT(relativeError(x, reference), 1e-5);
    }
}

// A wrong preconditioner still converges, only slower, so the factors are checked themselves: LU = (D + L) D^-1 (D + U)
// with the pivots D that give it the diagonal of A.
TEST(SolverAccuracy, IluAppliesTheInverseOfItsFactorsInAnyCellOrder)
{
    const BoxProblem problem({.size = {5, 4, 3}, .fixedCells = false, .shuffled = true});
    const auto solver = problem.solver(Precision::Double, "ILU");
    const int n = problem.cellCount();
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
    for (const MatrixEntry& entry : solver->matrixEntries())
        a(entry.row, entry.column) = entry.value;
    Eigen::VectorXd pivots = a.diagonal();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
            pivots[i] -= a(i, j) * a(j, i) / pivots[j];
    a.diagonal() = pivots;

    solver->solveUpdate(1, 0);
    const Eigen::VectorXd z = Eigen::Map<Eigen::VectorXd>(solutionOf(*solver).data(), n);
    const Eigen::VectorXd half = (a.triangularView<Eigen::Upper>() * z).cwiseQuotient(pivots);
    const Eigen::VectorXd r = a.triangularView<Eigen::Lower>() * half;
    EXPECT_LT(relativeError(std::span(r.data(), n), problem.su), 1e-12);
}

// The structured matrix factorises and substitutes a wavefront of lines at a time, in groups of up to eight; a box
// whose fronts hold one to ten lines meets groups of every size. Its halves, and the factorisation that runs the
// forward half along with it, must give what the whole substitution gives, bit for bit. The recurrences along x take
// their factors from a pass over each line ahead of them, so lines of one cell to two blocks of eight and more, a box
// of one line, and a box cut out of a longer one (as a rank's is, with coefficients towards the cells beyond its ends)
// must each give the inverse of their own factors.
TEST(SolverAccuracy, StructuredIluAppliesTheInverseOfItsFactorsAndItsHalvesChangeNoBit)
{
    struct Box {
        std::array<int, 3> size;
        int first, last;
    };
    for (const auto& [size, first, last] : {Box{{9, 10, 11}, 0, 8}, Box{{1, 5, 4}, 0, 0}, Box{{7, 3, 4}, 0, 6},
                                            Box{{17, 3, 4}, 0, 16}, Box{{16, 9, 2}, 0, 15}, Box{{8, 6, 1}, 0, 7},
                                            Box{{17, 1, 1}, 0, 16}, Box{{20, 4, 3}, 3, 11}}) {
        SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1] << "x" << size[2] << " from " << first);
        const BoxProblem problem({.size = size, .fixedCells = false});
        StructuredMatrixData matrix = problem.structured(first, last);
        const int n = matrix.dimensions[0] * size[1] * size[2];
        std::vector<float> sp, r;
        std::vector<double> rd;
        for (int cell = 0; cell < problem.cellCount(); ++cell)
            if (const int i = problem.position(cell)[0]; i >= first && i <= last) {
                sp.push_back(static_cast<float>(problem.sp[cell]));
                r.push_back(static_cast<float>(problem.su[cell]));
                rd.push_back(r.back());
            }
        matrix.assembleCentralCoefficients(sp);
        const std::array<int, 3> strides = matrix.strides();
        Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
        for (int cell = 0; cell < n; ++cell) {
            a(cell, cell) = matrix.ap[cell];
            const std::array at = {cell % strides[1], cell / strides[1] % size[1], cell / strides[2]};
            for (int axis = 0; axis < 3; ++axis) {
                if (at[axis] > 0)
                    a(cell, cell - strides[axis]) = -matrix.coefficients[axis][0][cell];
                if (at[axis] + 1 < matrix.dimensions[axis])
                    a(cell, cell + strides[axis]) = -matrix.coefficients[axis][1][cell];
            }
        }
        Eigen::VectorXd pivots = a.diagonal();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j)
                if (a(i, j) != 0)
                    pivots[i] -= a(i, j) * a(j, i) / pivots[j];
        a.diagonal() = pivots;

        matrix.factorize();
        std::vector<float> z(n), x(n, 0.25f);
        matrix.solveFactorized(z, r);
        const Eigen::VectorXd zd = Eigen::Map<const Eigen::VectorXf>(z.data(), n).cast<double>();
        const Eigen::VectorXd half = (a.triangularView<Eigen::Upper>() * zd).cwiseQuotient(pivots);
        const Eigen::VectorXd product = a.triangularView<Eigen::Lower>() * half;
        EXPECT_LT(relativeError(std::span(product.data(), n), rd), 1e-5);
        for (int cell = 0; cell < n; ++cell)
            x[cell] += z[cell];

        std::vector<float> wholeZ(n), wholeX(n, 0.25f), pipelinedZ(n), pipelinedX(n, 0.25f);
        matrix.solveFactorizedAndAdd(wholeZ, r, wholeX);
        EXPECT_EQ(wholeZ, z);
        EXPECT_EQ(wholeX, x);
        matrix.forwardFactorized(pipelinedZ, r);
        matrix.backwardFactorizedAndAdd(pipelinedZ, pipelinedX);
        EXPECT_EQ(pipelinedZ, z);
        EXPECT_EQ(pipelinedX, x);
        std::vector<float> halves(n);
        matrix.forwardFactorized(halves, r);
        matrix.backwardFactorized(halves);
        EXPECT_EQ(halves, z);

        StructuredMatrixData fused = problem.structured(first, last);
        fused.assembleCentralCoefficients(sp);
        std::vector<float> fusedZ(n), fusedX(n, 0.25f);
        fused.factorizeAndForward(fusedZ, r);
        fused.backwardFactorizedAndAdd(fusedZ, fusedX);
        EXPECT_EQ(fusedZ, z);
        EXPECT_EQ(fusedX, x);

        // The residual of the corrected x with the forward half of its preconditioning in one pass, as in two.
        std::vector<float> residual(n), forward(n), pipelinedResidual(n), pipelinedForward(n);
        const double norm = matrix.residualFactorized(residual, r, x);
        matrix.forwardFactorized(forward, residual);
        EXPECT_EQ(matrix.residualAndForwardFactorized(pipelinedResidual, pipelinedForward, r, x), norm);
        EXPECT_EQ(pipelinedResidual, residual);
        EXPECT_EQ(pipelinedForward, forward);

        // A copy's groups of lines point into the arrays that it was copied from until it is factorised itself.
        StructuredMatrixData copy = matrix;
        std::vector<float> copyZ(n);
        EXPECT_THROW(copy.solveFactorized(copyZ, r), std::logic_error);
        copy.factorize();
        copy.solveFactorized(copyZ, r);
        EXPECT_EQ(copyZ, z);
    }
}

// The product and the residual take a line in blocks of eight rows and then row by row; the ends of a line, where the
// blocks meet the rest, and lines shorter than a block must each take their neighbours along x as a row alone does.
// Lines of whole blocks take the inner lines of a plane, here two, as one run, which must not reach from one line into
// the next. A box cut out of a longer one, as a rank's is, keeps its coefficients towards the cells beyond its ends,
// which it must not reach.
TEST(SolverAccuracy, StructuredProductAndResidualFollowTheCoefficientsAtEveryLineLength)
{
    for (const int margin : {0, 2})
        for (const int length : {1, 7, 8, 9, 16, 17}) {
            SCOPED_TRACE(::testing::Message() << length << " cells, " << margin << " cut off each end");
            const BoxProblem problem({.size = {length + 2 * margin, 4, 4}});
            StructuredMatrixData matrix = problem.structured(margin, margin + length - 1);
            std::vector<float> sp, b;
            for (int cell = 0; cell < problem.cellCount(); ++cell)
                if (const int i = problem.position(cell)[0]; i >= margin && i < margin + length) {
                    sp.push_back(static_cast<float>(problem.sp[cell]));
                    b.push_back(static_cast<float>(problem.su[cell]));
                }
            matrix.assembleCentralCoefficients(sp);
            const int n = static_cast<int>(sp.size());
            std::vector<float> x(n);
            for (int cell = 0; cell < n; ++cell)
                x[cell] = 0.5f + 0.25f * static_cast<float>((cell * 7) % 5);

            std::vector<double> expected(n);
            const std::array<int, 3> strides = matrix.strides();
            for (int cell = 0; cell < n; ++cell) {
                if (isFixedCoefficient(matrix.ap[cell]))
                    continue;
                double sum = double{matrix.ap[cell]} * x[cell];
                const std::array at = {cell % strides[1], cell / strides[1] % matrix.dimensions[1], cell / strides[2]};
                for (int axis = 0; axis < 3; ++axis) {
                    if (at[axis] > 0)
                        sum -= double{matrix.coefficients[axis][0][cell]} * x[cell - strides[axis]];
                    if (at[axis] + 1 < matrix.dimensions[axis])
                        sum -= double{matrix.coefficients[axis][1][cell]} * x[cell + strides[axis]];
                }
                expected[cell] = sum;
            }
            std::vector<float> product(n), residual(n);
            matrix.multiply(product, x);
            EXPECT_LT(relativeError(product, expected), 1e-6);
            const double norm = matrix.residualFactorized(residual, b, x);
            for (int cell = 0; cell < n; ++cell)
                EXPECT_EQ(residual[cell], isFixedCoefficient(matrix.ap[cell]) ? 0.0f : b[cell] - product[cell]) << cell;
            // The norm summed as the rows are formed is the one of the whole vector, to the bit.
            EXPECT_EQ(norm, l1Norm(AllCells{residual.size()}, residual.data()));
        }
}

// A relaxation adds the correction to x as the substitution finishes each row; that must change nothing, also on a
// system whose rows hold more than three entries of a triangle. Nor may the substitution in its two halves.
TEST(SolverAccuracy, AddingTheCorrectionDuringTheSubstitutionChangesNoBit)
{
    for (const bool shuffled : {false, true}) {
        const BoxProblem problem({.shuffled = shuffled});
        const auto holder = problem.solver(Precision::Single, "ILU");
        TLinearSystem<float>& system = static_cast<TSolver<float>&>(*holder).system;
        system.factorize();
        const std::vector<float> r(system.data.su.begin(), system.data.su.end());
        std::vector<float> z(r.size()), x(r.size(), 0.25f), fusedZ(r.size()), fusedX = x;
        system.solveFactorized(z, r);
        ASSERT_LT(std::ranges::count(z, 0.0f), std::ssize(z) / 2);
        for (std::size_t cell = 0; cell < x.size(); ++cell)
            x[cell] += z[cell];
        system.solveFactorizedAndAdd(fusedZ, r, fusedX);
        EXPECT_EQ(fusedZ, z);
        EXPECT_EQ(fusedX, x);
        std::vector<float> halves(r.size());
        system.forwardFactorized(halves, r);
        system.backwardFactorized(halves);
        EXPECT_EQ(halves, z);
    }
}

TEST(SolverAccuracy, SubsystemsPreconditionTheWholeSystem)
{
    const BoxProblem problem({});
    const auto whole = problem.solver(Precision::Double, "ILU"), split = problem.solver(Precision::Double, "ILU");
    std::vector<int> parts(problem.cellCount());
    for (int cell = 0; cell < problem.cellCount(); ++cell)
        parts[cell] = problem.position(cell)[0] / 3;
    split->partitionSystem(3, parts);
    whole->solveUpdate(1000, 1e-11f);
    split->solveUpdate(1000, 1e-11f);
    EXPECT_LT(relativeError(solutionOf(*split), directSolution(problem)), 1e-8);
    EXPECT_GT(split->solverIterations(), whole->solverIterations());
}

TEST(SolverAccuracy, ARenumberedHierarchySolvesTheSameSystem)
{
    const BoxProblem problem({.size = {16, 8, 8}});
    const auto solver = problem.solver(Precision::Double, "AMG");
    solver->partCount = 3;
    const std::vector<int> parts = solver->partitionCells(0);
    ASSERT_EQ(std::ssize(parts), problem.cellCount());
    for (int part = 0; part < 3; ++part)
        EXPECT_NEAR(std::ranges::count(parts, part), problem.cellCount() / 3, 40);

    const auto floats = [](const std::vector<double>& values) {
        return std::vector<float>(values.begin(), values.end());
    };
    std::vector<float> sp = floats(problem.sp), su = floats(problem.su);
    permuteScatter(sp, solver->cellParts);
    permuteScatter(su, solver->cellParts);
    solver->loadEquationSingle(
        {sp, su, floats(problem.aLow), floats(problem.aHigh), problem.graph.faceLowCell, problem.graph.faceHighCell});
    solver->setAmgSettings({.type = AMGCntrl::Cycle::V});
    solver->solveUpdate(100, 1e-9f);
    std::vector<double> solution = solutionOf(*solver);
    permuteGather(solution, solver->cellParts);
    EXPECT_LT(relativeError(solution, directSolution(problem)), 1e-5);

    // More parts than cells: no level has more cells a part than its heaviest cell weighs.
    const auto crowded = problem.solver(Precision::Double, "AMG");
    crowded->partCount = problem.cellCount() + 1;
    std::string error;
    try {
        crowded->partitionCells(0);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Failed to find decomposition graph!\n");
}

TEST(SolverAccuracy, ConjugateResidualsDoNotStallInStrongConvection)
{
    const BoxProblem problem({.size = {24, 6, 4}, .peclet = 10, .shuffled = true});
    const auto solver = problem.solver(Precision::Double, "CR");
    solver->solveUpdate(100, 1e-11f);
    EXPECT_LT(relativeError(solutionOf(*solver), directSolution(problem)), 1e-8);
}
