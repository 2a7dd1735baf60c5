// The ventilated room on one rank and on several, each count of ranks pinned to as many cores from core 0: the time of
// an outer iteration, the bytes that the solver's kernels count as moved for it, and the time in which a triad on the
// same cores moves as many bytes; with --before, the same figures of another build's solver beside this one's.
//
//     parallel-room [--before DIR] [--before-binding cores|none] [--cell-size M] [--warm-up N] [--window N]
//                   [--rounds N] [--ranks LIST]
//     parallel-room --help
//
// --before DIR   a build folder whose bin/Ventrix (with its own config beside it) solves the same room in turn with
//                this build's solver, round by round; the table then gives both and their ratio. Without it, this
//                build's alone.
// --before-binding cores|none
//                cores (the default): the build before's ranks are bound one to a core, as this build's always are
//                and as a runner binds them; none: they run unbound on the cores of their count, as the runner of
//                the build before left them, for the effect of the binding.
// --cell-size M  the room's largest cell, in m (0.05: 786,432 cells; 0.1: 98,304). Default 0.05.
// --warm-up N    iterations from the generated start before the window (default 10): the first iterations take
//                several times the pressure steps of later ones, and the first holds the solver's setting up.
// --window N     iterations timed and counted (default 30).
// --rounds N     solves of each build on each count of ranks (default 3).
// --ranks LIST   counts of ranks, as 1,2,4,8 (the default); n ranks run on cores 0 to n - 1.
//
// How the figures are taken. Each solve runs warm-up + window iterations from the same generated start, its ranks
// pinned to the cores of their count (the same cores for both builds). The time of an iteration is the solver's own:
// the convergence file records with each iteration the seconds since the solve began, so an iteration's time is the
// difference of two records, and start-up, reading, cutting, MPI's start and writing stay out of it. An iteration does
// the same work in every round of the same build and ranks, and whatever else the machine runs only adds to it, so
// each iteration of the window is taken at its least over the rounds and the figure is their mean over the window; the
// window's mean in each round is printed beside it, to show how far the load moved it. The builds take turns within
// a round, the one that starts changing from round to round, so that a load that rises or falls over the run weighs on
// both alike. Rank i runs on core i: ranks free to move over the cores of their count are moved now and then, and at
// times two share a core while another idles.
// The counted bytes are those of the convergence file's footer, summed from the start of the solve: the window's are
// those of the full solve less those of a solve of the warm-up alone (run once for each build that counts bytes and
// each count of ranks: the counts are the same in every round, which the benchmark checks across its rounds). The
// triad is a[i] = b[i] + s c[i] in double precision on one thread a core of the same cores, 24 bytes an entry, run
// after every solve and taken at its best. The ranks' waits (for halos and in reductions, the least and the most over
// the ranks) are an iteration's over the whole of this build's quickest solve, warm-up and all: the footer sums them
// over a solve, and the difference with a shorter solve, another process whose waits can be larger, says too little.
// The load is the one-minute load average as each solve began; the benchmark says when it left fewer cores idle than
// ranks, as ranks that meet at every reduction then stall on whichever of them the machine's other work delays.

#include "Support/GeneratedModel.h"
#include "Support/SolvedCase.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

/// The one-minute load average.
std::optional<double> load()
{
    double load[3]{};
    return getloadavg(load, 3) == 3 ? std::optional(load[0]) : std::nullopt;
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
    Ventrix::IterationCntrl& control = project.GetIterationCntrl();
    control.lastIteration = iterations;
    control.historyInterval = 1;    // a record, and so a time, for every iteration
    control.autosaveInterval = 1e9; // no saving of results within a solve
    project.Write();
}

/// The solver's memory traffic from the footer of its convergence file: equation → pass → bytes, and under "waits"
/// the ranks' seconds of waiting. Empty for a solver that does not count it.
using Traffic = std::map<std::string, std::map<std::string, double>>;

/// What a solve leaves in its convergence file.
struct Histories {
    std::vector<double> ends; ///< the solve's seconds at the end of each of its iterations, in order
    Traffic traffic;
    double cells = 0;
    std::map<std::string, double> firstResiduals; ///< each equation's residual as the first iteration began
};

