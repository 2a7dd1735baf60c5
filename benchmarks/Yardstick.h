#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

/// Machines differ and are noisy, so costs are given in *products*: the time of one seven-point sparse matrix-vector
/// product on the same grid, taken in the same run.
namespace Benchmark {

/// The seconds of one product by Eigen, in double precision and compressed rows.
double secondsPerProduct(const std::array<int, 3>& cells);

/// The median time of `work`, in seconds. `prepare` runs untimed ahead of each of the runs.
template <class Prepare, class Work>
double medianSeconds(int runs, Prepare&& prepare, Work&& work)
{
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::ranges::nth_element(seconds, seconds.begin() + runs / 2);
    return seconds[runs / 2];
}

template <class Work>
double medianSeconds(int runs, Work&& work)
{
    return medianSeconds(
        runs, [] {}, work);
}

} // namespace Benchmark
