#pragma once

namespace Ventrix {

class SettingsText;

/// How the linear solvers on the GPU use the device.
struct GPUSolverSettings {
    bool storeGpuSolverData = false; ///< keeps a solver between the solves of a region
    bool skipGpuMemoryCheck = false;
    bool saveAmgxLogFile = false;
    int minimumGpuMatrixSize = 1000; ///< systems with fewer rows are solved on the processor

    void describe(const SettingsText& text);
};

} // namespace Ventrix