Histories readHistories(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("Cannot read " + path);
    Histories histories;
    Traffic& traffic = histories.traffic;
    bool inside = false;
    constexpr std::string_view cellsLabel = "Number Of Cells= ", timeLabel = "Solution Time= ";
    for (std::string line; std::getline(in, line);) {
        if (line.find("Outer Iteration=") != std::string::npos) {
            const std::size_t at = line.find(timeLabel);
            if (at == std::string::npos)
                throw std::runtime_error("No solution time in the record \"" + line + "\" of " + path);
            histories.ends.push_back(std::stod(line.substr(at + timeLabel.size())));
            if (histories.ends.size() == 1) { // "    Residuals n", then a line an equation: "name:  initial ..."
                std::string header;
                int count = 0;
                if (std::getline(in, header); std::sscanf(header.c_str(), " Residuals %d", &count) != 1)
                    throw std::runtime_error("No residuals after \"" + line + "\" in " + path);
                for (std::string residual; count-- > 0 && std::getline(in, residual);)
                    if (const std::size_t colon = residual.rfind(':'); colon != std::string::npos)
                        histories.firstResiduals[residual.substr(residual.find_first_not_of(' '),
                                                                 colon - residual.find_first_not_of(' '))] =
                            std::stod(residual.substr(colon + 1));
            }
            continue;
        }
        if (line.starts_with(cellsLabel)) {
            histories.cells = std::stod(line.substr(cellsLabel.size()));
            continue;
        }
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
    if (histories.cells <= 0)
        throw std::runtime_error("No cell count in " + path);
    return histories;
}

/// A solver to time: this build's, or the one in another build folder.
struct Build {
    std::string name;
    std::string program;
    bool bound = true; ///< each rank on one core; else all of them free to move over the cores of their count
};

struct Solve {
    Histories histories;
    double cutting = 0, merging = 0; ///< seconds of reading and cutting the model for the ranks, and of merging theirs
    std::optional<double> load;      ///< as the solve began
};

Solve runSolver(const Build& build, const ProjectStore& model, int ranks, int iterations)
{
    const TempStore copy;
    Solve solve;
    solve.load = load();
    if (!model.copyResults(copy.store))
        throw std::runtime_error("Cannot copy the room into " + copy.store.getStoreDirectoryName());
    setUpRun(copy.store, iterations);
    if (ranks > 1) {
        const double start = now();
        distribute(copy.store, ranks);
        solve.cutting = now() - start;
    }
    Ventrix::TempFileReaderWriter input;
    input.setProjectStore(copy.store);
    const std::string path = copy.store.getFileName("input");
    if (!input.write(path, false))
        throw std::runtime_error("Cannot write " + path);
    // Other programs' MPI jobs may run meanwhile: this one keeps its scratch files in its own folder.
    const ScopedVariable ownScratch("OMPI_MCA_orte_tmpdir_base", copy.folder.path());
    // Each rank on a core of its own, as a runner binds them, unless the build is to run as its runner left them.
    const std::string cores = ranks == 1 ? "0" : fmt::format("0-{}", ranks - 1);
    std::vector<std::string> command{"taskset", "-c", cores, "mpiexec", "--allow-run-as-root", "--oversubscribe"};
    if (build.bound)
        command.insert(command.end(), {"--cpu-set", cores, "--bind-to", "cpu-list:ordered"});
    else
        command.insert(command.end(), {"--bind-to", "none"});
    command.insert(command.end(), {"-np", std::to_string(ranks), build.program, path});
    const ProcessResult result = run(command);
    if (result.exitCode != 0)
        throw std::runtime_error(fmt::format("The {} solver failed on {} rank(s) with exit code {}:\n{}", build.name,
                                             ranks, result.exitCode, result.output));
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
    solve.histories = readHistories(convergence);
    if (std::ssize(solve.histories.ends) != iterations)
        throw std::runtime_error(fmt::format("The {} solver recorded {} iterations of the {} asked in {}", build.name,
                                             solve.histories.ends.size(), iterations, convergence));
    if (ranks > 1) {
        const double start = now();
        reassemble(copy.store);
        solve.merging = now() - start;
    }
    return solve;
}

/// Bytes a cell, by equation and pass, of the iterations between two solves' footers. No equations for a solver that
/// counts nothing.
std::map<std::string, std::map<std::string, double>> bytesACell(const Traffic& longer, const Traffic& shorter,
                                                                int iterations, double cells)
{
    std::map<std::string, std::map<std::string, double>> result;
    for (const auto& [equation, passes] : longer) {
        if (equation == "waits")
            continue;
        for (const auto& [pass, bytes] : passes) {
            double before = 0;
            if (const auto found = shorter.find(equation); found != shorter.end())
                if (const auto pair = found->second.find(pass); pair != found->second.end())
                    before = pair->second;
            result[equation][pass] = (bytes - before) / iterations / cells;
        }
    }
    return result;
}

double total(const std::map<std::string, std::map<std::string, double>>& bytes)
{
    double sum = 0;
    for (const auto& [equation, passes] : bytes)
        for (const auto& [pass, each] : passes)
            sum += each;
    return sum;
}

/// What the rounds of one build on one count of ranks gave.
struct Figures {
    std::vector<Solve> solves;
    std::optional<Solve> warmUpSolve; ///< for a build that counts bytes

    /// Each iteration of the window at its least over the rounds, their mean.
    double iteration(int warmUp, int window) const
    {
        double sum = 0;
        for (int i = warmUp; i < warmUp + window; ++i) {
            double least = std::numeric_limits<double>::infinity();
            for (const Solve& solve : solves)
                least = std::min(least, solve.histories.ends[i] - solve.histories.ends[i - 1]);
            sum += least;
        }
        return sum / window;
    }
    static double windowMean(const Solve& solve, int warmUp, int window)
    {
        return (solve.histories.ends[warmUp + window - 1] - solve.histories.ends[warmUp - 1]) / window;
    }
    const Solve& quickest(int warmUp, int window) const
    {
        return *std::ranges::min_element(solves, {},
                                         [&](const Solve& solve) { return windowMean(solve, warmUp, window); });
    }
    bool counts() const { return !solves.front().histories.traffic.empty(); }
    /// The counted bytes of the longer solves, if any two rounds differ: the largest relative difference.
    double countSpread() const
    {
        double spread = 0;
        const Traffic& first = solves.front().histories.traffic;
        for (const Solve& solve : solves)
            for (const auto& [equation, passes] : solve.histories.traffic) {
                if (equation == "waits")
                    continue;
                for (const auto& [pass, bytes] : passes) {
                    const auto found = first.find(equation);
                    const double other =
                        found == first.end() || !found->second.contains(pass) ? 0 : found->second.at(pass);
                    spread = std::max(spread, std::abs(bytes - other) / std::max(std::abs(bytes), 1.0));
                }
            }
        return spread;
    }
};

/// The whole of `text` as a number, if it is one.
template <typename Number>
std::optional<Number> numberIn(const std::string& text)
{
    Number value{};
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end || text.empty())
        return std::nullopt;
    return value;
}

