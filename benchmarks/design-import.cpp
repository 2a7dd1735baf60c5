// The import of large designs: a die whose power map has 100 x 100 cells, and a package on 5,000 solder balls. Each is
// to take under 20 s and 2 GiB on one core.

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Rovarozez/DesignImport/QuorvaneImporter.h"
#include "Support/TempDir.h"

#include <fmt/core.h>

#include <chrono>

#include <sys/resource.h>

namespace {

constexpr const char* equipment =
    "<Quorvane_Solver_Project><Solution_Control/><Test_Chamber Width='0.2' Height='0.05' Depth='0.2'/>"
    "</Quorvane_Solver_Project>";

std::string box(const std::string& name, const std::string& object, const std::string& type, double x0, double y0,
                double x1, double y1, double z, double dz)
{
    std::string nodes;
    for (const auto& [x, y] : {std::pair(x0, y0), {x1, y0}, {x1, y1}, {x0, y1}})
        nodes += fmt::format("<node x='{}' y='{}' z='{}'/>", x, y, z);
    return fmt::format("<Geom Name='{}' ObjectName='{}' Type='{}' MatName='M' dz='{}'>{}</Geom>", name, object, type,
                       dz, nodes);
}

std::string design(const std::string& geoms, const std::string& rest)
{
    return "<TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL><MaterialSet><Material Name='M' k='1' density='1000' "
           "specificheat='1000'/></MaterialSet><GEOMSet>" +
           geoms + "</GEOMSet>" + rest + "</TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL>";
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void timeImport(const char* what, const std::string& path)
{
    const EntityModel::EntityPtr root =
        EntityModel::EntityLoader(EntityModel::modelDataFactory()).parseModel(equipment).root;
    RoomConstructor::RoomGeometryBuilder builder;
    const auto start = std::chrono::steady_clock::now();
    Quorvane::QuorvaneImporter().import(root.get(), QString::fromStdString(path), &builder);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fmt::print("{}: {:.2f} s, {} entities, peak {:.0f} MiB so far\n", what, seconds, root->getSubtree().size(),
               peakKilobytes() / 1024.0);
}

} // namespace

int main()
{
    EntityModel::EntityEditor::initialise(&EntityModel::modelDataFactory());
    const Support::TempDir folder;

    // A die of 10 x 10 mm whose map gives each of its 100 x 100 cells a power of its own.
    std::string map = "POWER_MAP_AREA 0 0 10000 10000\nAREA_POWER_MAP\n10000\n";
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j)
            map += fmt::format("{} {} {} {} {}\n", i * 100, j * 100, i * 100 + 100, j * 100 + 100,
                               0.001 * (1 + (i + j) % 7));
    Support::writeFile(folder / "die.map", map);
    Support::writeFile(folder / "map.xml",
                       design(box("Board", "PCB1", "PCB", 0, 0, 0.1, 0.1, 0, 0.0016) +
                                  box("Die", "U1", "Die", 0.04, 0.04, 0.05, 0.05, 0.0016, 0.0005),
                              "<Power2DSourceSet><Power2DSource Name='Map' GeomName='Die' PowerMapFile='die.map' "
                              "xll='0.04' yll='0.04'/></Power2DSourceSet>"));
    timeImport("a power map of 100 x 100 cells", folder / "map.xml");

    // A package of 60 x 60 mm on a grid of 71 x 71 balls, less the corners: 5,000 of them.
    std::string balls;
    int count = 0;
    for (int i = 0; i < 71 && count < 5000; ++i)
        for (int j = 0; j < 71 && count < 5000; ++j)
            balls += fmt::format("<SolderBall Name='B{}' MatName='M' position='{},{},0.0016' d1='0.0004' "
                                 "d2='0.0004' dmax='0.0004' ht='0.0003'/>",
                                 count++, 0.02 + 0.0008 * i, 0.02 + 0.0008 * j);
    Support::writeFile(folder / "balls.xml",
                       design(box("Board", "PCB1", "PCB", 0, 0, 0.1, 0.1, 0, 0.0016) +
                                  box("Sub", "U1", "Package", 0.019, 0.019, 0.078, 0.078, 0.0019, 0.0005),
                              "<SolderBallSet>" + balls + "</SolderBallSet>"));
    timeImport("a package on 5,000 solder balls", folder / "balls.xml");
}
