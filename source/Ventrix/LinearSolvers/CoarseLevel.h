#pragma once

#include "Ventrix/LinearSolvers/MatrixData.h"
#include "Ventrix/Parallel/ParallelCntrl.h"

#include <memory>
#include <optional>
#include <vector>

namespace Ventrix {

/// A multigrid level below the finest, as its builder hands it over.
template <class T>
struct CoarseLevel {
    std::vector<int> fromFiner; ///< for each cell of the next finer level its cell here; -1 for none
    std::unique_ptr<TMatrixData<T>> matrix;
    /// None on a level that every rank holds in full, and in a serial run.
    std::optional<ParallelCntrl> parallelCntrl;
    /// The fixed cells of the next finer level belong to no cell here, whatever the solve's settings say.
    bool excludesFixedCells = false;
};

} // namespace Ventrix