std::vector<int> rankCounts(const std::string& text)
{
    std::vector<int> counts;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const std::optional<int> count = numberIn<int>(item);
        if (!count || *count < 1 || *count > static_cast<int>(std::thread::hardware_concurrency()))
            throw std::invalid_argument("A count of ranks is a whole number from 1 to the machine's cores, not \"" +
                                        item + '"');
        counts.push_back(*count);
    }
    if (counts.empty())
        throw std::invalid_argument("No count of ranks in \"" + text + '"');
    return counts;
}

int atLeast(const std::string& option, const std::string& text, int least)
{
    const std::optional<int> value = numberIn<int>(text);
    if (!value || *value < least)
        throw std::invalid_argument(
            fmt::format("{} takes a whole number of at least {}, not \"{}\"", option, least, text));
    return *value;
}

constexpr std::string_view usage =
    R"(parallel-room [--before DIR] [--before-binding cores|none] [--cell-size M] [--warm-up N]
              [--window N] [--rounds N] [--ranks LIST]

The ventilated room on 1, 2, 4 and 8 ranks, each count pinned to as many cores from core 0: the time of an outer
iteration, the bytes that the solver's kernels count as moved for it, and the time in which a triad on the same cores
moves as many bytes.

--before DIR   a build folder whose bin/Ventrix solves the same room in turn with this build's solver, round by round
--before-binding cores|none
               cores (the default): the build before's ranks bound one to a core; none: unbound on the cores of their
               count
