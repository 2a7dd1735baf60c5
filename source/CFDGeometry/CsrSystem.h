#pragma once

#include <iosfwd>
#include <vector>

namespace CFDGeometry {

/// A linear system in compressed rows, as outside solvers take it.
struct CsrSystem {
    std::vector<double> values;
    std::vector<int> columnIndices;
    /// One entry for each row and a closing one.
    std::vector<int> rowPositions;
    std::vector<double> rightHandSide;
    /// Selects the form that `write` uses.
    bool binary = true;

    int rowCount() const { return rowPositions.empty() ? 0 : static_cast<int>(rowPositions.size()) - 1; }
    void write(std::ostream& stream) const;
};

} // namespace CFDGeometry
