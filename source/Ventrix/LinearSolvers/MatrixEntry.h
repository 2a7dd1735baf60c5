#pragma once

namespace Ventrix {

/// One entry of a sparse matrix, with its sign.
struct MatrixEntry {
    double value = 0;
    int column = 0;
    int row = 0;
};

} // namespace Ventrix