--cell-size M  the room's largest cell, in m (default 0.05: 786,432 cells; 0.1: 98,304)
--warm-up N    iterations from the generated start before the window (default 10)
--window N     iterations timed and counted (default 30)
--rounds N     solves of each build on each count of ranks (default 3)
--ranks LIST   counts of ranks, as 1,2,4,8 (the default); n ranks run on cores 0 to n - 1
)";

struct Options {
    bool help = false;
    std::optional<Build> before;
    std::string cellSize = "0.05";
    int warmUp = 10, window = 30, rounds = 3;
    std::vector<int> ranks{1, 2, 4, 8};
};

Options parse(int argc, char** argv)
{
    Options options;
    bool beforeBound = true;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            return options;
        }
        if (i + 1 >= argc)
            throw std::invalid_argument(option + " takes a value");
        const std::string value = argv[i + 1];
        if (option == "--before") {
            const std::filesystem::path program = std::filesystem::path(value) / "bin" / "Ventrix";
            if (access(program.c_str(), X_OK) != 0)
                throw std::invalid_argument("No solver to run at " + program.string());
            options.before = Build{"before", std::filesystem::absolute(program).string()};
        } else if (option == "--before-binding") {
            if (value != "cores" && value != "none")
                throw std::invalid_argument("--before-binding takes cores or none, not \"" + value + '"');
            beforeBound = value == "cores";
        } else if (option == "--cell-size") {
            if (const std::optional<double> size = numberIn<double>(value); !size || !(*size > 0))
                throw std::invalid_argument("--cell-size takes a length in m above 0, not \"" + value + '"');
            options.cellSize = value;
        } else if (option == "--warm-up")
            options.warmUp = atLeast(option, value, 1); // the first iteration holds the solver's setting up
        else if (option == "--window")
            options.window = atLeast(option, value, 1);
        else if (option == "--rounds")
            options.rounds = atLeast(option, value, 1);
        else if (option == "--ranks")
            options.ranks = rankCounts(value);
        else
            throw std::invalid_argument("Unknown option " + option +
                                        "; the options are --before DIR, --before-binding cores|none, --cell-size M, "
                                        "--warm-up N, --window N, --rounds N and --ranks LIST (--help for more)");
    }
    if (options.before)
        options.before->bound = beforeBound;
    return options;
}

std::string cores(int ranks)
{
    return ranks == 1 ? "core 0" : fmt::format("cores 0-{}", ranks - 1);
}

void printBytes(const Figures& figures, const Options& options, int ranks)
{
    const Solve& longer = figures.quickest(options.warmUp, options.window);
    const double cells = longer.histories.cells;
    const auto bytes =
        bytesACell(longer.histories.traffic, figures.warmUpSolve->histories.traffic, options.window, cells);
    std::map<std::string, double> byPass;
    std::string equations;
    for (const auto& [equation, passes] : bytes) {
        double sum = 0;
        std::string items;
        for (const auto& [pass, each] : passes) {
            byPass[pass] += each;
            sum += each;
            if (each >= 0.5)
                items += fmt::format("{} {:.0f}, ", pass, each);
        }
        equations += fmt::format("    {} {:.0f}: {}\n", equation, sum, items.substr(0, items.size() - 2));
    }
    std::string passes;
    for (const auto& [pass, each] : byPass)
        passes += fmt::format(" {} {:.0f},", pass, each);
    fmt::print("  this build's bytes a cell an iteration, by pass:{}\n  by equation:\n{}",
               passes.substr(0, passes.size() - 1), equations);
    if (figures.countSpread() > 0)
        fmt::print("  the counted bytes differ between rounds, by up to {:.2g} of a count\n", figures.countSpread());
    if (const auto waits = longer.histories.traffic.find("waits");
        waits != longer.histories.traffic.end() && ranks > 1) {
        // The least and the most over the ranks, of the whole solve: the same figures of a shorter solve, which could
        // leave the warm-up out, come from another process and need not be the same ranks'.
        const auto range = [&](const std::string& what) {
            return fmt::format("{:.4f} to {:.4f} s", waits->second.at(what + " least") / longer.histories.ends.size(),
                               waits->second.at(what + " most") / longer.histories.ends.size());
        };
        fmt::print(
            "  this build's ranks waiting an iteration over the whole solve of its quickest round: for halos {}, "
            "in reductions {}\n",
            range("halos"), range("reductions"));
    }
}

