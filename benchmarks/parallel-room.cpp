// The ventilated room on one rank and on several, each count of ranks pinned to as many cores from core 0: the time of
// an outer iteration, the bytes that the solver's kernels count as moved for it, and the time in which a triad on the
// same cores moves as many bytes.
// Usage: parallel-room [cell size in m = 0.05] [iterations = 20] [rounds = 3] [ranks = 1,2,4,8]
//
// An iteration is the difference of a run of `iterations` more and a short one, divided by `iterations`, so that
// reading, initialising and writing drop out; its time is the least over the rounds, as whatever else the machine runs
// only adds to it. The triad is a[i] = b[i] + s c[i] in double precision on one thread a core, 24 bytes an entry,
// taken at its best over its own rounds as the rounds of the room run.

#include "Support/GeneratedModel.h"
#include "Support/SolvedCase.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

using namespace Support;
using ProjectData::ProjectStore;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string loadText()
{
    double load[3]{};
    return getloadavg(load, 3) == 3 ? fmt::format("{:.1f}", load[0]) : "unknown";
}

/// Bytes a second of the triad on one thread pinned to each of cores 0 to cores - 1, all at once: the best of
/// `rounds` rounds.
double triadBandwidth(int cores, int rounds)
{
    constexpr std::size_t entries = std::size_t{1} << 22; // 32 MiB an array, well past a core's share of the cache
    std::vector<double> seconds(rounds, 0.0);
    std::barrier sync(cores);
    std::vector<std::thread> threads;
    std::mutex guard;
    for (int core = 0; core < cores; ++core)
        threads.emplace_back([&, core] {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(core, &set);
            pthread_setaffinity_np(pthread_self(), sizeof set, &set);
            std::vector<double> a(entries, 0.0), b(entries, 1.0), c(entries, 2.0);
            const double s = 0.5;
            for (int round = -1; round < rounds; ++round) { // the first round untimed, to touch every page
                sync.arrive_and_wait();
                const double start = now();
                double* const x = a.data();
                const double *const y = b.data(), *const z = c.data();
#pragma omp simd
                for (std::size_t i = 0; i < entries; ++i)
                    x[i] = y[i] + s * z[i];
                const double took = now() - start;
                sync.arrive_and_wait();
                if (round >= 0) {
                    const std::lock_guard lock(guard);
                    seconds[round] = std::max(seconds[round], took);
                }
            }
            if (a[entries / 2] != 2.0)
                throw std::logic_error("The triad went wrong.");
        });
    for (std::thread& thread : threads)
        thread.join();
    return 3.0 * sizeof(double) * static_cast<double>(entries) * cores / std::ranges::min(seconds);
}

void setUpRun(const ProjectStore& store, int iterations)
{
    Ventrix::Project project(store);
    project.Read();
    project.GetIterationCntrl().lastIteration = iterations;
    project.Write();
}

/// The solver's memory traffic from the footer of its convergence file: equation → pass → bytes. Empty for a solver
/// that does not count it.
using Traffic = std::map<std::string, std::map<std::string, double>>;

Traffic readTraffic(const std::string& path)
{
    std::ifstream in(path);
    Traffic traffic;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Memory Traffic")) {
            inside = true;
            traffic.clear(); // the footer's last block counts
            continue;
        }
        if (line.starts_with("Waiting")) { // least and most over the ranks: halos= a b reductions= c d
            std::istringstream fields(line.substr(line.find(':') + 1));
            std::string label;
            double least = 0, most = 0;
            while (fields >> label >> least >> most) {
                traffic["waits"][label.substr(0, label.size() - 1) + " least"] = least;
                traffic["waits"][label.substr(0, label.size() - 1) + " most"] = most;
            }
            inside = false;
            continue;
        }
        if (!inside)
            continue;
        const std::size_t colon = line.find(':');
        if (line.empty() || colon == std::string::npos) {
            inside = false;
            continue;
        }
        std::istringstream fields(line.substr(colon + 1));
        std::map<std::string, double>& passes = traffic[line.substr(0, colon)];
        for (std::string name, value; fields >> name >> value;)
            passes[name.substr(0, name.size() - 1)] = std::stod(value);
    }
    return traffic;
}

/// The cells of the run's grid, from the same file.
double cellCount(const std::string& path)
{
    std::ifstream in(path);
    constexpr std::string_view label = "Number Of Cells= ";
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(label))
            return std::stod(line.substr(label.size()));
    throw std::runtime_error("No cell count in " + path);
}

struct Run {
    double seconds;
    Traffic traffic;
    double cells;
    double cutting = 0, merging = 0; ///< seconds of reading and cutting the model for the ranks, and of merging theirs
};

