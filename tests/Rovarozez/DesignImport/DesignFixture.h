#pragma once

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <fmt/core.h>

#include <cmath>
#include <numbers>

// A design of a board with one package on it, turned in the plane by any angle, and an equipment model to import it
// into.
namespace Quorvane::Testing {

/// The design's lengths, m.
struct Box {
    std::string name, object, type, material;
    double x0, y0, x1, y1, z, dz;
};

inline const Box designBoxes[] = {
    {"Board", "MainPCB", "PCB", "FR4", 0, 0, 0.04, 0.02, 0, 0.0016},
    {"U1_Sub", "U1", "Package", "BT", 0.015, 0.007, 0.025, 0.013, 0.002, 0.0004},
    {"U1_Attach", "U1", "DieAdhesive", "Glue", 0.018, 0.008, 0.022, 0.011, 0.0024, 0.00005},
    {"U1_Die", "U1", "Die", "Si", 0.018, 0.008, 0.022, 0.011, 0.00245, 0.0003},
    {"U1_Mold", "U1", "Mold", "EMC", 0.015, 0.007, 0.025, 0.013, 0.0024, 0.0006},
};
inline const std::pair<double, double> ballCentres[] = {{0.016, 0.008}, {0.024, 0.008}, {0.016, 0.012}, {0.024, 0.012}};
inline constexpr double ballDiameter = 0.0003, ballHeight = 0.0004, ballBase = 0.0016;
inline constexpr double powerScale = 2;
/// The rows of the die's map give 1 W and 0.5 W more.
inline constexpr double mapPower = 1.5;

struct Turn {
    double degrees;
    std::pair<double, double> operator()(double x, double y) const
    {
        const double c = std::cos(degrees * std::numbers::pi / 180), s = std::sin(degrees * std::numbers::pi / 180);
        return {c * x - s * y, s * x + c * y};
    }
};

inline std::string designText(double degrees, const std::string& mapFile = "die.map")
{
    const Turn turn{degrees};
    std::string geoms;
    for (const Box& b : designBoxes) {
        std::string nodes;
        for (const auto& [x, y] : {std::pair(b.x0, b.y0), {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}}) {
            const auto [tx, ty] = turn(x, y);
            nodes += fmt::format("<node x='{:.17g}' y='{:.17g}' z='{:.17g}'/>", tx, ty, b.z);
        }
        geoms += fmt::format("<Geom Name='{}' ObjectName='{}' Type='{}' MatName='{}' dz='{}' Power='{}'>{}</Geom>",
                             b.name, b.object, b.type, b.material, b.dz, b.type == "Die" ? 0.25 : 0, nodes);
    }
    std::string balls;
    for (int i = 0; const auto& [x, y] : ballCentres) {
        const auto [tx, ty] = turn(x, y);
        balls += fmt::format("<SolderBall Name='Ball{}' MatName='SAC' position='{:.17g},{:.17g},{}' d1='{}' d2='{}' "
                             "dmax='{}' ht='{}'/>",
                             i++, tx, ty, ballBase, ballDiameter, ballDiameter, ballDiameter, ballHeight);
    }
    const auto [xll, yll] = turn(0.018, 0.008);
    return fmt::format(
        "<TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL>"
        "<MaterialSet><Material Name='FR4' kx='20' ky='20' kz='0.3' density='1900' specificheat='1100'/>"
        "<Material Name='BT' k='0.5' density='1800' specificheat='1000'/>"
        "<Material Name='Glue' k='2' density='2000' specificheat='900'/>"
        "<Material Name='Si' kx='1' ky='2' kz='3' density='2330' specificheat='700' emissivity='0.8'/>"
        "<Material Name='EMC' k='0.8' density='1900' specificheat='880'/>"
        "<Material Name='SAC' k='55' density='7400' specificheat='230'/></MaterialSet>"
        "<GEOMSet>{}</GEOMSet><SolderBallSet>{}</SolderBallSet>"
        "<TerminalSet><TerminalGroup Name='Pads_Group' ConnectionType='Internal' TerminalType='Grid'>"
        "<Terminal ObjectName='U1_Sub' Name='Pad' NX='3' NY='2' Normal='(0, 0, -1)'/></TerminalGroup>"
        "<TerminalGroup Name='Top_Group' ConnectionType='External' TerminalType='Lump'>"
        "<Terminal ObjectName='U1_Mold' Name='Case' Normal='(0, 0, 1)'/></TerminalGroup></TerminalSet>"
        "<Power2DSourceSet><Power2DSource Name='DieMap' GeomName='U1_Die' PowerMapFile='{}' xll='{:.17g}' "
        "yll='{:.17g}' Rotataion='{}' PowerScale='{}'/></Power2DSourceSet>"
        "</TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL>",
        geoms, balls, mapFile, xll, yll, degrees, powerScale);
}

/// A board of two layers, the upper one of two items, with a terminal on the top of the left item.
inline std::string layeredBoardText()
{
    const auto piece = [](const char* name, double x0, double x1, double z, double power) {
        return fmt::format("<Geom Name='{}' ObjectName='Main_PCB' Type='PCB' MatName='Cu' dz='0.0008' Power='{}'>"
                           "<node x='{}' y='0' z='{}'/><node x='{}' y='0' z='{}'/><node x='{}' y='0.02' z='{}'/>"
                           "<node x='{}' y='0.02' z='{}'/></Geom>",
                           name, power, x0, z, x1, z, x1, z, x0, z);
    };
    return "<TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL><MaterialSet><Material Name='Cu' kx='390' ky='380' "
           "kz='1' density='8900' specificheat='385'/></MaterialSet><GEOMSet>" +
           piece("Core", 0, 0.04, 0, 0) + piece("Left", 0, 0.02, 0.0008, 0.5) +
           piece("Right", 0.02, 0.04, 0.0008, 0.25) +
           "</GEOMSet><SimplificationOptions><Model ObjectName='Main_PCB' NX='2' NY='1'/>"
           "</SimplificationOptions><TerminalSet><TerminalGroup Name='Skin_Group' "
           "ConnectionType='External' TerminalType='Lump'><Terminal ObjectName='Left' Name='Skin' "
           "Normal='(0,0,1)'/></TerminalGroup></TerminalSet></TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL>";
}

inline constexpr const char* dieMap = "Die map of the design, in micrometres\n"
                                      "POWER_MAP_AREA 0 0 4000 3000\n"
                                      "AREA_POWER_MAP\n2\n0 0 4000 3000 1\n1000 1000 2000 2000 0.5\n";

/// An empty equipment model with a chamber round the board.
inline const char* equipmentModel =
    "<Quorvane_Solver_Project><Solution_Control Name='Control' Number_of_Iterations='40' Maximum_Cell_Size='0.004' "
    "Refinement_Levels='0'/>"
    "<Test_Chamber Name='Chamber' Width='0.06' Height='0.02' Depth='0.04'><Wall Side_Type='Open'/></Test_Chamber>"
    "</Quorvane_Solver_Project>";

inline void useModelDefinitions()
{
    EntityModel::EntityEditor::initialise(&EntityModel::modelDataFactory());
}

} // namespace Quorvane::Testing
