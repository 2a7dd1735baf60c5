#pragma once

namespace Ventrix {

class SolutionMatrix;

struct EnergyResidualScale {
    double scale = 0; ///< 0 when the equation offers none
    double flows = 0; ///< the part of it that the heat flows give, without the rounding's
    /// The scale is that of the rounding of the temperatures, above the one that their heat flows give: a residual
    /// below its stop may still belong to an answer that moves.
    bool atRounding = false;
};

/// The scale against which the residual of the assembled energy equation is measured, by the rule that the project's
/// termination settings choose. Collective.
EnergyResidualScale energyResidualScale(SolutionMatrix& matrix, float referenceTemperature);

} // namespace Ventrix