Run runSolver(const ProjectStore& model, int ranks, int iterations)
{
    const TempStore copy;
    model.copyResults(copy.store);
    setUpRun(copy.store, iterations);
    double cutting = 0;
    if (ranks > 1) {
        const double start = now();
        distribute(copy.store, ranks);
        cutting = now() - start;
    }
    Ventrix::TempFileReaderWriter input;
    input.setProjectStore(copy.store);
    const std::string path = copy.store.getFileName("input");
    if (!input.write(path, false))
        throw std::runtime_error("Cannot write " + path);
    std::vector<std::string> command = solverCommand(path, ranks);
    command.insert(command.begin(), {"taskset", "-c", ranks == 1 ? "0" : fmt::format("0-{}", ranks - 1)});
    const double start = now();
    if (const ProcessResult solve = run(command); solve.exitCode != 0)
        throw std::runtime_error(solve.output);
    // A distributed run keeps its histories with the ranks' data, in the first rank's folder.
    std::string convergence = copy.store.getFileName("convergence");
    if (ranks > 1) {
        std::vector<std::string> found;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(copy.store.getDistributedDirectoryName()))
            if (entry.path().extension() == ".convergence")
                found.push_back(entry.path().string());
        if (found.empty())
            throw std::runtime_error("No histories in " + copy.store.getDistributedDirectoryName());
        convergence = std::ranges::min(found);
    }
    Run result{now() - start, readTraffic(convergence), cellCount(convergence), cutting};
    if (ranks > 1) {
        const double merge = now();
        reassemble(copy.store);
        result.merging = now() - merge;
    }
    return result;
}

std::vector<int> rankCounts(const char* text)
{
    std::vector<int> counts;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        counts.push_back(std::stoi(item));
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cellSize = argc > 1 ? argv[1] : "0.05";
    const int iterations = argc > 2 ? std::stoi(argv[2]) : 20, rounds = argc > 3 ? std::stoi(argv[3]) : 3;
    const std::vector<int> ranksList = rankCounts(argc > 4 ? argv[4] : "1,2,4,8");
    constexpr int shortRun = 3;

    GeneratedModel room(exampleText("ventilated-room.xml"));
    room.control().setValue("Maximum Cell Size", cellSize);
    room.generate();
    fmt::print("The ventilated room at {} m; an iteration of {} after {}, the least of {} rounds\n", cellSize,
               iterations, shortRun, rounds);

    for (const int ranks : ranksList) {
        double best = std::numeric_limits<double>::infinity(), bandwidth = 0;
        Traffic shortTraffic, longTraffic;
        double cells = 0, cutting = 0, merging = 0;
        std::string loads;
        for (int round = 0; round < rounds; ++round) {
            loads += (round ? ", " : "") + loadText();
            const Run shortOne = runSolver(room.store, ranks, shortRun);
            const Run longOne = runSolver(room.store, ranks, shortRun + iterations);
            // The counts are the same in every round; the waits are those of the round that was quickest.
            if (const double each = (longOne.seconds - shortOne.seconds) / iterations; each < best) {
                best = each;
                shortTraffic = shortOne.traffic;
                longTraffic = longOne.traffic;
                cells = longOne.cells;
                cutting = longOne.cutting;
                merging = longOne.merging;
            }
            bandwidth = std::max(bandwidth, triadBandwidth(ranks, 5));
        }
        // Bytes a cell an iteration, by equation and pass.
        std::map<std::string, double> byPass;
        std::string equations;
        double total = 0;
        for (const auto& [equation, passes] : longTraffic) {
            if (equation == "waits")
                continue;
            double sum = 0;
            std::string items;
            for (const auto& [pass, bytes] : passes) {
                const double each = (bytes - shortTraffic[equation][pass]) / iterations / cells;
                byPass[pass] += each;
                sum += each;
                if (each >= 0.5)
                    items += fmt::format("{} {:.0f}, ", pass, each);
            }
            equations += fmt::format("    {} {:.0f}: {}\n", equation, sum, items.substr(0, items.size() - 2));
            total += sum;
        }
        fmt::print("\n{} rank(s) on cores 0-{}, {:.0f} cells (load {} as the rounds began):\n", ranks, ranks - 1, cells,
                   loads);
        fmt::print("  an iteration {:.4f} s; a triad on these cores {:.1f} GB/s\n", best, bandwidth / 1e9);
        if (ranks > 1)
            fmt::print("  reading and cutting {:.2f} s, reading and merging {:.2f} s\n", cutting, merging);
        if (longTraffic.empty()) {
            fmt::print("  the solver counts no bytes\n");
            continue;
        }
        fmt::print("  counted {:.0f} bytes a cell an iteration, which the triad moves in {:.4f} s ({:.2f} of the "
                   "iteration)\n",
                   total, total * cells / bandwidth, total * cells / bandwidth / best);
        std::string passes;
        for (const auto& [pass, bytes] : byPass)
            passes += fmt::format(" {} {:.0f},", pass, bytes);
        fmt::print("  by pass:{}\n  by equation:\n{}", passes.substr(0, passes.size() - 1), equations);
        if (const auto waits = longTraffic.find("waits"); waits != longTraffic.end() && ranks > 1) {
            // The least and the most of the longer run less those of the shorter, which need not be the same ranks':
            // a range, in order.
            const auto range = [&](const std::string& what) {
                const auto each = [&](const std::string& which) {
                    return (waits->second.at(what + which) - shortTraffic["waits"][what + which]) / iterations;
                };
                const auto [low, high] = std::minmax({each(" least"), each(" most")});
                return fmt::format("{:.4f} to {:.4f} s", low, high);
            };
            fmt::print("  waiting an iteration, over the ranks: for halos {}, in reductions {}\n", range("halos"),
                       range("reductions"));
        }
    }
}
