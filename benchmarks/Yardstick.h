#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

/// Machines differ and are noisy, so costs are given in *products*: the time of one seven-point sparse matrix-vector
/// product on the same grid, taken in the same run.
namespace Benchmark {

/// The seconds of one product by Eigen, in double precision and compressed rows: the least mean of a batch of `batch`
/// products, over batches taken one after another for at least `seconds` and at least 201 products, after one
/// product untimed. The least, since the product's work is the same each time and whatever else the machine runs
/// only ever adds to it; a batch as long as the work that it measures, so that both are taken over windows of the same
/// length.
double secondsPerProduct(const std::array<int, 3>& cells, double seconds = 0, int batch = 1);

/// The times of `work`, in seconds, one a run. `prepare` runs untimed ahead of each of the runs.
template <class Prepare, class Work>
std::vector<double> timedRuns(int runs, Prepare&& prepare, Work&& work)
{
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return seconds;
}

/// The median time of `work`, in seconds. `prepare` runs untimed ahead of each of the runs.
template <class Prepare, class Work>
double medianSeconds(int runs, Prepare&& prepare, Work&& work)
{
    std::vector<double> seconds = timedRuns(runs, prepare, work);
    std::ranges::nth_element(seconds, seconds.begin() + runs / 2);
    return seconds[runs / 2];
}

template <class Work>
double medianSeconds(int runs, Work&& work)
{
    return medianSeconds(
        runs, [] {}, work);
}

/// The least time of `work`, in seconds, as the product's is taken. `prepare` runs untimed ahead of each of the runs.
template <class Prepare, class Work>
double leastSeconds(int runs, Prepare&& prepare, Work&& work)
{
    return std::ranges::min(timedRuns(runs, prepare, work));
}

template <class Work>
double leastSeconds(int runs, Work&& work)
{
    return leastSeconds(
        runs, [] {}, work);
}

} // namespace Benchmark
