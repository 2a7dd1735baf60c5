// Whole-equation assembly steps, and boundaries.
#include "Ventrix/LinearSolvers/TSolver.h"

#include <unordered_map>

namespace Ventrix {
namespace {

/// Adds to su, `sign` times, the upwind and diffusive fluxes that the equation's coefficients carry at the values x.
template <class T>
void addFaceFluxes(std::span<T> su, std::span<const T> x, const ASolver::SingleEquation& equation, T sign)
{
    for (std::size_t face = 0; face < equation.lowCell.size(); ++face) {
        const int low = equation.lowCell[face], high = equation.highCell[face];
        if (low < 0 || high < 0)
            continue;
        const T difference = sign * (x[high] - x[low]);
        su[low] += equation.aLow[face] * difference;
        su[high] -= equation.aHigh[face] * difference;
    }
}

} // namespace

EquationRef ASolver::equations() const
{
    // A view, like a span: its constness is not that of the values.
    return inPrecision(const_cast<ASolver&>(*this), [](auto& self) { return EquationRef(self.typedEquations()); });
}

void ASolver::clearCellVectors()
{
    inPrecision(*this, [](auto& self) { self.system.data.fill(0); });
}

void ASolver::clearEquation()
{
    clearCellVectors();
    visit([](const auto& equations) {
        std::ranges::fill(equations.aLow, 0);
        std::ranges::fill(equations.aHigh, 0);
    });
}

void ASolver::addFaceSums()
{
    inPrecision(*this, [](auto& self) { self.system.addFaceSums(); });
}

void ASolver::scaleDiagonal(double fraction)
{
    inPrecision(*this, [=]<class T>(TSolver<T>& self) {
        for (T& diagonal : self.system.ap)
            diagonal *= T(1 + fraction);
    });
}

void ASolver::scaleDiagonalOnCells(std::span<const int> cells, double fraction)
{
    inPrecision(*this, [=]<class T>(TSolver<T>& self) {
        for (const int cell : cells)
            self.system.ap[cell] *= T(1 + fraction);
    });
}

void ASolver::addExplicitTerms()
{
    inPrecision(*this, [&]<class T>(TSolver<T>& self) {
        const Equations<T> e = self.typedEquations();
        for (const SolverBoundary<T>& boundary : self.boundaries)
            for (std::size_t entry = 0; entry < boundary.cells.size(); ++entry)
                e.addSources(boundary.cells[entry], std::max(boundary.coefficients[entry], T(0)),
                             boundary.flux(entry, e.x));

        // A face with a cell of -1 has no neighbour to exchange with, and its value would be read before the vector.
        for (int face = 0; face < graph.numberOfFaces(); ++face) {
            if (!graph.isInnerFace(face))
                continue;
            const int low = graph.faceLowCell[face], high = graph.faceHighCell[face];
            const T difference = e.x[high] - e.x[low];
            e.su[low] += e.aLow[face] * difference;
            e.su[high] -= e.aHigh[face] * difference;
        }
    });
}

void ASolver::loadEquation(std::span<const double> su, std::span<const double> sp, std::span<const double> aLow,
                           std::span<const double> aHigh)
{
    visit([&](const auto& e) {
        std::copy_n(su.begin(), e.su.size(), e.su.begin());
        std::copy_n(sp.begin(), e.sp.size(), e.sp.begin());
        std::copy_n(aLow.begin(), e.aLow.size(), e.aLow.begin());
        std::copy_n(aHigh.begin(), e.aHigh.size(), e.aHigh.begin());
    });
}

void ASolver::loadEquationSingle(const SingleEquation& equation)
{
    inPrecision(*this, [&](auto& self) {
        if (self.system.data.sp.empty())
            self.system.setUp(graphInUse());
        const auto e = self.typedEquations();
        std::copy_n(equation.sp.begin(), e.sp.size(), e.sp.begin());
        std::copy_n(equation.su.begin(), e.su.size(), e.su.begin());
        for (std::size_t face = 0; face < e.aLow.size(); ++face) {
            const int low = equation.lowCell[face], high = equation.highCell[face];
            const bool turned = !cellParts.empty() && low >= 0 && high >= 0 && cellParts[high] < cellParts[low];
            e.aLow[face] = (turned ? equation.aHigh : equation.aLow)[face];
            e.aHigh[face] = (turned ? equation.aLow : equation.aHigh)[face];
        }
    });
}

void ASolver::loadEquationWithFluxCorrection(std::span<const float> field, const SingleEquation& equation)
{
    addFaceFluxes(equation.su, field, equation, -1.0f);
    loadEquationSingle(equation);
    visit([&]<class T>(const Equations<T>& e) { addFaceFluxes(e.su, e.x, equation, T(1)); });
}

void ASolver::copyEquationOut(std::span<double> dx, std::span<double> sp, std::span<double> su, std::span<double> aLow,
                              std::span<double> aHigh) const
{
    visit([&](const auto& e) {
        std::copy_n(e.dx.begin(), dx.size(), dx.begin());
        std::copy_n(e.sp.begin(), dx.size(), sp.begin());
        std::copy_n(e.su.begin(), dx.size(), su.begin());
        std::copy_n(e.aLow.begin(), aLow.size(), aLow.begin());
        std::copy_n(e.aHigh.begin(), aLow.size(), aHigh.begin());
    });
}

void ASolver::getMappedRows(std::span<const int> map, std::span<double> x, std::span<double> sp,
                            std::span<double> su) const
{
    visit([&](const auto& e) {
        for (std::size_t i = 0; i < x.size(); ++i)
            if (const int cell = map[i]; cell >= 0) {
                x[i] = e.x[cell];
                sp[i] = e.sp[cell];
                su[i] = e.su[cell];
            }
    });
}

// Boundaries ----------------------------------------------------------------------------------------------------------

void ASolver::addBoundary(std::span<const int> cells, std::span<const double> values,
                          std::span<const double> coefficients)
{
    inPrecision(*this, [&](auto& self) {
        auto& boundary = self.boundaries.emplace_back();
        boundary.cells.assign(cells.begin(), cells.end());
        boundary.values.assign(values.begin(), values.begin() + cells.size());
        boundary.coefficients.assign(coefficients.begin(), coefficients.begin() + cells.size());
    });
}

ASolver::FluxTotals ASolver::boundaryFluxTotals()
{
    FluxTotals totals;
    inPrecision(*this, [&](auto& self) {
        for (auto& boundary : self.boundaries) {
            boundary.inflowTotal = boundary.outflowTotal = 0;
            for (std::size_t entry = 0; entry < boundary.cells.size(); ++entry) {
                const double flux = boundary.flux(entry, self.solution);
                (flux > 0 ? boundary.inflowTotal : boundary.outflowTotal) += std::abs(flux);
            }
            totals.inflow += boundary.inflowTotal;
            totals.outflow += boundary.outflowTotal;
        }
    });
    return totals;
}

std::span<const int> ASolver::largestInflowBoundaryCells() const
{
    return inPrecision(*this, [](auto& self) {
        std::span<const int> cells;
        double largest = 0;
        for (const auto& boundary : self.boundaries)
            if (boundary.inflowTotal > largest) {
                largest = boundary.inflowTotal;
                cells = boundary.cells;
            }
        return cells;
    });
}

void ASolver::renumberBoundaryCells(std::span<const int> newGlobal, std::vector<int>& oldGlobal)
{
    std::unordered_map<int, int> newCell;
    for (int cell = 0; cell < std::ssize(newGlobal); ++cell)
        newCell.try_emplace(newGlobal[cell], cell);

    inPrecision(*this, [&](auto& self) {
        auto renumbered = self.boundaries;
        for (auto& boundary : renumbered)
            for (int& cell : boundary.cells) {
                const auto found = newCell.find(oldGlobal.at(cell));
                if (found == newCell.end())
                    throw std::runtime_error("A boundary cell is missing from the new cell order!\n");
                cell = found->second;
            }
        self.boundaries = std::move(renumbered);
    });
    oldGlobal.assign(newGlobal.begin(), newGlobal.end());
}

} // namespace Ventrix
