#pragma once

#include <cstring>
#include <type_traits>

// The vectors of four and eight lanes that the solver's loops over cells are written in. They are the compiler's own
// vector types, so that one source builds for the base processor and for AVX alike; loads and stores go through
// memcpy, since no array is aligned to a vector.

namespace Ventrix::vectors {

using Four = float __attribute__((vector_size(16)));
using FourWords = unsigned __attribute__((vector_size(16)));
using Eight = float __attribute__((vector_size(32)));
using EightWords = unsigned __attribute__((vector_size(32)));
using EightInts = int __attribute__((vector_size(32)));
using FourDoubles = double __attribute__((vector_size(32)));
using EightDoubles = double __attribute__((vector_size(64)));

/// Takes the sign off every lane of x (four or eight single-precision values), which is exact.
template <class V>
[[gnu::always_inline]] inline void clearSign(V& x)
{
    static_assert(std::is_same_v<V, Four> || std::is_same_v<V, Eight>);
    std::conditional_t<std::is_same_v<V, Four>, FourWords, EightWords> bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0x7fffffffu;
    std::memcpy(&x, &bits, sizeof x);
}

} // namespace Ventrix::vectors
