#include "Ventrix/LinearSolvers/AMGLinearSolver.h"
#include "Ventrix/LinearSolvers/BoxProblem.h"

#include <gtest/gtest.h>

using namespace Ventrix;

namespace {

struct Equation {
    BoxProblem problem{{}};
    StructuredMatrixData matrix = problem.structured(0, 8);
    std::vector<float> sp{problem.sp.begin(), problem.sp.end()};
    std::vector<float> b{problem.su.begin(), problem.su.end()};
    std::vector<float> x = std::vector<float>(sp.size());

    LinearEquation assemble()
    {
        matrix.assembleCentralCoefficients(sp);
        return {.matrix = matrix, .x = x, .b = b, .sp = sp, .regions = {problem.number}};
    }
};

/// One node without a source, joined to two cells by equal conductances: it takes their mean.
struct NodeLink : NetworkLink {
    static constexpr int cells[] = {8, 300};
    static constexpr float conductance = 4;
    std::vector<float> fixedCorrections;

    void takeFixedCorrections(std::span<const float> corrections) override
    {
        fixedCorrections.assign(corrections.begin(), corrections.end());
    }

    void updateSource(std::span<const float> correction, std::span<float> source) override
    {
        if (passes++ == 0)
            firstCorrection.assign(correction.begin(), correction.end());
        for (const int cell : cells)
            source[cell] += conductance * (correction[cells[0]] + correction[cells[1]]) / 2;
    }

    int passes = 0;
    std::vector<float> firstCorrection;
};

} // namespace

TEST(MainSolvers, StopAtOnceWhenThereIsNothingToGain)
{
    for (const auto& solver : createLinearSolvers()) {
        SCOPED_TRACE(solver->name());
        Equation settled;
        std::ranges::fill(settled.b, 0.0f);
        EXPECT_EQ(solver->solve(settled.assemble(), {100, 0.1f}).iterations, 0);

        Equation broken;
        broken.b[5] = NAN;
        const SolveResult result = solver->solve(broken.assemble(), {100, 0.1f});
        EXPECT_TRUE(std::isnan(result.finalResidual));
        EXPECT_EQ(result.iterations.value_or(0), 0);
        EXPECT_EQ(broken.x[6], 0);

        // Every row fixed: each value is its right-hand side over its central coefficient, and nothing iterates.
        Equation fixed;
        std::ranges::fill(fixed.sp, 1e12f);
        const LinearEquation linear = fixed.assemble();
        const std::vector<float> ap(linear.matrix.ap.begin(), linear.matrix.ap.end());
        const std::vector<float> source = fixed.b;
        EXPECT_EQ(solver->solve(linear, {100, 0.1f}).iterations.value_or(0), 0);
        for (std::size_t cell = 0; cell < ap.size(); cell += 37)
            EXPECT_FLOAT_EQ(fixed.x[cell], source[cell] / ap[cell]) << cell;
    }
}

TEST(MainSolvers, StopByTheReductionWhateverTheCallersLevelOfConvergence)
{
    for (const auto& solver : createLinearSolvers()) {
        SCOPED_TRACE(solver->name());
        std::vector<SolveResult> results;
        for (const float level : {0.0f, 1e30f}) {
            Equation equation;
            results.push_back(solver->solve(equation.assemble(), {.maxIterations = 100,
                                                                  .relativeReduction = 1e-3f,
                                                                  .absoluteTolerance = level}));
        }
        ASSERT_GT(results[0].iterations.value_or(0), 1);
        EXPECT_EQ(results[1].iterations, results[0].iterations);
        EXPECT_EQ(results[1].finalResidual, results[0].finalResidual);
    }
}

TEST(MainSolvers, ReportAndStoreTheTrueResidual)
{
    Equation equation;
    std::vector<float> store(equation.x.size()), product(equation.x.size());
    LinearEquation linear = equation.assemble();
    linear.residualStore = store;
    CR_ILU0_LinearSolver solver;
    EXPECT_FALSE(solver.solve(equation.assemble(), {.maxIterations = 3, .divergenceLimit = 1}).iterations) << "above the divergence limit";
    equation.b.assign(equation.problem.su.begin(), equation.problem.su.end());
    const SolveResult result = solver.solve(linear, {3, 0});

    equation.matrix.multiply(product, equation.x);
    double first = 0, last = 0;
    for (std::size_t cell = 0; cell < store.size(); ++cell) {
        first += std::abs(store[cell]);
        last += std::abs(equation.b[cell] - product[cell]);
    }
    EXPECT_EQ(result.iterations, 3);
    EXPECT_NEAR(result.initialResidual, first, 1e-5 * first);
    EXPECT_NEAR(result.finalResidual, last, 1e-3 * last);
    EXPECT_LT(last, first);
}

