#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The records of the "convergence" file: the residuals of every variable after an outer iteration.

namespace Ventrix {

struct IterationStamp;
class Variable;
class VariableCntrl;

/// `solutionTime` is the time on the clock since the solve began, s. `converged`, where given, is whether the iteration
/// met the whole stop of its solve, which waits for more than the residuals; it follows the residual lines, where the
/// readers that count them pass it over.
void writeConvergenceRecord(std::ostream& out, const IterationStamp& stamp, double solutionTime,
                            std::span<Variable* const> variables, std::optional<bool> converged = std::nullopt);

/// The names in the first record.
std::vector<std::string> readResidualNames(std::istream& in);

struct ScaledResidual {
    std::string name;
    double ratio = 0; ///< of the residual to its stop level
};
using ResidualVisitor = std::function<void(const IterationStamp&, const std::vector<ScaledResidual>&)>;

void forEachResidualRecord(std::istream& in, const ResidualVisitor& visit);

/// The solver's verdict on the last record, where it gave one.
std::optional<bool> readLastVerdict(std::istream& in);

/// Gives the variables the residuals of the last record, and tells whether it shows a converged solution: by the
/// solver's own verdict where the record holds one, else (a time step, or a file of an older solver) by whether every
/// residual that is tested lies below its stop.
bool readLastResiduals(std::istream& in, const VariableCntrl& variables);

} // namespace Ventrix
