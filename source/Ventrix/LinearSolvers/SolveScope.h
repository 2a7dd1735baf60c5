#pragma once

#include <chrono>

#ifdef __SSE2__
#include <pmmintrin.h>
#endif

namespace Ventrix {

/// Treats denormal numbers as zero until the end of the scope. A substitution spreads a local residual into tails that
/// decay geometrically, and many processors take a hundred times longer over each denormal in them.
class FlushDenormals {
public:
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

#ifdef __SSE2__
    FlushDenormals()
    {
        _mm_setcsr(previous_ | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
    }
    ~FlushDenormals()
    {
        _mm_setcsr(previous_);
    }

private:
    unsigned previous_ = _mm_getcsr();
#else
    FlushDenormals() {}
#endif
};

/// Adds the wall-clock time of its scope to a total, in seconds.
class TimeScope {
public:
    explicit TimeScope(double& total) : total_(total) {}
    ~TimeScope() { total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
    TimeScope(const TimeScope&) = delete;
    TimeScope& operator=(const TimeScope&) = delete;

private:
    double& total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace Ventrix
