#pragma once

#include <iosfwd>

namespace Geometry {
class Part;
}

namespace Ostrevan {

/// Writes the plan of the parts below `root`, seen from above, as a DXF drawing: a closed outline for each part, in
/// m, on a layer named after its entity type. Plan x is drawing x, and plan z runs down the drawing (y = -z).
void writePlanDxf(const Geometry::Part& root, std::ostream& out);

} // namespace Ostrevan
