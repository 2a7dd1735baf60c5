#include "Ventrix/LinearSolvers/Gpu/GpuDevice.h"

#include "Foundation/FileSystem/DynamicLibraryLinker.h"
#include "Ventrix/LinearSolvers/Gpu/CudaModule.h"

#include <algorithm>
#include <cstring>

namespace Ventrix {
namespace {

const CudaModule* loadModule()
{
    // Never unloaded: the CUDA runtime has handlers that run as the process ends.
    static auto* const library = new FileSystem::DynamicLibraryLinker;
    if (!library->open(CudaModule::fileName))
        return nullptr;
    const auto entry = reinterpret_cast<const CudaModule* (*)()>(library->getSymbol(CudaModule::entryPoint));
    return entry ? entry() : nullptr;
}

} // namespace

const CudaModule* findCudaDevice()
{
    static const CudaModule* const cuda = loadModule();
    return cuda && cuda->deviceCount() > 0 ? cuda : nullptr;
}

ComputeCapability getDeviceComputeCapability()
{
    ComputeCapability capability;
    if (const CudaModule* cuda = findCudaDevice())
        cuda->computeCapability(&capability.major, &capability.minor);
    return capability;
}

std::string getDeviceName()
{
    char name[CudaModule::textSize] = {};
    if (const CudaModule* cuda = findCudaDevice())
        cuda->deviceName(name);
    return {name, strnlen(name, sizeof name)};
}

double getFreeDeviceMemoryGB()
{
    const CudaModule* cuda = findCudaDevice();
    return cuda ? static_cast<double>(cuda->freeMemory()) / 1e9 : 0;
}

double estimateGpuMemoryGB(int rows)
{
    struct Need {
        double millionRows, gigabytes;
    };
    constexpr Need needs[] = {{1, 3}, {5, 4}, {10, 6}, {20, 9}, {40, 16}, {60, 22}, {100, 36}};
    const double size = std::max(rows / 1e6, needs[0].millionRows);
    const Need* high =
        std::find_if(needs + 1, std::end(needs) - 1, [=](const Need& need) { return need.millionRows >= size; });
    const Need* low = high - 1;
    return low->gigabytes +
           (high->gigabytes - low->gigabytes) * (size - low->millionRows) / (high->millionRows - low->millionRows);
}

} // namespace Ventrix
