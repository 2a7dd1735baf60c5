#pragma once

#include "CFDGeometry/CsrSystem.h"
#include "Ventrix/LinearSolvers/MatrixEntry.h"

#include <iosfwd>
#include <span>
#include <vector>

namespace CFDGeometry {
struct MGraph;
}

namespace Ventrix {

/// A borrowed linear system on a graph, in the forms that other solvers and tools take. A row lists its lower faces,
/// its diagonal, then its upper faces. Fixed rows appear as they are stored.
template <class T>
struct SystemExport {
    const CFDGeometry::MGraph& graph;
    std::span<const T> ap; ///< the full diagonal
    std::span<const T> aLow;
    std::span<const T> aHigh;
    std::span<const T> su;

    /// Row by row; faces between the same two cells are added up.
    std::vector<MatrixEntry> triplets() const;
    /// One entry for every face of a row, also one of zero, so that the pattern lasts as long as the graph.
    CFDGeometry::CsrSystem csr() const;
    void csrValues(std::vector<double>& values) const;
    /// The triplets, the right-hand side and a start vector of zeros.
    void writeMatrixMarket(std::ostream& out) const;
};

extern template struct SystemExport<float>;
extern template struct SystemExport<double>;

/// Switches a stream to numbers that read back exactly.
void useFullPrecision(std::ostream& out);

} // namespace Ventrix
