#pragma once

#include <string>
#include <tuple>

namespace Support {

/// An ASCII STL of a cube with that side, its low corner at the origin, its facets wound outwards.
inline std::string cubeStl(double side)
{
    std::string text = "solid cube\n";
    // Each face of the cube: the axis it faces along, and its side.
    for (int axis = 0; axis < 3; ++axis)
        for (const double at : {0.0, side}) {
            const auto corner = [&](double u, double v) {
                double p[3];
                p[axis] = at;
                p[(axis + 1) % 3] = u;
                p[(axis + 2) % 3] = v;
                return std::to_string(p[0]) + ' ' + std::to_string(p[1]) + ' ' + std::to_string(p[2]);
            };
            const bool high = at > 0;
            const std::string a = corner(0, 0), b = corner(high ? side : 0, high ? 0 : side), c = corner(side, side),
                              d = corner(high ? 0 : side, high ? side : 0);
            for (const auto& [x, y, z] : {std::tuple{a, b, c}, std::tuple{a, c, d}})
                text += "facet normal 0 0 0\nouter loop\nvertex " + x + "\nvertex " + y + "\nvertex " + z +
                        "\nendloop\nendfacet\n";
        }
    return text + "endsolid cube\n";
}

} // namespace Support
