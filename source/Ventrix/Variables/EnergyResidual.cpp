#include "Ventrix/Variables/EnergyResidual.h"

#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/ASolver.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Monitors/TerminationFactor.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ventrix {
namespace {

/// Temperatures in °C are far larger than their differences, so the plain sum is scaled down.
constexpr double plainSumShare = 0.05;
/// A field that departs less than this from the reference temperature, relative to it, gives no scale.
constexpr double leastDeviation = 1e-5;

struct ResidualSum {
    double sum = 0;
    double largestDeviation = 0;
};

/// Adds up term(equation, cell, deviation) over the rows that are not fixed.
template <class Term>
ResidualSum sumOverFreeRows(SolutionMatrix& matrix, double reference, Term term)
{
    const double perReference = reference != 0 ? 1 / reference : 1;
    return matrix.VisitEquation([&](const auto& equation) {
        ResidualSum total;
        for (int cell = 0; cell < std::ssize(equation.x); ++cell) {
            if (!equation.isFreeRow(cell))
                continue;
            const double deviation = (equation.x[cell] - reference) * perReference;
            total.largestDeviation = std::max(total.largestDeviation, std::abs(deviation));
            total.sum += term(equation, cell, deviation);
        }
        return total;
    });
}

/// Each cell counts with the largest flux through one of its faces.
ResidualSum cellFluxSum(SolutionMatrix& matrix, double reference)
{
    if (const ASolver* system = matrix.GetLinearSystem()) {
        ResidualSum total;
        total.sum = system->couplingResidualSum(reference, total.largestDeviation);
        return total;
    }
    const std::span<const float> temperature = matrix.currentVariable->floatValues();
    return sumOverFreeRows(matrix, reference, [&](const auto& equation, int cell, double) {
        return std::abs(equation.su[cell]) + matrix.GetMaxNeighbourFlux(cell, temperature);
    });
}

/// The heat that the cells take up or give off in the present time step, in the unit of the equation.
double storedHeatSum(SolutionMatrix& matrix)
{
    if (!matrix.GetProject().isTransient())
        return 0;
    const auto volumes = matrix.GetGrid().cellVolumes();
    const auto density = matrix.densities(), heatRatio = matrix.specificHeatRatios();
    const double stored = matrix.currentVariable->visitValuesAndPrevious([&](auto, auto previous) {
        const auto term = [&](const auto& equation, int cell, double) {
            return volumes[cell] * density[cell] * (heatRatio.empty() ? 1 : heatRatio[cell]) *
                   std::abs(equation.x[cell] - previous[cell]);
        };
        return previous.empty() ? 0 : sumOverFreeRows(matrix, 0, term).sum;
    });
    return stored / matrix.GetProject().timeStep();
}

/// The scale whose stop level is what the rounding of the temperatures leaves, but never more than the plain one.
/// Floats cannot bring the residual of a field that holds strongly coupled cells far from 0 °C (a two-resistor
/// junction, a copper block) below it, though its heat flows ask for a lower stop; but the residual falls below it
/// while the heat that it leaves unbalanced is still a few per cent, so a steady solve takes it only once its
/// temperatures stand still (Temperature::updateNormalisation).
double roundingScale(SolutionMatrix& matrix, float terminationFactor)
{
    const Variable& temperature = *matrix.currentVariable;
    constexpr double doubleRounding = 1e-12, floatRounding = std::numeric_limits<float>::epsilon() / 2;
    const double rounding = temperature.hasDoubleValues() ? doubleRounding : floatRounding;
    return std::min(plainSumShare, rounding / (terminationFactor * temperature.stopResidualSum)) *
           matrix.ResidualNorm();
}

/// Each cell counts with its coefficients times its relative departure from the reference temperature. With
/// `scaleSolids` a solid counts as if it conducted like the fluid, so that metal does not hide the air's residual.
ResidualSum referenceSum(SolutionMatrix& matrix, double reference, bool scaleSolids)
{
    const ASolver* system = matrix.GetLinearSystem();
    if (system && !scaleSolids) {
        ResidualSum total;
        total.sum = system->relativeResidualSum(reference, total.largestDeviation);
        return total;
    }
    const ComputationalGrid& grid = matrix.GetGrid();
    const float fluidConductivity = matrix.GetProject().firstMaterial()->thermalConductivityAt(reference);
    const std::span<const float> diagonal = matrix.GetCentralCoefficients();
    const std::span<const float> relaxation = matrix.GetFalseTimeStepCoefficients();
    return sumOverFreeRows(matrix, reference, [&](const auto& equation, int cell, double deviation) {
        if (scaleSolids && !grid.isFlowCell(cell))
            deviation *=
                fluidConductivity / (matrix.GetCellMaterial(cell)->thermalConductivityAt(equation.x[cell]) + 1e-23);
        if (system)
            return system->rowResidualTerm(cell, deviation);
        const double coefficient = diagonal[cell] - (relaxation.empty() ? 0 : relaxation[cell]);
        return std::abs(equation.su[cell]) + std::abs(coefficient * deviation);
    });
}

} // namespace

EnergyResidualScale energyResidualScale(SolutionMatrix& matrix, float referenceTemperature)
{
    const TerminationFactor& options = matrix.GetProject().GetTerminationFactor();
    if (!options.useCellFlux && !(options.useReferenceValues && referenceTemperature != 0)) {
        const double plain = plainSumShare * matrix.ResidualNorm();
        return {plain, plain};
    }

    ResidualSum total = options.useCellFlux
                            ? cellFluxSum(matrix, referenceTemperature)
                            : referenceSum(matrix, referenceTemperature, options.useSolidCellCorrection);
    // No heat flows between the cells of a body that warms evenly, or that has taken on its wall's temperature.
    double stored = options.useCellFlux ? storedHeatSum(matrix) : 0;
    Mpi::Reduction().sum(total.sum).sum(stored).max(total.largestDeviation).run();
    if (total.largestDeviation < leastDeviation && !std::isnan(total.sum))
        return {};
    if (!options.useCellFlux)
        return {total.sum, total.sum};
    const double flows = std::max(total.sum, stored), rounding = roundingScale(matrix, options.factor);
    return {std::max(flows, rounding), flows, rounding > flows};
}

} // namespace Ventrix
