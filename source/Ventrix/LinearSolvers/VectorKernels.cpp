// The sums over all cells of single-precision vectors. Each adds its terms in eight lanes, lane l taking the cells
// l, l + 8, l + 16, ... in ascending order, then the lanes in a fixed tree and last the cells left over. The order is
// thus that of the code and not of the processor's vectors, and the functions are built for AVX as well as for the
// base processor (target_clones) with the same results.
#include "Ventrix/LinearSolvers/VectorKernels.h"

#include <cstring>

namespace Ventrix {
namespace {

using Floats = float __attribute__((vector_size(16)));
using Doubles = double __attribute__((vector_size(32)));
constexpr std::size_t lanes = 8;

// The helpers take and give their vectors by reference, which the base processor's calling convention passes alike
// for either width.

/// Four entries from x, in double precision.
[[gnu::always_inline]] inline const Doubles& widen(const float* x, Doubles& four)
{
    Floats single;
    std::memcpy(&single, x, sizeof single);
    return four = __builtin_convertvector(single, Doubles);
}

/// The sum of the eight lanes, low and high.
[[gnu::always_inline]] inline double lanesSum(const Doubles& low, const Doubles& high)
{
    return ((low[0] + low[1]) + (low[2] + low[3])) + ((high[0] + high[1]) + (high[2] + high[3]));
}

} // namespace

[[gnu::target_clones("avx", "default")]] double dotProduct(const AllCells& cells, const float* x, const float* y)
{
    const std::size_t count = cells.count, whole = count - count % lanes;
    Doubles low{}, high{}, a, b;
    for (std::size_t i = 0; i < whole; i += lanes) {
        low += widen(x + i, a) * widen(y + i, b);
        high += widen(x + i + 4, a) * widen(y + i + 4, b);
    }
    double rest = 0;
    for (std::size_t i = whole; i < count; ++i)
        rest += static_cast<double>(x[i]) * y[i];
    return lanesSum(low, high) + rest;
}

[[gnu::target_clones("avx", "default")]] void dotProducts(const AllCells& cells, const float* x, const float* y,
                                                          const float* z, double& xz, double& yz)
{
    const std::size_t count = cells.count, whole = count - count % lanes;
    Doubles xLow{}, xHigh{}, yLow{}, yHigh{}, zLow, zHigh, a;
    for (std::size_t i = 0; i < whole; i += lanes) {
        widen(z + i, zLow);
        widen(z + i + 4, zHigh);
        xLow += widen(x + i, a) * zLow;
        xHigh += widen(x + i + 4, a) * zHigh;
        yLow += widen(y + i, a) * zLow;
        yHigh += widen(y + i + 4, a) * zHigh;
    }
    double xRest = 0, yRest = 0;
    for (std::size_t i = whole; i < count; ++i) {
        xRest += static_cast<double>(x[i]) * z[i];
        yRest += static_cast<double>(y[i]) * z[i];
    }
    xz = lanesSum(xLow, xHigh) + xRest;
    yz = lanesSum(yLow, yHigh) + yRest;
}

[[gnu::target_clones("avx", "default")]] double l1Norm(const AllCells& cells, const float* x)
{
    const std::size_t count = cells.count, whole = count - count % lanes;
    Doubles low{}, high{}, a;
    for (std::size_t i = 0; i < whole; i += lanes) {
        widen(x + i, a);
        low += a < 0 ? -a : a;
        widen(x + i + 4, a);
        high += a < 0 ? -a : a;
    }
    double rest = 0;
    for (std::size_t i = whole; i < count; ++i)
        rest += std::abs(static_cast<double>(x[i]));
    return lanesSum(low, high) + rest;
}

} // namespace Ventrix
