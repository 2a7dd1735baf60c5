#pragma once

#include <cstddef>

namespace Ventrix {

/// What the optional library VentrixCuda offers. Nothing else of the suite needs the CUDA toolkit.
struct CudaModule {
    static constexpr const char* fileName = "libVentrixCuda.so";
    /// `extern "C" const CudaModule* ventrixCudaModule()`
    static constexpr const char* entryPoint = "ventrixCudaModule";
    static constexpr std::size_t textSize = 256;

    enum class Status { Solved, OutOfMemory, Singular, Failed };

    /// 0 without a device or without a driver.
    int (*deviceCount)();
    /// Of device 0; both stay as they are when the query fails.
    void (*computeCapability)(int* major, int* minor);
    /// Of the calling thread's device: `textSize` bytes, which need not end in a zero.
    void (*deviceName)(char* name);
    std::size_t (*freeMemory)();
    /// A X = B for n x n matrices stored by columns. A failure is described in `message`, of `textSize` bytes.
    Status (*solveDense)(const float* a, const float* b, float* x, int n, char* message);
};

} // namespace Ventrix
