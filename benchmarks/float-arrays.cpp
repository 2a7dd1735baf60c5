// Times the float-array kernels that update a field on every cell, over a field of 100,000 cells (that stays in the cache), and the same
// update with the field's own correction beside it (one array for both), which is taken one value at a time.
#include "Foundation/Maths/FloatArray.h"

#include <fmt/core.h>

#include <chrono>
#include <vector>

namespace {

template <class Pass>
double secondsPerPass(Pass pass)
{
    constexpr int passes = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < passes; ++i)
        pass();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / passes;
}

} // namespace

int main()
{
    constexpr std::size_t cells = 100'000;
    std::vector<float> field(cells + 1, 20.0f), correction(cells, 1e-3f);
    const std::span<float> values(field.data(), cells);
    const std::span<const float> shifted(field.data() + 1, cells);
    const auto report = [](const char* what, double seconds) {
        fmt::print("{:<44} {:8.3f} µs a pass, {:6.2f} ns a cell\n", what, 1e6 * seconds, 1e9 * seconds / cells);
    };
    report("addScaledClamped, apart",
           secondsPerPass([&] { FloatArray::addScaledClamped(values, 0.7f, correction, -1e10f, 1e10f); }));
    report("addScaledClamped, overlapping",
           secondsPerPass([&] { FloatArray::addScaledClamped(values, 0.7f, shifted, -1e10f, 1e10f); }));
    report("assign, apart", secondsPerPass([&] { FloatArray::assign(correction, values); }));
    report("addScaled, apart", secondsPerPass([&] { FloatArray::addScaled(values, -1e-4f, correction); }));
    return field[cells / 2] == field[cells / 2] ? 0 : 1;
}
