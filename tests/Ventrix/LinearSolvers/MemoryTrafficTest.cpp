#include "Ventrix/LinearSolvers/BoxProblem.h"
#include "Ventrix/LinearSolvers/VectorKernels.h"
#include "Ventrix/Parallel/MemoryTraffic.h"

#include <gtest/gtest.h>

using namespace Ventrix;
using MemoryTraffic::Pass;

namespace {

/// What the kernels counted since `before`, row by row.
std::vector<MemoryTraffic::Counts> since(const std::vector<MemoryTraffic::Counts>& before)
{
    const std::span<const MemoryTraffic::Counts> now = MemoryTraffic::totals();
    std::vector<MemoryTraffic::Counts> added(now.begin(), now.end());
    for (std::size_t row = 0; row < before.size(); ++row)
        for (int pass = 0; pass < MemoryTraffic::passCount; ++pass)
            added[row][pass] -= before[row][pass];
    return added;
}

std::vector<MemoryTraffic::Counts> snapshot()
{
    const std::span<const MemoryTraffic::Counts> now = MemoryTraffic::totals();
    return {now.begin(), now.end()};
}

std::int64_t of(const MemoryTraffic::Counts& counts, Pass pass)
{
    return counts[static_cast<int>(pass)];
}

} // namespace

TEST(MemoryTraffic, TheKernelsCountTheirArraysUnderTheEquationBeingSolved)
{
    const BoxProblem problem{{}};
    StructuredMatrixData matrix = problem.structured(0, 8);
    const std::vector<float> sp(problem.sp.begin(), problem.sp.end()), b(problem.su.begin(), problem.su.end());
    const auto n = static_cast<std::int64_t>(sp.size()), floats = n * 4;
    std::vector<float> x(n, 1.0f), r(n), z(n);
    {
        const MemoryTraffic::EquationScope outer(1);
        const std::vector<MemoryTraffic::Counts> before = snapshot();
        {
            const MemoryTraffic::EquationScope inner(3);
            matrix.assembleCentralCoefficients(sp);
            matrix.residual(r, b, x); // whether x is 0, then b - A x and its norm in one pass
            matrix.factorize();
            matrix.solveFactorized(z, r);
        }
        matrix.multiply(z, x); // the outer equation's again
        const std::vector<MemoryTraffic::Counts> added = since(before);
        ASSERT_GE(added.size(), 5u);
        const MemoryTraffic::Counts& third = added[4];
        EXPECT_EQ(of(third, Pass::assembly), 8 * floats);
        EXPECT_EQ(of(third, Pass::product), 0);
        EXPECT_EQ(of(third, Pass::residual), 11 * floats);
        EXPECT_EQ(of(third, Pass::factorisation), 10 * floats);
        EXPECT_EQ(of(third, Pass::substitution), 12 * floats);
        EXPECT_EQ(of(added[2], Pass::product), 9 * floats);
        for (const std::size_t row : {std::size_t{0}, std::size_t{1}, std::size_t{3}})
            for (int pass = 0; pass < MemoryTraffic::passCount; ++pass)
                EXPECT_EQ(added[row][pass], 0) << row << ' ' << MemoryTraffic::passNames[pass];
    }
    // Between equations once the scopes have closed.
    const std::vector<MemoryTraffic::Counts> before = snapshot();
    EXPECT_EQ(dotProduct(AllCells{sp.size()}, x.data(), z.data()), dotProduct(AllCells{sp.size()}, z.data(), x.data()));
    EXPECT_EQ(of(since(before)[0], Pass::vectors), 2 * 2 * floats);
}
