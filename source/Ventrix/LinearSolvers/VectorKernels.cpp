// The sums over all cells of single-precision vectors, the steps of the conjugate residual method that update them,
// and the passes with which a solve begins (its fixed rows and its first residual). Each sum adds its terms in eight
// lanes, lane l taking the cells l, l + 8, l + 16, ... in ascending order, then the lanes in a fixed tree and last the
// cells left over. The order is thus that of the code and not of the processor's vectors, and the functions are built
// for AVX as well as for the base processor (target_clones) with the same results; the updates take one operation a
// term, which neither build fuses.
#include "Ventrix/LinearSolvers/VectorKernels.h"

#include "Ventrix/LinearSolvers/Equations.h"
#include "Ventrix/LinearSolvers/VectorTypes.h"
#include "Ventrix/Parallel/MemoryTraffic.h"

#include <cstring>

namespace Ventrix {
namespace {

using vectors::Eight;
using vectors::EightDoubles;
using vectors::Four;
using Words = vectors::EightWords;
using Mask = vectors::EightInts;
using Doubles = vectors::FourDoubles;
constexpr std::size_t lanes = 8;

// The helpers take and give their vectors by reference, which the base processor's calling convention passes alike
// for either width. Four entries widened alone, the build for AVX converted them two at a time and joined the halves,
// in three times the instructions; widened as the low half of eight, it converts them in one.

/// Four entries from x, in double precision.
[[gnu::always_inline]] inline void widenFour(const float* x, Doubles& into)
{
    Four four;
    std::memcpy(&four, x, sizeof four);
    const Eight single = __builtin_shufflevector(four, four, 0, 1, 2, 3, -1, -1, -1, -1);
    const EightDoubles eight = __builtin_convertvector(single, EightDoubles);
    into = __builtin_shufflevector(eight, eight, 0, 1, 2, 3);
}

/// Eight entries from x, in double precision, as the lanes 0 to 3 and 4 to 7. The low half is taken from the eight,
/// which the build for AVX converts straight from memory; the high half from four of its own, which it loads apart
/// in place of taking them out of the eight.
[[gnu::always_inline]] inline void widen(const float* x, Doubles& low, Doubles& high)
{
    Eight single;
    std::memcpy(&single, x, sizeof single);
    const EightDoubles eight = __builtin_convertvector(single, EightDoubles);
    low = __builtin_shufflevector(eight, eight, 0, 1, 2, 3);
    widenFour(x + 4, high);
}

/// The absolute values of eight entries from x, in double precision. Clearing the sign in single precision gives the
/// same value as taking it off after the conversion, which is exact.
[[gnu::always_inline]] inline void widenAbsolute(const float* x, Doubles& low, Doubles& high)
{
    Eight single;
    std::memcpy(&single, x, sizeof single);
    vectors::clearSign(single);
    const EightDoubles eight = __builtin_convertvector(single, EightDoubles);
    low = __builtin_shufflevector(eight, eight, 0, 1, 2, 3);
    high = __builtin_shufflevector(eight, eight, 4, 5, 6, 7);
}

[[gnu::always_inline]] inline Eight& load(const float* x, Eight& eight)
{
    std::memcpy(&eight, x, sizeof eight);
    return eight;
}

[[gnu::always_inline]] inline void store(float* x, const Eight& eight) { std::memcpy(x, &eight, sizeof eight); }

/// Whether any lane of the mask is set.
[[gnu::always_inline]] inline bool any(const Mask& mask)
{
    std::uint64_t words[4];
    std::memcpy(words, &mask, sizeof words);
    return (words[0] | words[1] | words[2] | words[3]) != 0;
}

/// The sum of the eight lanes, low and high.
[[gnu::always_inline]] inline double lanesSum(const Doubles& low, const Doubles& high)
{
    return ((low[0] + low[1]) + (low[2] + low[3])) + ((high[0] + high[1]) + (high[2] + high[3]));
}

} // namespace

[[gnu::target_clones("avx", "default")]] double dotProduct(const AllCells& cells, const float* x, const float* y)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.count, 2);
    const std::size_t count = cells.count, whole = count - count % lanes;
    Doubles low{}, high{}, xLow, xHigh, yLow, yHigh;
    for (std::size_t i = 0; i < whole; i += lanes) {
        widen(x + i, xLow, xHigh);
        widen(y + i, yLow, yHigh);
        low += xLow * yLow;
        high += xHigh * yHigh;
    }
    double rest = 0;
    for (std::size_t i = whole; i < count; ++i)
        rest += static_cast<double>(x[i]) * y[i];
    return lanesSum(low, high) + rest;
}

