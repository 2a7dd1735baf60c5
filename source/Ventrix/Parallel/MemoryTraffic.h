#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The bytes that the solve's kernels move through memory. Each kernel counts the arrays that it reads and writes over
// its rows: an array read and written counts twice, the entries of a neighbouring row once (they come from the cache),
// the lines that the processor fetches to write an array not at all. The counts are this rank's, by the equation that
// the solve loop is on and by the kind of pass; they cost one addition a kernel.

namespace Ventrix::MemoryTraffic {

enum class Pass {
    assembly,      ///< coefficients, sources and the fluxes that they come from
    factorisation, ///< ILU(0), with a forward substitution where it takes one
    substitution,  ///< the preconditioning and the smoothing sweeps
    product,       ///< matrix times vector
    residual,      ///< residuals and their norms
    vectors,       ///< the updates and dot products of the iterations, and the corrections
    levels,        ///< the coarse levels' coefficients, residuals and corrections
    halo,          ///< the values sent to and received from other ranks
};
inline constexpr int passCount = 8;
inline constexpr std::array<const char*, passCount> passNames{"assembly", "factorisation", "substitution", "product",
                                                              "residual", "vectors",       "levels",       "halo"};

using Counts = std::array<std::int64_t, passCount>;

/// The equation that the counts from now on belong to: a variable's index, or -1 for the work between equations.
void setEquation(int index);
void count(Pass pass, std::int64_t bytes);

/// `arrays` arrays of `rows` entries of `bytesEach` bytes.
inline void count(Pass pass, std::size_t rows, int arrays, std::size_t bytesEach = sizeof(float))
{
    count(pass, static_cast<std::int64_t>(rows * bytesEach) * arrays);
}

/// A walk of `flags` flags of one bit each.
inline void countFlags(Pass pass, std::size_t flags)
{
    count(pass, static_cast<std::int64_t>((flags + 7) / 8));
}

/// [0]: between equations; [1 + index]: the variable of that index.
std::span<const Counts> totals();

/// Sets the equation for as long as it lives, and then the one before.
class EquationScope {
public:
    explicit EquationScope(int index);
    ~EquationScope();
    EquationScope(const EquationScope&) = delete;
    EquationScope& operator=(const EquationScope&) = delete;

private:
    int before_;
};

} // namespace Ventrix::MemoryTraffic
