// The time that it takes to start a grid from the fields of one with an eighth of its cells.

#include "CFDGenerator/CaseBuilder.h"
#include "CFDGenerator/StartingFields.h"
#include "Support/TempDir.h"
#include "Ventrix/Store/ProjectStore.h"

#include <fmt/core.h>

#include <chrono>

int main()
{
    using namespace CFDGenerator;
    constexpr Box room{{0, 0, 0}, {1, 1, 1}};
    for (const auto kind : {Ventrix::GridKind::MultiLevel, Ventrix::GridKind::Structured})
        for (const int side : {24, 48, 96}) {
            const Support::TempDir folder;
            const ProjectData::ProjectStore coarse(folder / "coarse"), fine(folder / "fine");
            CaseBuilder(coarse, boxLayout(room, {side / 2, side / 2, side / 2}), {}, {.gridKind = kind}).write();
            CaseBuilder target(fine, boxLayout(room, {side, side, side}), {}, {.gridKind = kind});

            const auto start = std::chrono::steady_clock::now();
            initialiseFrom(coarse.getStoreDirectoryName(), target);
            const std::chrono::duration<double, std::micro> time = std::chrono::steady_clock::now() - start;
            const int cells = side * side * side;
            fmt::print("{:<12}{:>8} cells {:6.2f} us a cell\n",
                       kind == Ventrix::GridKind::Structured ? "structured" : "multi-level", cells,
                       time.count() / cells);
        }
}
