#include "FNSolver/LinearSystem.h"

#include "FNSolver/Errors.h"
#include "Foundation/Maths/NearlyEqual.h"
#include "Foundation/Maths/SquareMatrix.h"

#include <Eigen/SparseLU>

namespace FNSolver {

namespace {

/// Calls `add(row, column, coefficient)` for every term, and returns the right-hand side.
std::vector<double> assemble(std::span<const HydraulicEquation> equations, auto add)
{
    std::vector<double> rightHandSide;
    for (std::size_t row = 0; row < equations.size(); ++row) {
        if (equations[row].terms.empty())
            throw Ventrix::UnderConstrainedError("Solution matrix has a row of zeros!\n", row);
        for (const auto& [variable, coefficient] : equations[row].terms)
            add(static_cast<int>(row), static_cast<int>(variable), coefficient);
        rightHandSide.push_back(equations[row].rightHandSide);
    }
    return rightHandSide;
}

} // namespace

double HydraulicEquation::leftHandSide(std::span<const double> solution) const
{
    double sum = 0;
    for (const EquationTerm& term : terms)
        sum += term.coefficient * solution[term.variable];
    return sum;
}

bool HydraulicEquation::holds(std::span<const double> solution, double tolerance) const
{
    const double sum = leftHandSide(solution);
    if (rightHandSide != 0 && sum != 0)
        return Utilities::nearlyEqual(sum, rightHandSide, tolerance);
    if (rightHandSide == 0 && std::abs(sum) <= 0x1p-26)
        return true;
    double size = 0;
    for (const EquationTerm& term : terms)
        size += std::abs(term.coefficient * solution[term.variable]);
    return std::abs(rightHandSide - sum) <= (size == 0 ? 1 : size) * tolerance;
}

std::vector<double> solveDense(std::span<const HydraulicEquation> equations)
{
    Utilities::SquareMatrix<double> matrix(static_cast<int>(equations.size()));
    // Two terms of one variable add up, as they do in the sparse system: replacing the first would make the two
    // solves give different answers to the same equations.
    const auto rightHandSide =
        assemble(equations, [&](int row, int column, double value) { matrix.element(row, column) += value; });
    try {
        matrix.luDecompose();
    } catch (const Utilities::SingularMatrixError& error) {
        throw Ventrix::UnderConstrainedError(error.what(), error.index);
    }
    std::vector<double> solution(equations.size());
    matrix.luSolve(solution, rightHandSide);
    return solution;
}

std::vector<double> solveSparse(std::span<const HydraulicEquation> equations)
{
    const auto size = static_cast<Eigen::Index>(equations.size());
    std::vector<Eigen::Triplet<double>> triplets;
    const auto rightHandSide =
        assemble(equations, [&](int row, int column, double value) { triplets.emplace_back(row, column, value); });
    Eigen::SparseMatrix<double> matrix(size, size);
    matrix.setFromTriplets(triplets.begin(), triplets.end());

    Eigen::SparseLU<Eigen::SparseMatrix<double>> factors(matrix);
    const auto check = [&](const char* failure) {
        if (factors.info() != Eigen::Success)
            throw Ventrix::UnderConstrainedError(failure + factors.lastErrorMessage() + "\n", 0);
    };
    check("SparseMatrix: Decomposition Error!\n");
    std::vector<double> solution(equations.size());
    Eigen::VectorXd::Map(solution.data(), size) = factors.solve(Eigen::VectorXd::Map(rightHandSide.data(), size));
    check("SparseMatrix: Solver Failed!\n");
    return solution;
}

} // namespace FNSolver
