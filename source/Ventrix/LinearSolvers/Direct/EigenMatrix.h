#pragma once

#include "CFDGeometry/CsrSystem.h"

#include <Eigen/SparseCore>

namespace Ventrix {

/// The matrix of a system as one of Eigen's sparse ones. Entries of one position add up.
template <class Matrix>
Matrix eigenMatrixOf(const CFDGeometry::CsrSystem& system)
{
    const int rows = system.rowCount();
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(system.values.size());
    for (int row = 0; row < rows; ++row)
        for (int k = system.rowPositions[row]; k < system.rowPositions[row + 1]; ++k)
            entries.emplace_back(row, system.columnIndices[k], system.values[k]);
    Matrix matrix(rows, rows);
    matrix.setFromTriplets(entries.begin(), entries.end());
    return matrix;
}

} // namespace Ventrix
