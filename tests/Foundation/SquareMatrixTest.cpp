#include "Foundation/Maths/SquareMatrix.h"

#include <gtest/gtest.h>

namespace {

Utilities::SquareMatrix<double> matrixOf(const std::vector<std::vector<double>>& rows)
{
    Utilities::SquareMatrix<double> matrix(static_cast<int>(rows.size()));
    for (int row = 0; row < matrix.size(); ++row)
        for (int column = 0; column < matrix.size(); ++column)
            matrix.element(row, column) = rows[row][column];
    return matrix;
}

TEST(SquareMatrix, SolvesEquationsThatNeedSeveralRowSwaps)
{
    auto matrix = matrixOf({{0, 2, 1, 7}, {1, 1, 0, 1}, {4, 4, 3, 0}, {2, 9, 1, 1}});
    const std::vector<double> expected{1, -2, 3, 0.5};
    std::vector<double> b(4), x(4);
    matrix.multiply(expected, b);
    EXPECT_EQ(b, (std::vector<double>{2.5, -0.5, 5, -12.5}));
    matrix.luDecompose();
    matrix.luSolve(x, b);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(x[i], expected[i], 1e-12);
}

TEST(SquareMatrix, NamesTheUnknownThatIsNotDetermined)
{
    try {
        matrixOf({{1, 2, 0}, {2, 4, 1}, {4, 8, 5}}).luDecompose();
        FAIL();
    } catch (const Utilities::SingularMatrixError& error) {
        EXPECT_EQ(error.index, 1);
    }
}

} // namespace
