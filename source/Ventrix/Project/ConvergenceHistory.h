#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

// The records of the "convergence" file: the residuals of every variable after an outer iteration.

namespace Ventrix {

struct IterationStamp;
class Variable;
class VariableCntrl;

/// `solutionTime` is the time on the clock since the solve began, s.
void writeConvergenceRecord(std::ostream& out, const IterationStamp& stamp, double solutionTime,
                            std::span<Variable* const> variables);

/// The names in the first record.
std::vector<std::string> readResidualNames(std::istream& in);

struct ScaledResidual {
    std::string name;
    double ratio = 0; ///< of the residual to its stop level
};
using ResidualVisitor = std::function<void(const IterationStamp&, const std::vector<ScaledResidual>&)>;

void forEachResidualRecord(std::istream& in, const ResidualVisitor& visit);

/// Gives the variables the residuals of the last record, and tells whether it shows a converged solution.
bool readLastResiduals(std::istream& in, const VariableCntrl& variables);

} // namespace Ventrix
