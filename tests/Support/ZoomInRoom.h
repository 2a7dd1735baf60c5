#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>

/// The small room of the zoom-in tests, its objects and sensors, as a model of any box of it.
namespace Support::ZoomInRoom {

using Point3 = std::array<double, 3>;

struct Space {
    Point3 min, max;
};

/// A room of 2.4 × 1.2 × 1.2 m (x, y up, z) on cells of 0.1 m: 0.05 m³/s of air at 18 °C enter low at one end and
/// leave high at the other, and a heater of 300 W on the floor between them makes a plume that the flow bends.
constexpr Space room{{0, 0, 0}, {2.4, 1.2, 1.2}};
constexpr double heat = 300;                              // W
constexpr double knownRise = heat / (0.05 * 1.19 * 1005); // K
/// Of the flow and the heater, on cells of the source: the first five away from the sides of the boxes below, the
/// others in the cells beside the box's sides where the air crosses them (the jet entering through its low X side,
/// and leaving through its high X and high Y sides), whose speeds take the velocity through the side as well.
inline const std::map<std::string, Point3> sensors = {
    {"S1", {0.85, 0.45, 0.65}}, {"S2", {1.25, 0.55, 0.55}}, {"S3", {1.55, 0.35, 0.75}}, {"S4", {1.15, 0.75, 0.45}},
    {"S5", {0.75, 0.25, 0.35}}, {"S6", {0.65, 0.35, 0.65}}, {"S7", {1.75, 0.05, 0.55}}, {"S8", {1.65, 0.95, 0.65}}};
/// Inside the room, its floor on the room's: five of its sides lie inside the room, on its grid lines.
constexpr Space box{{0.6, 0, 0.2}, {1.8, 1.0, 1.0}};
/// The room from the inlet's air on: the air enters through its low side alone, and leaves by the room's outlet.
constexpr Space outletEnd{{0.6, 0, 0}, {2.4, 1.2, 1.2}};

/// Whether the space holds the box from `low` to `high`.
inline bool holds(const Space& space, const Point3& low, const Point3& high)
{
    for (int axis = 0; axis < 3; ++axis)
        if (low[axis] < space.min[axis] - 1e-9 || high[axis] > space.max[axis] + 1e-9)
            return false;
    return true;
}

inline std::size_t sensorsIn(const Space& space)
{
    return std::ranges::count_if(sensors,
                                 [&](const auto& sensor) { return holds(space, sensor.second, sensor.second); });
}

/// The objects of the room that lie in `space`, placed in a room of its size. With `zoomIn`, the Solution Control's
/// attributes of a zoom-in.
inline std::string modelOf(const Space& space, double cellSize, const std::string& zoomIn = "")
{
    const auto at = [&](int axis, double value) { return fmt::format("{:g}", value - space.min[axis]); };
    std::string xml = fmt::format(
        R"(<Room_Project Name="Plume">
  <Solution_Control Maximum_Cell_Size="{:g} m" Refinement_Levels="0" Ambient_Temperature="18 C" {}/>
  <Room Name="Room" Width="{:g} m" Height="{:g} m" Depth="{:g} m">
)",
        cellSize, zoomIn, space.max[0] - space.min[0], space.max[1] - space.min[1], space.max[2] - space.min[2]);
    if (holds(space, {1.0, 0, 0.4}, {1.4, 0.3, 0.8}))
        xml += fmt::format(R"(
    <Heat_Source Name="Heater" X_Location="{}" Y_Location="{}" Z_Location="{}" Width="0.4" Height="0.3" Depth="0.4"
                 Heat_Dissipated="{:g} W"/>
)",
                           at(0, 1.0), at(1, 0), at(2, 0.4), heat);
    if (space.min[0] == room.min[0] && holds(space, {0, 0.1, 0.4}, {0, 0.4, 0.8}))
        xml += fmt::format(R"(    <Vent Name="Inlet" Y_Location="{}" Z_Location="{}" Height="0.3" Depth="0.4"
          Flow_Rate="0.05 m3/s" Temperature="18 C"/>
)",
                           at(1, 0.1), at(2, 0.4));
    if (space.max[0] == room.max[0] && holds(space, {2.4, 0.8, 0.4}, {2.4, 1.1, 0.8}))
        xml += fmt::format(
            R"(    <Vent Name="Outlet" X_Location="{}" Y_Location="{}" Z_Location="{}" Height="0.3" Depth="0.4"/>
)",
            at(0, 2.4), at(1, 0.8), at(2, 0.4));
    for (const auto& [name, point] : sensors)
        if (holds(space, point, point))
            xml += fmt::format(R"(    <Sensor Name="{}" X_Location="{}" Y_Location="{}" Z_Location="{}"/>
)",
                               name, at(0, point[0]), at(1, point[1]), at(2, point[2]));
    return xml + "  </Room>\n</Room_Project>\n";
}

inline std::string zoomInOf(const Space& space, const std::string& source = "source.xml")
{
    return fmt::format(R"(Source_Model="{}" X_Offset="{:g} m" Y_Offset="{:g} m" Z_Offset="{:g} m")", source,
                       space.min[0], space.min[1], space.min[2]);
}

} // namespace Support::ZoomInRoom
