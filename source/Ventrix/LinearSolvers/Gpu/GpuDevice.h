#pragma once

#include <compare>
#include <string>

// The CUDA device. The first of these calls loads the optional module, so only make them for a model that asks for the
// GPU. The runtime is reached through that module rather than linked into the solver, so that the solver builds and
// runs on a machine without the CUDA toolkit; and where a failed query would leave the capability undefined, these
// answer as for no device (0.0, an empty name), since a machine without the module has none to describe.

namespace Ventrix {

struct CudaModule;

struct ComputeCapability {
    int major = 0;
    int minor = 0;

    std::string text() const { return std::to_string(major) + "." + std::to_string(minor); }
    auto operator<=>(const ComputeCapability&) const = default;
};

inline constexpr ComputeCapability minimumComputeCapability{3, 5};

/// Null when the module, a device or its driver is missing.
const CudaModule* findCudaDevice();

/// Of device 0; 0.0 without one.
ComputeCapability getDeviceComputeCapability();
/// Of the calling thread's device; empty without one.
std::string getDeviceName();
/// In 1e9 bytes; 0 without a device.
double getFreeDeviceMemoryGB();

/// In 1e9 bytes: what an AmgX solve of that many rows is expected to need.
double estimateGpuMemoryGB(int rows);

} // namespace Ventrix
