// Time and memory needed to build, connect and set up a multi-level grid: `grid-building [millions of cells]`.

#include "CFDGeometry/LevelGridBuilder.h"
#include "Ventrix/Grid/MultiLevelGrid.h"

#include <fmt/core.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace CFDGeometry;

namespace {

NodeCoordinates cubeNodes(double cellsPerAxis)
{
    const std::vector<double> axis = gradedNodes(0, 1, static_cast<int>(std::lround(cellsPerAxis)));
    return {axis, axis, axis};
}

LevelGridCntrl oneLevel(double cells)
{
    return buildSingleLevelGrid(cubeNodes(std::cbrt(cells)));
}

LevelGridCntrl uniformHierarchy(double cells)
{
    return buildRefinedGrid(cubeNodes(std::cbrt(cells)), 0, {});
}

/// Refined towards the surface of a small sphere: level 0 has thousands of places for each cell.
LevelGridCntrl sphereSurface(double cells)
{
    const Point centre{0.5, 0.5, 0.5};
    return buildRefinedGrid(cubeNodes(1.5 * std::sqrt(cells)), 8, [&](const Box& cell, int) {
        return std::abs(distance(cell.centre(), centre) - 0.09) < 0.5 * vectorLength(cell.size());
    });
}

double peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return 1024.0 * static_cast<double>(usage.ru_maxrss);
}

template <class Work>
double secondsOf(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void measure(const char* name, LevelGridCntrl (*build)(double), double cells)
{
    const double bytesBefore = peakResidentBytes();
    Ventrix::MultiLevelGrid grid;
    const double building = secondsOf([&] {
        grid = Ventrix::MultiLevelGrid(build(cells));
        grid.buildOpenFaceLists();
    });
    const double bytes = peakResidentBytes() - bytesBefore;
    const double coarsening = secondsOf([&] { grid.buildAmgLevels(20); });
    const double millions = grid.cellCount() / 1e6;
    fmt::print("{:<18} {:>9} {:>10.3g} {:>14.2f} {:>16.0f} {:>18.2f}\n", name, grid.cellCount(),
               static_cast<double>(grid.levelGridCntrl().firstLevel()->totalCellCount()), building / millions,
               bytes / grid.cellCount(), coarsening / millions);
}

} // namespace

int main(int argc, char** argv)
{
    const double cells = 1e6 * (argc > 1 ? std::atof(argv[1]) : 1);
    fmt::print("{:<18} {:>9} {:>10} {:>14} {:>16} {:>18}\n", "grid", "cells", "places", "build s/Mcell",
               "peak bytes/cell", "AMG maps s/Mcell");
    for (const auto& [name, build] :
         {std::pair{"one level", &oneLevel}, std::pair{"uniform hierarchy", &uniformHierarchy},
          std::pair{"sphere surface", &sphereSurface}}) {
        // A process for each grid, so that each has its own peak of memory.
        std::fflush(stdout);
        if (fork() == 0) {
            measure(name, build, cells);
            return EXIT_SUCCESS;
        }
        if (int status = 0; wait(&status) < 0 || status != 0)
            return EXIT_FAILURE;
    }
}
