// Times the view and absorption factors of a hall of 1,000 boxes, which has some 5,000 surfaces.

#include "Ventrix/Radiation/Radiation.h"
#include "CFDGenerator/CaseBuilder.h"
#include "Foundation/Profiling/SolverProfiler.h"
#include "Support/TempDir.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Store/ProjectStore.h"

#include <fmt/core.h>

using namespace CFDGenerator;

int main()
{
    constexpr int rows = 25, boxesInRow = 40;
    const Support::TempDir folder;
    const ProjectData::ProjectStore store(folder / "Case");
    CaseBuilder c(store,
                  boxLayout({{0, 0, 0}, {2 * rows + 1, 4, 2 * boxesInRow + 1}}, {2 * rows + 1, 4, 2 * boxesInRow + 1}),
                  {.flow = false});
    c.splitsSurfaces = true;
    c.addWalls("Walls", std::array{Side::XLow, Side::XHigh, Side::YLow, Side::YHigh, Side::ZLow, Side::ZHigh},
               {.temperature = 20});
    for (int row = 0; row < rows; ++row)
        for (int box = 0; box < boxesInRow; ++box)
            c.addObstruction("Box", {{2.0 * row + 1, 0, 2.0 * box + 1}, {2.0 * row + 2, 2, 2.0 * box + 2}},
                             {.heat = 100});
    c.project().features().heatRadiation = {.simplified = false};
    c.write();

    Ventrix::Project project(store);
    project.Read(nullptr);
    const Ventrix::ProfilerTimer timer;
    project.Init();
    fmt::print("{} surfaces are ready in {:.1f} s\n", project.GetRadiation().heat.surfaces().size(),
               timer.elapsedSeconds());
}
