#pragma once

#include <functional>
#include <string_view>

namespace Ventrix {

/// Solves a dense system with many right-hand sides by LU: on the CUDA device when there is one, else on the processor.
class DenseGpuSolver {
public:
    /// Is told when the processor stands in for the device.
    std::function<void(std::string_view)> report;

    /// A X = B, all three n x n and stored by columns. Throws std::bad_alloc when the device has too little memory,
    /// and std::runtime_error for a singular matrix or any other failure.
    void solve(const float* a, const float* b, float* x, int n) const;
};

} // namespace Ventrix
