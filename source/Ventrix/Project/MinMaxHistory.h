#pragma once

#include <iosfwd>

// The "minmax" file: where each variable has its extremes after each outer iteration, to trace a divergence.

namespace Ventrix {

class ComputationalGrid;
struct IterationStamp;
class VariableCntrl;

void writeMinMaxHeader(std::ostream& out);
/// In a parallel run the record holds only its stamp.
void writeMinMaxRecord(std::ostream& out, const IterationStamp& stamp, const VariableCntrl& variables,
                       const ComputationalGrid& grid);

} // namespace Ventrix
