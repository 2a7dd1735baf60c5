#include "Ventrix/LinearSolvers/Direct/EigenMatrix.h"
#include "Ventrix/LinearSolvers/Direct/RegionSystemSolver.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseLU>

#include <variant>

namespace Ventrix {
namespace {

using Matrix = Eigen::SparseMatrix<double>;
using Vector = Eigen::VectorXd;
using Lu = Eigen::SparseLU<Matrix>;
using Cholesky = Eigen::SimplicialLDLT<Matrix>;
using ConjugateGradients = Eigen::ConjugateGradient<Matrix, Eigen::Lower, Eigen::IncompleteCholesky<double>>;

/// A direct solve that leaves more of the right-hand side than this has met a singular matrix.
constexpr double largestDirectResidual = 0.01;

[[noreturn]] void fail(const std::string& solverName)
{
    throw std::runtime_error("The linear solver " + solverName +
                             " has failed: its matrix is singular! Please change linear solver!\n");
}

bool isSymmetric(const Matrix& matrix)
{
    return (matrix - Matrix(matrix.transpose())).norm() <= std::numeric_limits<double>::epsilon() * matrix.norm();
}

} // namespace

struct SparseRegionSystemSolver::Factors {
    std::string solverName;
    CFDGeometry::CsrSystem system;
    Matrix matrix;
    std::variant<Lu, Cholesky, ConjugateGradients> method;

    Factors(std::string name, const CFDGeometry::CsrSystem& given)
        : solverName(std::move(name)), system(given), matrix(eigenMatrixOf<Matrix>(given))
    {
        // Cholesky and conjugate gradients hold only for a symmetric matrix: one that is not is factorised by LU under
        // their names, where they would give a wrong solution without a word.
        if (solverName != LinearSolverNames::sparseLu && isSymmetric(matrix)) {
            if (solverName == LinearSolverNames::icholConjugateGradients)
                method.emplace<ConjugateGradients>();
            else
                method.emplace<Cholesky>();
        }
        const auto factorise = [&](auto& solver) {
            solver.compute(matrix);
            return solver.info() == Eigen::Success;
        };
        if (!std::visit(factorise, method))
            fail(solverName);
    }

    bool areFor(const std::string& name, const CFDGeometry::CsrSystem& other) const
    {
        return name == solverName && other.values == system.values && other.columnIndices == system.columnIndices &&
               other.rowPositions == system.rowPositions;
    }
};

SparseRegionSystemSolver::SparseRegionSystemSolver() = default;
SparseRegionSystemSolver::~SparseRegionSystemSolver() = default;

bool SparseRegionSystemSolver::supportsMethod(std::string_view name)
{
    return name == LinearSolverNames::sparseLu || name == LinearSolverNames::cholesky ||
           name == LinearSolverNames::distributedCholesky || name == LinearSolverNames::icholConjugateGradients;
}

void SparseRegionSystemSolver::solveSystem(LinearSolverSettings& settings, const CFDGeometry::CsrSystem& system,
                                           std::span<double> solution)
{
    const Vector b = Eigen::Map<const Vector>(system.rightHandSide.data(), system.rowCount());
    if (b.isZero(0))
        return;
    // The factors are kept while the matrix stays the same, where factorising at every solve would repeat the same
    // work for every right-hand side that a region's unchanged system is given.
    if (!factors_ || !factors_->areFor(settings.solverName, system)) {
        factors_.reset(); // first, for the memory
        factors_ = std::make_unique<Factors>(settings.solverName, system);
        ++factorisationCount_;
    }

    auto* const gradients = std::get_if<ConjugateGradients>(&factors_->method);
    if (gradients)
        gradients->setMaxIterations(settings.maxIterations).setTolerance(settings.tolerance);
    const Vector x = std::visit([&](const auto& solver) -> Vector { return solver.solve(b); }, factors_->method);
    // A singular matrix fails the solve with its solver's name, where its solution of infinities, or one that leaves
    // most of the right-hand side, would be handed on as the region's answer.
    if (!x.allFinite() || (!gradients && (b - factors_->matrix * x).norm() > largestDirectResidual * b.norm()))
        fail(settings.solverName);
    std::copy_n(x.data(), x.size(), solution.begin());
}

} // namespace Ventrix
