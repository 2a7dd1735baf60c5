// The ventilated room on one rank and on several: the time of an outer iteration, and of cutting and merging.
// Usage: parallel-room [ranks = 4] [cell size in m = 0.05] [iterations = 20]

#include "Support/GeneratedModel.h"
#include "Support/SolvedCase.h"

#include <fmt/format.h>

#include <chrono>

#include <sys/resource.h>

namespace {

using namespace Support;
using ProjectData::ProjectStore;

/// On the clock, and on the processors for this process and its children.
struct Seconds {
    double wall, cpu;

    static Seconds now()
    {
        Seconds time{std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(), 0};
        for (const auto who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
            rusage usage{};
            getrusage(who, &usage);
            for (const timeval& part : {usage.ru_utime, usage.ru_stime})
                time.cpu += static_cast<double>(part.tv_sec) + 1e-6 * static_cast<double>(part.tv_usec);
        }
        return time;
    }
};

Seconds timeOf(const std::function<void()>& work)
{
    const Seconds start = Seconds::now();
    work();
    const Seconds end = Seconds::now();
    return {end.wall - start.wall, end.cpu - start.cpu};
}

/// The ranks solve the pressure by conjugate residuals, whatever the model asks for.
void setUpRun(const ProjectStore& store, int iterations, const std::string& pressureSolver)
{
    Ventrix::Project project(store);
    project.Read();
    project.GetIterationCntrl().lastIteration = iterations;
    project.findVariable("Pressure")->linearSolverSetting = pressureSolver;
    project.Write();
}

void runSolver(const ProjectStore& store, int ranks)
{
    Ventrix::TempFileReaderWriter input;
    input.setProjectStore(store);
    const std::string path = store.getFileName("input");
    if (!input.write(path, false))
        throw std::runtime_error("Cannot write " + path);
    if (const ProcessResult result = run(solverCommand(path, ranks)); result.exitCode != 0)
        throw std::runtime_error(result.output);
}

/// Of one outer iteration, from a short and a long run, so that reading, initialising and writing drop out.
Seconds measure(const ProjectStore& model, int ranks, int iterations, const std::string& pressureSolver)
{
    constexpr int shortRun = 3;
    Seconds solving[2]{}, cutting{}, merging{};
    for (const bool isLong : {false, true}) {
        const TempStore copy;
        model.copyResults(copy.store);
        setUpRun(copy.store, shortRun + (isLong ? iterations : 0), pressureSolver);
        if (ranks > 1)
            cutting = timeOf([&] { distribute(copy.store, ranks); });
        solving[isLong] = timeOf([&] { runSolver(copy.store, ranks); });
        if (ranks > 1)
            merging = timeOf([&] { reassemble(copy.store); });
    }
    const Seconds each{(solving[1].wall - solving[0].wall) / iterations,
                       (solving[1].cpu - solving[0].cpu) / iterations};
    fmt::print("{} rank(s), pressure by {}: {:.3f} s an iteration ({:.3f} s of processor time)\n", ranks,
               pressureSolver, each.wall, each.cpu);
    if (ranks > 1)
        fmt::print("reading and cutting {:.2f} s ({:.2f}), reading and merging {:.2f} s ({:.2f})\n", cutting.wall,
                   cutting.cpu, merging.wall, merging.cpu);
    return each;
}

} // namespace

int main(int argc, char** argv)
{
    const int ranks = argc > 1 ? std::stoi(argv[1]) : 4, iterations = argc > 3 ? std::stoi(argv[3]) : 20;
    GeneratedModel room(exampleText("ventilated-room.xml"));
    room.control().setValue("Maximum Cell Size", argc > 2 ? argv[2] : "0.05");
    room.generate();

    measure(room.store, 1, iterations, "AMG");
    const Seconds one = measure(room.store, 1, iterations, "CR"), many = measure(room.store, ranks, iterations, "CR");
    fmt::print("speed-up with the same solvers: {:.2f}\n", one.wall / many.wall);
}
