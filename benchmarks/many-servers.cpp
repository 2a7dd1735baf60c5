// Times an outer iteration of one duct whose wall of equipment is cut into ever more servers. The faces stay the same,
// so what the time grows by is the cost of the objects themselves.

#include "CFDGenerator/CaseBuilder.h"
#include "Support/TempDir.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Store/ProjectStore.h"

#include <fmt/core.h>

#include <ctime>
#include <iostream>

using namespace CFDGenerator;

namespace {

constexpr int cellsAcross = 48, iterations = 60;
constexpr Box duct{{0, 0, 0}, {3, 2.4, 2.4}}, rack{{1, 0, 0}, {2, 2.4, 2.4}};
constexpr double flow = 4, heat = 50e3;

void addServers(CaseBuilder& c, int across)
{
    const double size = rack.max.y / across, share = 1.0 / (across * across);
    c.addObstruction("Rack", rack);
    for (int j = 0; j < across; ++j)
        for (int k = 0; k < across; ++k) {
            const Box slot{{rack.min.x, j * size, k * size}, {rack.max.x, (j + 1) * size, (k + 1) * size}};
            c.addEquipment("Server", {.supplies = {outside(slot, Side::XHigh)},
                                      .returns = {outside(slot, Side::XLow)},
                                      .flow = share * flow,
                                      .heat = share * heat});
        }
}

double secondsPerIteration(int across)
{
    const Support::TempDir folder;
    const ProjectData::ProjectStore store(folder / "Case");
    CaseBuilder c(store, boxLayout(duct, {60, cellsAcross, cellsAcross}), {.turbulenceModel = "Standard_KE"},
                  {.iterations = iterations, .terminationFactor = 1e-9});
    c.addOpening("Inlet", inside(duct, Side::XLow));
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    addServers(c, across);
    c.write();

    Ventrix::Project project(store);
    project.Read(nullptr);
    project.Init();
    const std::clock_t start = std::clock();
    project.Solve();
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / iterations;
}

} // namespace

int main()
{
    std::cout.setstate(std::ios::failbit); // the solver announces every iteration
    for (const int across : {1, 12, 24, 48})
        fmt::print("{:5} servers: {:6.1f} ms an iteration\n", across * across, 1e3 * secondsPerIteration(across));
}