TEST(MainSolvers, ConvergeTogetherWithALinkedNetwork)
{
    for (const auto& solver : createLinearSolvers()) {
        if (solver->name() == "CR_ILU0_MR")
            continue;
        SCOPED_TRACE(solver->name());
        Equation equation;
        NodeLink link;
        link.maxLocalIterations = 1000;
        for (const int cell : NodeLink::cells)
            equation.sp[cell] += NodeLink::conductance;
        std::vector<float> source = equation.b, product = source;
        LinearEquation linear = equation.assemble();
        linear.networkLink = &link;
        const SolveResult result = solver->solve(linear, {1000, 1e-4f});
        EXPECT_GT(link.passes, 2);

        // The local reduction, 0.1 (multigrid: 0.15), ends a pass long before its limit of iterations.
        const double firstPass =
            equation.matrix.residual(product, source, link.firstCorrection) / result.initialResidual;
        EXPECT_LT(firstPass, 0.15);
        EXPECT_GT(firstPass, 0.005);

        const int fixedCell = equation.problem.cellCount() - 3;
        EXPECT_FLOAT_EQ(link.fixedCorrections[fixedCell], source[fixedCell] / 1e10f);
        EXPECT_EQ(equation.x[fixedCell], 0);

        link.updateSource(equation.x, source);
        EXPECT_LT(equation.matrix.residual(product, source, equation.x), 1.1e-4 * result.initialResidual);
    }
}

/// The solvers of a matrix share their scratch, so that none may rely on what it held after the solve before.
TEST(MainSolvers, SolveAlikeWhateverTheOtherSolversOfTheirMatrixSolvedBefore)
{
    for (std::size_t index = 0; index < createLinearSolvers().size(); ++index) {
        std::vector<std::vector<float>> solutions;
        for (const bool othersFirst : {false, true}) {
            Equation equation;
            const auto solvers = createLinearSolvers();
            findLinearSolver<AMGLinearSolver>(solvers)->buildLevels(equation.matrix, 10);
            SCOPED_TRACE(solvers[index]->name());
            const auto assemble = [&] {
                LinearEquation linear = equation.assemble();
                const std::span<const int> cells = equation.problem.number;
                linear.regions = {cells.first(216), cells.subspan(216)};
                return linear;
            };
            if (othersFirst)
                for (const auto& other : solvers)
                    if (other != solvers[index]) {
                        std::ranges::fill(equation.x, 3.0f);
                        std::ranges::transform(equation.problem.su, equation.b.begin(),
                                               [](double su) { return static_cast<float>(7 - 2 * su); });
                        other->solve(assemble(), {20, 1e-6f});
                    }
            std::ranges::fill(equation.x, 0.0f);
            equation.b.assign(equation.problem.su.begin(), equation.problem.su.end());
            ASSERT_GT(solvers[index]->solve(assemble(), {5, 1e-6f}).iterations.value_or(1), 0);
            solutions.push_back(equation.x);
        }
        EXPECT_EQ(solutions[1], solutions[0]);
    }
}

/// The per-region solver reports the most iterations of any region, not their sum, and its first residual as its last.
TEST(MainSolvers, ThePerRegionSolverCountsItsLongestRegionAndReportsItsFirstResidual)
{
    Equation equation;
    LinearEquation linear = equation.assemble();
    const std::span<const int> cells = equation.problem.number;
    linear.regions = {cells.first(216), cells.subspan(216)};
    CR_ILU0_MR_LinearSolver solver;
    const SolveResult result = solver.solve(linear, {5, 1e-9f});
    EXPECT_EQ(result.iterations, 5);
    EXPECT_GT(result.initialResidual, 0);
    EXPECT_EQ(result.finalResidual, result.initialResidual);
}
