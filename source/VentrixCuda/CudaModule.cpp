#include "Ventrix/LinearSolvers/Gpu/CudaModule.h"

#include <cuda_runtime.h>
#include <cusolverDn.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Ventrix::CudaModule;
using Status = CudaModule::Status;

void check(cudaError_t result)
{
    if (result == cudaErrorMemoryAllocation)
        throw std::bad_alloc();
    if (result != cudaSuccess)
        throw std::runtime_error(std::string("GPUassert: ") + cudaGetErrorString(result));
}

void check(cusolverStatus_t result)
{
    if (result != CUSOLVER_STATUS_SUCCESS)
        throw std::runtime_error("GPUassert: cuSOLVER status " + std::to_string(static_cast<int>(result)));
}

/// Everything that one solve holds on the device.
struct DeviceObjects {
    cusolverDnHandle_t handle = nullptr;
    cudaStream_t stream = nullptr;
    std::vector<void*> arrays;

    template <class T>
    T* allocate(std::size_t count)
    {
        void*& array = arrays.emplace_back();
        check(cudaMalloc(&array, count * sizeof(T)));
        return static_cast<T*>(array);
    }

    ~DeviceObjects()
    {
        for (void* array : arrays)
            cudaFree(array);
        if (handle)
            cusolverDnDestroy(handle);
        if (stream)
            cudaStreamDestroy(stream);
        cudaDeviceReset();
    }
};

Status factoriseAndSolve(const float* a, const float* b, float* x, int n)
{
    DeviceObjects device;
    check(cusolverDnCreate(&device.handle));
    check(cudaStreamCreateWithFlags(&device.stream, cudaStreamNonBlocking));
    check(cusolverDnSetStream(device.handle, device.stream));

    const std::size_t entries = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    const std::size_t bytes = entries * sizeof(float);
    float *const deviceA = device.allocate<float>(entries), *const deviceB = device.allocate<float>(entries);
    int *const pivots = device.allocate<int>(n), *const deviceInfo = device.allocate<int>(1);
    check(cudaMemcpy(deviceA, a, bytes, cudaMemcpyHostToDevice));
    check(cudaMemcpy(deviceB, b, bytes, cudaMemcpyHostToDevice));
    check(cudaDeviceSynchronize()); // the stream does not wait for the copies

    int workspaceSize = 0, info = 0;
    check(cusolverDnSgetrf_bufferSize(device.handle, n, n, deviceA, n, &workspaceSize));
    check(cusolverDnSgetrf(device.handle, n, n, deviceA, n, device.allocate<float>(workspaceSize), pivots, deviceInfo));
    check(cudaDeviceSynchronize());
    check(cudaMemcpy(&info, deviceInfo, sizeof info, cudaMemcpyDeviceToHost));
    if (info < 0)
        throw std::runtime_error(std::to_string(-info) + "-th parameter is wrong ");
    if (info > 0)
        return Status::Singular;

    check(cusolverDnSgetrs(device.handle, CUBLAS_OP_N, n, n, deviceA, n, pivots, deviceB, n, deviceInfo));
    check(cudaDeviceSynchronize());
    check(cudaMemcpy(x, deviceB, bytes, cudaMemcpyDeviceToHost));
    return Status::Solved;
}

Status solveDense(const float* a, const float* b, float* x, int n, char* message)
try {
    return factoriseAndSolve(a, b, x, n);
} catch (const std::bad_alloc&) {
    return Status::OutOfMemory;
} catch (const std::exception& error) {
    std::snprintf(message, CudaModule::textSize, "%s\n", error.what());
    return Status::Failed;
}

int deviceCount()
{
    int devices = 0, driver = 0;
    const bool answered = cudaGetDeviceCount(&devices) == cudaSuccess && cudaDriverGetVersion(&driver) == cudaSuccess;
    return answered && driver > 0 ? devices : 0;
}

void computeCapability(int* major, int* minor)
{
    if (cudaDeviceProp properties{}; cudaGetDeviceProperties(&properties, 0) == cudaSuccess) {
        *major = properties.major;
        *minor = properties.minor;
    }
}

void deviceName(char* name)
{
    int device = 0;
    cudaDeviceProp properties{};
    static_assert(sizeof properties.name == CudaModule::textSize);
    if (cudaGetDevice(&device) == cudaSuccess && cudaGetDeviceProperties(&properties, device) == cudaSuccess)
        std::memcpy(name, properties.name, CudaModule::textSize);
}

std::size_t freeMemory()
{
    std::size_t available = 0, total = 0;
    return cudaMemGetInfo(&available, &total) == cudaSuccess ? available : 0;
}

} // namespace

extern "C" const CudaModule* ventrixCudaModule()
{
    static const CudaModule cuda{deviceCount, computeCapability, deviceName, freeMemory, solveDense};
    return &cuda;
}
