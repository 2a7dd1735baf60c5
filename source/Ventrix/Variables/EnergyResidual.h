#pragma once

namespace Ventrix {

class SolutionMatrix;

/// The scale against which the residual of the assembled energy equation is measured, by the rule that the project's
/// termination settings choose; 0 when the equation offers none. Collective.
double energyResidualScale(SolutionMatrix& matrix, float referenceTemperature);

} // namespace Ventrix
