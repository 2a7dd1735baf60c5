#include "Yardstick.h"

#include <Eigen/Sparse>

namespace Benchmark {

double secondsPerProduct(const std::array<int, 3>& size, double seconds, int batch)
{
    const int stride[] = {1, size[0], size[0] * size[1]}, cells = stride[2] * size[2];
    std::vector<Eigen::Triplet<double>> entries;
    for (int cell = 0; cell < cells; ++cell) {
        entries.emplace_back(cell, cell, 6.0);
        for (int axis = 0; axis < 3; ++axis)
            if (cell / stride[axis] % size[axis] > 0) {
                entries.emplace_back(cell, cell - stride[axis], -1.0);
                entries.emplace_back(cell - stride[axis], cell, -1.0);
            }
    }
    Eigen::SparseMatrix<double, Eigen::RowMajor> matrix(cells, cells);
    matrix.setFromTriplets(entries.begin(), entries.end());

    // Each result feeds the next run, so that none can be optimised away. The first run, untimed, brings the
    // matrix and the vectors into the caches.
    Eigen::VectorXd x = Eigen::VectorXd::Random(cells), y = x;
    const auto products = [&] {
        for (int run = 0; run < batch; ++run) {
            x[0] = y[0] / 12;
            y.noalias() = matrix * x;
        }
    };
    y.noalias() = matrix * x;
    double least = leastSeconds((201 + batch - 1) / batch, products);
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
         std::chrono::steady_clock::now() < end;)
        least = std::min(least, leastSeconds(1, products));
    return least / batch;
}

} // namespace Benchmark