void printTable(const std::vector<Build>& builds, const std::vector<Figures>& figures, double bandwidth,
                const Options& options, int ranks)
{
    const int warmUp = options.warmUp, window = options.window;
    fmt::print("\n{} rank(s) on {}, {:.0f} cells; a triad on these cores {:.1f} GB/s, its best after any solve\n",
               ranks, cores(ranks), figures.back().solves.front().histories.cells, bandwidth / 1e9);
    std::vector<std::vector<std::string>> rows{{""}};
    const auto add = [&](std::string label, const auto& each) {
        std::vector<std::string> row{std::move(label)};
        for (std::size_t b = 0; b < builds.size(); ++b)
            row.push_back(each(b));
        rows.push_back(std::move(row));
    };
    for (const Build& build : builds)
        rows.front().push_back(build.name);
    add("an iteration (least over the rounds)",
        [&](std::size_t b) { return fmt::format("{:.4f} s", figures[b].iteration(warmUp, window)); });
    add("the window's iteration, each round", [&](std::size_t b) {
        std::string text;
        for (const Solve& solve : figures[b].solves)
            text += fmt::format("{}{:.4f}", text.empty() ? "" : ", ", Figures::windowMean(solve, warmUp, window));
        return text + " s";
    });
    add("the load as each round began", [&](std::size_t b) {
        std::string text;
        for (const Solve& solve : figures[b].solves)
            text += (text.empty() ? "" : ", ") + (solve.load ? fmt::format("{:.1f}", *solve.load) : "unknown");
        return text;
    });
    std::vector<double> counted(builds.size(), 0);
    for (std::size_t b = 0; b < builds.size(); ++b)
        if (figures[b].warmUpSolve) {
            const Solve& longer = figures[b].quickest(warmUp, window);
            counted[b] = total(bytesACell(longer.histories.traffic, figures[b].warmUpSolve->histories.traffic, window,
                                          longer.histories.cells));
        }
    add("counted bytes a cell an iteration", [&](std::size_t b) {
        return figures[b].warmUpSolve ? fmt::format("{:.0f}", counted[b]) : std::string("not counted");
    });
    add("the triad's time for the counted bytes", [&](std::size_t b) {
        if (!figures[b].warmUpSolve)
            return std::string("-");
        const double seconds = counted[b] * figures[b].solves.front().histories.cells / bandwidth;
        return fmt::format("{:.4f} s ({:.2f} of the iteration)", seconds,
                           seconds / figures[b].iteration(warmUp, window));
    });
    if (ranks > 1) {
        add("reading and cutting, least", [&](std::size_t b) {
            return fmt::format("{:.2f} s", std::ranges::min(figures[b].solves, {}, &Solve::cutting).cutting);
        });
        add("reading and merging, least", [&](std::size_t b) {
            return fmt::format("{:.2f} s", std::ranges::min(figures[b].solves, {}, &Solve::merging).merging);
        });
    }

    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::string line = "  " + row[0] + std::string(widths[0] - row[0].size(), ' ');
        for (std::size_t c = 1; c < row.size(); ++c)
            line += " | " + row[c] + std::string(widths[c] - row[c].size(), ' ');
        fmt::print("{}\n", line.substr(0, line.find_last_not_of(' ') + 1));
    }
    if (builds.size() == 2)
        fmt::print("  the build before takes {:.2f} times this build's iteration\n",
                   figures[0].iteration(warmUp, window) / figures[1].iteration(warmUp, window));
    // Ranks that wait for each other at every reduction stall whenever the machine's other work takes one of them off
    // its core, so an iteration's least over the rounds says little once the load leaves fewer cores idle than ranks.
    const double machine = std::thread::hardware_concurrency();
    int busy = 0, all = 0;
    for (const Figures& each : figures)
        for (const Solve& solve : each.solves) {
            ++all;
            busy += solve.load && *solve.load + ranks > machine;
        }
    if (busy > 0)
        fmt::print("  {} of the {} solves began with fewer idle cores than ranks (the load and {} above the machine's "
                   "{:.0f}): their times say more of the load than of the solver\n",
                   busy, all, ranks, machine);
}

