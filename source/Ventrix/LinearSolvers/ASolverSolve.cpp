// Solves, the application of their corrections, and residual norms.
#include "Ventrix/LinearSolvers/TSolver.h"

#include <utility>

namespace Ventrix {
namespace {

constexpr int normBlock = ASolver::residualBlock;
constexpr int accumulatedResidualBlock = 6;

ResidualNorms normsOf(const LinearSolverState& solver)
{
    return {static_cast<float>(solver.statistics.initialResidual), static_cast<float>(solver.statistics.finalResidual)};
}

void runSelectedSolver(ASolver& solver)
{
    inPrecision(solver, [](auto& self) { self.selectedSolver().solve(self.system); });
}

template <class T>
void solveIfFixed(const Equations<T>& e, int cell)
{
    if (!e.isFreeRow(cell))
        e.dx[cell] = std::exchange(e.su[cell], T(0)) / e.sp[cell];
}

/// The sum over the free rows of |su| + term(cell).
template <class T, class Term>
double sumOverFreeRows(const TLinearSystem<T>& system, Term term)
{
    return sumOverCells(AllCells{system.ap.size()},
                        [=, ap = system.ap.data(), su = system.data.su.data()](std::size_t cell) {
                            const double value = std::abs(su[cell]) + term(cell);
                            return isFixedCoefficient(ap[cell]) ? 0.0 : value;
                        });
}

/// The sum of each row's neighbour coefficients, as a function of the cell: ap less the diagonal source saved in the
/// norm block, which is 0 until it is saved.
template <class T>
auto neighbourSums(const TLinearSystem<T>& system)
{
    const std::span<const T> saved = system.data.usedCellBlock(normBlock);
    return [ap = system.ap.data(), saved = saved.empty() ? nullptr : saved.data()](std::size_t cell) {
        return ap[cell] - (saved ? saved[cell] : T(0));
    };
}

/// The deviation of a value from a reference, as a fraction of it.
struct Deviation {
    explicit Deviation(double value) : reference(value), scale(value != 0 ? 1 / value : 1) {}
    double operator()(double value) const { return (value - reference) * scale; }