[[gnu::target_clones("avx", "default")]] void dotProducts(const AllCells& cells, const float* x, const float* y,
                                                          const float* z, double& xz, double& yz)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.count, 3);
    const std::size_t count = cells.count, whole = count - count % lanes;
    Doubles xLow{}, xHigh{}, yLow{}, yHigh{}, zLow, zHigh, low, high;
    for (std::size_t i = 0; i < whole; i += lanes) {
        widen(z + i, zLow, zHigh);
        widen(x + i, low, high);
        xLow += low * zLow;
        xHigh += high * zHigh;
        widen(y + i, low, high);
        yLow += low * zLow;
        yHigh += high * zHigh;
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
    MemoryTraffic::count(MemoryTraffic::Pass::residual, cells.count, 1);
    const std::size_t count = cells.count, whole = count - count % lanes;
    Doubles low{}, high{}, four, more;
    for (std::size_t i = 0; i < whole; i += lanes) {
        widenAbsolute(x + i, four, more);
        low += four;
        high += more;
    }
    double rest = 0;
    for (std::size_t i = whole; i < count; ++i)
        rest += std::abs(static_cast<double>(x[i]));
    return lanesSum(low, high) + rest;
}

[[gnu::target_clones("avx", "default")]] void conjugateDirections(const AllCells& cells, float beta, const float* z,
                                                                  const float* d, float* p, float* q)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.count, 6);
    const std::size_t count = cells.count, whole = count - count % lanes;
    Eight a, b;
    for (std::size_t i = 0; i < whole; i += lanes) {
        store(p + i, load(z + i, a) - beta * load(p + i, b));
        store(q + i, load(d + i, a) - beta * load(q + i, b));
    }
    for (std::size_t i = whole; i < count; ++i) {
        p[i] = z[i] - beta * p[i];
        q[i] = d[i] - beta * q[i];
    }
}

[[gnu::target_clones("avx", "default")]] double conjugateStep(const AllCells& cells, float omega, float* x,
                                                              const float* p, float* z, const float* s, float* r,
                                                              const float* q)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.count, 9);
    const std::size_t count = cells.count, whole = count - count % lanes;
    Doubles low{}, high{}, four, more;
    Eight a, b;
    for (std::size_t i = 0; i < whole; i += lanes) {
        store(x + i, load(x + i, a) + omega * load(p + i, b));
        store(z + i, load(z + i, a) - omega * load(s + i, b));
        store(r + i, load(r + i, a) - omega * load(q + i, b));
        widenAbsolute(r + i, four, more);
        low += four;
        high += more;
    }
    double rest = 0;
    for (std::size_t i = whole; i < count; ++i) {
        x[i] += omega * p[i];
        z[i] -= omega * s[i];
        r[i] -= omega * q[i];
        rest += std::abs(static_cast<double>(r[i]));
    }
    return lanesSum(low, high) + rest;
}

[[gnu::target_clones("avx", "default")]] void conjugateDirection(const AllCells& cells, float beta, const float* d,
                                                                 float* q)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.count, 3);
    const std::size_t count = cells.count, whole = count - count % lanes;
    Eight a, b;
    for (std::size_t i = 0; i < whole; i += lanes)
        store(q + i, load(d + i, a) - beta * load(q + i, b));
    for (std::size_t i = whole; i < count; ++i)
        q[i] = d[i] - beta * q[i];
}

[[gnu::target_clones("avx", "default")]] double conjugateStepWithDirection(const AllCells& cells, float beta,
                                                                           float omega, float* x, float* p, float* z,
                                                                           const float* s, float* r, const float* q)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.count, 10);
    const std::size_t count = cells.count, whole = count - count % lanes;
    Doubles low{}, high{}, four, more;
    Eight a, b, direction;
    for (std::size_t i = 0; i < whole; i += lanes) {
        direction = load(z + i, a) - beta * load(p + i, b);
        store(p + i, direction);
        store(x + i, load(x + i, a) + omega * direction);
        store(z + i, load(z + i, a) - omega * load(s + i, b));
        store(r + i, load(r + i, a) - omega * load(q + i, b));
        widenAbsolute(r + i, four, more);
        low += four;
        high += more;
    }
    double rest = 0;
    for (std::size_t i = whole; i < count; ++i) {
        p[i] = z[i] - beta * p[i];
        x[i] += omega * p[i];
        z[i] -= omega * s[i];
        r[i] -= omega * q[i];
        rest += std::abs(static_cast<double>(r[i]));
    }
    return lanesSum(low, high) + rest;
}

[[gnu::target_clones("avx", "default")]] double correctionStep(const AllCells& cells, float* x, const float* z,
                                                               float* r, const float* d)
{
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.count, 6);
    const std::size_t count = cells.count, whole = count - count % lanes;
    Doubles low{}, high{}, four, more;
    Eight a, b;
    for (std::size_t i = 0; i < whole; i += lanes) {
        store(x + i, load(x + i, a) + load(z + i, b));
        store(r + i, load(r + i, a) - load(d + i, b));
        widenAbsolute(r + i, four, more);
        low += four;
        high += more;
    }
    double rest = 0;
    for (std::size_t i = whole; i < count; ++i) {
        x[i] += z[i];
        r[i] -= d[i];
        rest += std::abs(static_cast<double>(r[i]));
    }
    return lanesSum(low, high) + rest;
}

