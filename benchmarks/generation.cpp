// Times the checks and the generation of halls of 250, 500 and 1,000 cabinets, or of as many as the argument says.
// With a second argument, each cabinet holds that many servers.

#include "CFDGenerator/Checkers.h"
#include "CFDGenerator/Generator.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Support/TempDir.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Project/Project.h"
#include "Yardstick.h"

#include <fmt/core.h>

using namespace EntityModel;

namespace {

constexpr int cabinetsPerRow = 25;
constexpr double tile = 0.6, aislePitch = 8 * tile, margin = 5 * tile; // m

std::string cabinetXml(double x, double z, int angle, int servers)
{
    std::string xml = fmt::format(R"(<Cabinet X_Location="{}" Z_Location="{}" Angle="{}" {}>)", x, z, angle,
                                  servers > 0 ? "" : R"(Black_Box_Cabinet_Power="5 kW")");
    for (int slot = 1; slot <= servers; ++slot)
        xml += fmt::format(R"(<Slot Slot_Number="{}"><IT_Equipment Name_Plate_Power="250 W"/></Slot>)", slot);
    return xml + "</Cabinet>\n";
}

/// Pairs of rows face each other over cold aisles, each with a cooling unit at both its ends.
std::string hallXml(int cabinets, int servers)
{
    const int aisles = std::max(1, cabinets / (2 * cabinetsPerRow));
    const double width = cabinetsPerRow * tile + 2 * margin;
    std::string xml = fmt::format(R"(<Room_Project><Solution_Control Maximum_Cell_Size="0.2"/>)"
                                  R"(<Room Width="{}" Height="4.8" Depth="{}"><Raised_Floor/>)",
                                  width, aisles * aislePitch);
    for (int aisle = 0; aisle < aisles; ++aisle) {
        const double z = aisle * aislePitch + tile;
        for (int i = 0; i < cabinetsPerRow; ++i) {
            const double x = margin + i * tile;
            xml += cabinetXml(x, z, 0, servers) + cabinetXml(x, z + 4 * tile, 180, servers);
            for (const int tiles : {2, 3})
                xml += fmt::format(R"(<Floor_Grille X_Location="{}" Z_Location="{}"/>)", x, z + tiles * tile);
        }
        for (const double x : {0.0, width - 2 * tile})
            xml += fmt::format(R"(<Air_Cooling_Unit X_Location="{}" Z_Location="{}" Width="1.2" Depth="3.6" )"
                               R"(Flow_Rate="10" Supply_Temperature="18"/>)",
                               x, z);
    }
    return xml + "</Room></Room_Project>";
}

bool timeHall(int cabinets, int servers)
{
    const EntityPtr root = EntityLoader(modelDataFactory()).parseModel(hallXml(cabinets, servers)).root;
    const Support::TempDir folder;
    const ProjectData::ProjectStore store(folder / "Hall");
    RoomConstructor::RoomGeometryBuilder builder;
    Geometry::Part& model = builder.buildPart(*root);

    std::vector<EntityError> findings;
    const CFDGenerator::CollisionRules rules = CFDGenerator::roomCollisionRules();
    const double checking = Benchmark::medianSeconds(1, [&] {
        for (const auto& checker : CFDGenerator::makeCheckers(builder, rules))
            checker->checkEntities({root.get()}, findings);
    });
    CFDGenerator::GenerationResult result;
    const double generating =
        Benchmark::medianSeconds(1, [&] { result = CFDGenerator::generate(model, store, {}, nullptr); });
    if (!findings.empty() || !result.findings.empty())
        return false;

    Ventrix::Project project(store);
    project.Read();
    const int cells = project.GetComputationalGridPtr()->cellCount();
    fmt::print("{:8} {:10} {:10.2f} {:12.2f} {:12.2f}\n", cabinets, cells, checking, generating,
               1e6 * generating / cells);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    fmt::print("cabinets      cells  checks (s) generate (s)  us per cell\n");
    for (const int cabinets : argc > 1 ? std::vector{std::stoi(argv[1])} : std::vector{250, 500, 1000})
        if (!timeHall(cabinets, argc > 2 ? std::stoi(argv[2]) : 0))
            return 1;
}