    double reference;
    double scale;
};

template <class T>
void raiseToLargestDeviation(const TSolver<T>& solver, Deviation deviation, double& largest)
{
    double result = largest;
    for (std::size_t cell = 0; cell < solver.system.ap.size(); ++cell)
        if (!isFixedCoefficient(solver.system.ap[cell]))
            result = std::max(result, std::abs(deviation(solver.solution[cell])));
    largest = result;
}

} // namespace

ResidualNorms ASolver::solveCorrection(int maxIterations, float normReduction)
{
    setSolverParameters(maxIterations, normReduction);
    runSelectedSolver(*this);
    return normsOf(linearSolver());
}

ResidualNorms ASolver::solveRelaxed(int maxIterations, float normReduction, float relaxation, ValueBounds bounds)
{
    const ResidualNorms norms = solveCorrection(maxIterations, normReduction);
    applyCorrection(relaxation, bounds);
    return norms;
}

ResidualNorms ASolver::solveUpdate(int maxIterations, float normReduction)
{
    setSolverParameters(maxIterations, normReduction);
    solveDefault();
    return normsOf(linearSolver());
}

ResidualNorms ASolver::solveFromGuess(std::span<float> guess, int maxIterations, float normReduction)
{
    setSolverParameters(maxIterations, normReduction);
    visit([&](const auto& equations) { std::ranges::copy(guess, equations.dx.begin()); });
    solveDefault();
    getCorrection(guess);
    return normsOf(linearSolver());
}

void ASolver::solveKeepDiagonal()
{
    runSelectedSolver(*this);
    applyCorrection(1, {});
}

void ASolver::solveDefault()
{
    linearSolver(); // Throws ahead of any change.
    addFaceSums();
    solveKeepDiagonal();
}

void ASolver::solveAll()
{
    linearSolver(); // Throws ahead of any change.
    addExplicitTerms();
    solveDefault();
    clearCellVectors();
}

void ASolver::solveFixedRows()
{
    visit([](const auto& equations) {
        for (int cell = 0; cell < std::ssize(equations.sp); ++cell)
            solveIfFixed(equations, cell);
    });
}

void ASolver::solveFixedRow(int cell)
{
    visit([=](const auto& equations) { solveIfFixed(equations, cell); });
}

void ASolver::applyFixedRowCorrections()
{
    inPrecision(*this, [](auto& self) {
        const auto equations = self.typedEquations();
        for (int cell = 0; cell < std::ssize(equations.sp); ++cell)
            if (!equations.isFreeRow(cell))
                self.solution[cell] += std::exchange(equations.dx[cell], 0);
    });
}

void ASolver::applyFullCorrection()
{
    applyCorrection(1, {});
    clearCorrection();
}

void ASolver::applyCorrection(float relaxation, ValueBounds bounds)
{
    inPrecision(*this, [=]<class T>(TSolver<T>& self) {
        const std::span<T> x = self.solution, dx = self.system.data.correction;
        const T factor = relaxation, lower = bounds.lower, upper = bounds.upper;
        forEachCell(AllCells{dx.size()}, [=](std::size_t i) { x[i] = bounded(x[i] + factor * dx[i], lower, upper); });
    });
}

void ASolver::applyMappedCorrection(std::span<const int> map, std::span<const double> corrections, double relaxation,
                                    ValueBounds bounds)
{
    inPrecision(*this, [=]<class T>(TSolver<T>& self) {
        for (std::size_t i = 0; i < corrections.size(); ++i)
            if (const int cell = map[i]; cell >= 0) {
                self.system.data.correction[cell] = corrections[i];
                self.solution[cell] =
                    bounded<T>(self.solution[cell] + relaxation * corrections[i], bounds.lower, bounds.upper);
            }
    });
}

// A solve in passes ---------------------------------------------------------------------------------------------------

void ASolver::setUpSolver(int maxIterations)
{
    inPrecision(*this, [=](auto& self) { self.selectedSolver().setUp(self.system, maxIterations); });
}

ResidualNorms ASolver::solveOrCycle(int maxIterations, float normReduction)
{
    setSolverParameters(maxIterations, normReduction);
    inPrecision(*this, [](auto& self) { self.selectedSolver().solveOrCycle(self.system); });
    return normsOf(linearSolver());
}

void ASolver::saveState()
{
    inPrecision(*this, [](auto& self) {
        auto& data = self.system.data;
        data.savedSu = data.su;
        data.accumulatedCorrection = data.correction;
    });
}

void ASolver::restoreSu()
{
    inPrecision(*this, [](auto& self) { std::ranges::copy(self.system.data.savedSu, self.system.data.su.begin()); });
}

void ASolver::accumulateCorrection()
{
    inPrecision(*this, [](auto& self) {
        auto& data = self.system.data;
        data.accumulatedCorrection.resize(data.correction.size());
        addInPlace(AllCells{data.correction.size()}, data.accumulatedCorrection.data(), data.correction.data());
    });
    clearCorrection();
}

void ASolver::restoreCorrection()
{
    inPrecision(*this, [](auto& self) {
        std::ranges::copy(self.system.data.accumulatedCorrection, self.system.data.correction.begin());
    });
}

double ASolver::accumulatedCorrectionValue(int cell) const
{
    return inPrecision(*this, [=](auto& self) -> double { return self.system.data.accumulatedCorrection[cell]; });
}

double ASolver::accumulatedResidualNorm()
{
    return inPrecision(*this, []<class T>(TSolver<T>& self) {
        LinearSystemData<T>& data = self.system.data;
        std::vector<T>& residual = data.cellBlock(accumulatedResidualBlock);
        const double norm = self.system.residual(residual, data.su, data.accumulatedCorrection);
        std::ranges::copy(residual, data.su.begin());
        return norm;
    });
}

// Norms ---------------------------------------------------------------------------------------------------------------

double ASolver::residualNorm()
{
    const double norm = inPrecision(*this, [](auto& self) {
        auto& data = self.system.data;
        return self.system.residual(data.cellBlock(normBlock), data.su, data.correction);
    });
    return parallelCntrl() ? Mpi::sum(norm) : norm;
}

void ASolver::restoreSuFromBlock()
{
    inPrecision(*this, [](auto& self) { self.system.data.su = self.system.data.cellBlock(normBlock); });
}

void ASolver::saveDiagonalSource()
{
    inPrecision(*this, [](auto& self) { self.system.data.cellBlock(normBlock) = self.system.data.sp; });
}

double ASolver::rowResidualTerm(int cell, double scale) const
{
    return inPrecision(*this, [=](auto& self) {
        return std::abs(neighbourSums(self.system)(cell) * scale) + std::abs(self.system.data.su[cell]);
    });
}

double ASolver::maxCouplingTerm(int cell) const
{
    return inPrecision(*this, [=](auto& self) -> double { return self.system.maxFaceTerm(cell, self.solution); });
}

// The free rows one after the other, as sumOverFreeRows() sums them, with the question whether the diagonal source is
// saved asked once for the whole pass.
double ASolver::residualNormalisation() const
{
    return inPrecision(*this, []<class T>(const TSolver<T>& self) {
        const std::span<const T> saved = self.system.data.usedCellBlock(normBlock);
        const T* const ap = self.system.ap.data();
        const T* const su = self.system.data.su.data();
        const T* const solution = self.solution.data();
        double sum = 0;
        const auto sumRows = [&](auto neighbourSum) {
            for (std::size_t cell = 0; cell < self.system.ap.size(); ++cell) {
                const double value = std::abs(su[cell]) + std::abs(neighbourSum(cell) * solution[cell]);
                sum += isFixedCoefficient(ap[cell]) ? 0.0 : value;
            }
        };
        if (saved.empty())
            sumRows([=](std::size_t cell) { return ap[cell] - T(0); });
        else
            sumRows([=, saved = saved.data()](std::size_t cell) { return ap[cell] - saved[cell]; });
        return sum;
    });
}

double ASolver::relativeResidualSum(double reference, double& maxChange) const
{
    const Deviation deviation(reference);
    return inPrecision(*this, [&](auto& self) {
        raiseToLargestDeviation(self, deviation, maxChange);
        return sumOverFreeRows(self.system, [&, neighbourSum = neighbourSums(self.system)](std::size_t cell) {
            return std::abs(neighbourSum(cell) * deviation(self.solution[cell]));
        });
    });
}

double ASolver::couplingResidualSum(double reference, double& maxChange) const
{
    return inPrecision(*this, [&]<class T>(const TSolver<T>& self) {
        raiseToLargestDeviation(self, Deviation(reference), maxChange);
        std::vector<T> terms(self.system.ap.size());
        self.system.maxFaceTerms(terms, self.solution);
        // Each row's term is rounded to single precision, whatever the system's, before the sum in double.
        const T* const ap = self.system.ap.data();
        const T* const su = self.system.data.su.data();
        double sum = 0;
        for (std::size_t cell = 0; cell < terms.size(); ++cell)
            if (!isFixedCoefficient(ap[cell]))
                sum += static_cast<float>(std::abs(su[cell]) + terms[cell]);
        return sum;
    });
}

void ASolver::getResidual(std::span<float> residual) const
{
    visit([=](const auto& equations) {
        for (int cell = 0; cell < std::ssize(residual); ++cell)
            residual[cell] = equations.isFreeRow(cell) ? equations.su[cell] : 0;
    });
}

} // namespace Ventrix