// The fixed rows are few: a block of 32 rows is first asked whether it holds one, and left as it is if not.
[[gnu::target_clones("avx", "default")]] void solveFixedRows(const AllCells& cells, const float* ap, float* x, float* b)
{
    MemoryTraffic::count(MemoryTraffic::Pass::residual, cells.count, 1);
    constexpr std::size_t block = 4 * lanes;
    const std::size_t count = cells.count, whole = count - count % block;
    Eight diagonal, right, own;
    for (std::size_t start = 0; start < whole; start += block) {
        Mask any4{};
#pragma GCC unroll 4
        for (std::size_t i = start; i < start + block; i += lanes)
            any4 |= load(ap + i, diagonal) >= fixedCoefficient;
        if (!any(any4))
            continue;
        for (std::size_t i = start; i < start + block; i += lanes) {
            const Mask fixed = load(ap + i, diagonal) >= fixedCoefficient;
            load(b + i, right);
            // The free rows divide by 1, and keep their x.
            const Eight divisor = fixed ? diagonal : Eight{} + 1.0f;
            store(x + i, fixed ? right / divisor : load(x + i, own));
            store(b + i, fixed ? Eight{} : right);
        }
    }
    for (std::size_t i = whole; i < count; ++i)
        if (isFixedCoefficient(ap[i])) {
            x[i] = b[i] / ap[i];
            b[i] = 0;
        }
}

[[gnu::target_clones("avx", "default")]] std::uint32_t orOfBits(const AllCells& cells, const float* x)
{
    MemoryTraffic::count(MemoryTraffic::Pass::residual, cells.count, 1);
    const std::size_t count = cells.count, whole = count - count % lanes;
    Words all{}, bits;
    for (std::size_t i = 0; i < whole; i += lanes) {
        std::memcpy(&bits, x + i, sizeof bits);
        all |= bits;
    }
    std::uint32_t result = 0;
    for (std::size_t lane = 0; lane < lanes; ++lane)
        result |= all[lane];
    for (std::size_t i = whole; i < count; ++i) {
        std::uint32_t entry;
        std::memcpy(&entry, x + i, sizeof entry);
        result |= entry;
    }
    return result;
}

namespace {

/// r = b - y on the free rows and 0 on the fixed ones, y(i, into) giving eight entries and y(i) one.
template <class Y>
[[gnu::always_inline]] inline double freeRows(const AllCells& cells, const float* ap, const float* b, Y y, float* r)
{
    const std::size_t count = cells.count, whole = count - count % lanes;
    Doubles low{}, high{}, four, more;
    Eight diagonal, right, other{};
    for (std::size_t i = 0; i < whole; i += lanes) {
        const Eight difference = load(b + i, right) - y(i, other);
        store(r + i, load(ap + i, diagonal) >= fixedCoefficient ? Eight{} : difference);
        widenAbsolute(r + i, four, more);
        low += four;
        high += more;
    }
    double rest = 0;
    for (std::size_t i = whole; i < count; ++i) {
        const float difference = b[i] - y(i);
        r[i] = isFixedCoefficient(ap[i]) ? 0.0f : difference;
        rest += std::abs(static_cast<double>(r[i]));
    }
    return lanesSum(low, high) + rest;
}

/// Eight entries from v, or one.
struct Entries {
    const float* v;
    [[gnu::always_inline]] const Eight& operator()(std::size_t i, Eight& into) const { return load(v + i, into); }
    [[gnu::always_inline]] float operator()(std::size_t i) const { return v[i]; }
};

/// The same value for every entry.
struct Constant {
    float value;
    Eight values = Eight{value, value, value, value, value, value, value, value};
    [[gnu::always_inline]] const Eight& operator()(std::size_t, Eight&) const { return values; }
    [[gnu::always_inline]] float operator()(std::size_t) const { return value; }
};

} // namespace

[[gnu::target_clones("avx", "default")]] double freeRowsDifference(const AllCells& cells, const float* ap,
                                                                 const float* b, const float* y, float* r)
{
    MemoryTraffic::count(MemoryTraffic::Pass::residual, cells.count, 4);
    return freeRows(cells, ap, b, Entries{y}, r);
}

[[gnu::target_clones("avx", "default")]] double freeRowsDifference(const AllCells& cells, const float* ap,
                                                                 const float* b, float y, float* r)
{
    MemoryTraffic::count(MemoryTraffic::Pass::residual, cells.count, 3);
    return freeRows(cells, ap, b, Constant{y}, r);
}

} // namespace Ventrix