void measure(const Options& options)
{
    std::vector<Build> builds;
    if (options.before)
        builds.push_back(*options.before);
    builds.push_back({"this build", programPath("Ventrix")});

    GeneratedModel room(exampleText("ventilated-room.xml"));
    room.control().setValue("Maximum Cell Size", options.cellSize);
    room.generate();
    const int iterations = options.warmUp + options.window;
    fmt::print(
        "The ventilated room at {} m: iterations {} to {} of solves of {} from the generated start, {} round(s); "
        "an iteration is the solver's own time of each, at its least over the rounds, their mean over the "
        "window\n",
        options.cellSize, options.warmUp + 1, iterations, iterations, options.rounds);
    if (options.before)
        fmt::print("The build before: {}, {}\n", options.before->program,
                   options.before->bound ? "each rank bound to a core"
                                         : "its ranks unbound, free to move over the cores of their count");

    for (const int ranks : options.ranks) {
        std::vector<Figures> figures(builds.size());
        double bandwidth = 0;
        for (int round = 0; round < options.rounds; ++round)
            for (std::size_t turn = 0; turn < builds.size(); ++turn) {
                const std::size_t b = (turn + round) % builds.size();
                figures[b].solves.push_back(runSolver(builds[b], room.store, ranks, iterations));
                bandwidth = std::max(bandwidth, triadBandwidth(ranks, 5));
            }
        const Histories& ours = figures.back().solves.front().histories;
        std::string sameRoom;
        for (std::size_t b = 0; b < builds.size(); ++b) {
            const Histories& theirs = figures[b].solves.front().histories;
            if (theirs.cells != ours.cells)
                throw std::runtime_error(fmt::format("The {} solver's grid has {} cells, this build's {}",
                                                     builds[b].name, theirs.cells, ours.cells));
            // Both solvers start from the same fields, so their first residuals show whether they read the same room.
            double differ = 0;
            for (const auto& [equation, residual] : ours.firstResiduals) {
                if (!theirs.firstResiduals.contains(equation))
                    throw std::runtime_error(fmt::format("The {} solver solves no {}", builds[b].name, equation));
                differ = std::max(differ,
                                  std::abs(theirs.firstResiduals.at(equation) - residual) / std::max(residual, 1e-300));
            }
            if (&theirs != &ours)
                sameRoom += fmt::format("  the first residuals of the {} solver and of this build's differ by at most "
                                        "{:.2g} of one\n",
                                        builds[b].name, differ);
            if (figures[b].counts())
                figures[b].warmUpSolve = runSolver(builds[b], room.store, ranks, options.warmUp);
        }
        printTable(builds, figures, bandwidth, options, ranks);
        fmt::print("{}", sameRoom);
        if (figures.back().warmUpSolve)
            printBytes(figures.back(), options, ranks);
        else
            fmt::print("  this build's solver counts no bytes\n");
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const Options options = parse(argc, argv);
        if (options.help)
            fmt::print("{}", usage);
        else
            measure(options);
    } catch (const std::invalid_argument& error) {
        fmt::print(stderr, "{}\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        fmt::print(stderr, "{}\n", error.what());
        return 1;
    }
}
