#include "Ventrix/Export/VtuPiece.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

namespace Ventrix {
namespace {

constexpr const char* temperatureName = "Temperature (C)";
constexpr const char* pressureName = "Pressure (Pa)";

enum class Layout { Scalars, Vectors };

template <class T>
void writeArray(std::ostream& out, std::string_view type, std::string_view name, const std::vector<T>& values,
                Layout layout = Layout::Scalars)
{
    constexpr std::size_t perLine = 6;
    constexpr auto number = std::is_integral_v<T> ? "{}" : "{:g}";
    const auto bound = [&](auto extreme, const char* ofNone) {
        return values.empty() ? std::string(ofNone) : fmt::format(number, extreme(values));
    };
    const bool vectors = layout == Layout::Vectors;
    out << fmt::format("<DataArray type=\"{}\" Name=\"{}\" {}\"ascii\" RangeMin=\"{}\" RangeMax=\"{}\">\n", type, name,
                       vectors ? "NumberOfComponents=\"3\" format= " : "format=", bound(std::ranges::min, "1e+20"),
                       bound(std::ranges::max, "-1e+20"));

    fmt::memory_buffer line;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool fillsLine = (i + 1) % perLine == 0;
        fmt::format_to(fmt::appender(line), number, values[i]);
        if (vectors || !fillsLine)
            line.push_back(' ');
        if (fillsLine || i + 1 == values.size()) {
            line.push_back('\n');
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
            line.clear();
        }
    }
    out << "</DataArray>\n";
}

} // namespace

std::string vtkFileTag(std::string_view type)
{
    return fmt::format("<VTKFile type=\"{}\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n",
                       type);
}

void VtuPiece::write(std::ostream& out) const
{
    const int corners = shape == Shape::Triangle ? 3 : 8;
    const int cellCount = static_cast<int>(connectivity.size()) / corners;
    out << vtkFileTag("UnstructuredGrid") << "<UnstructuredGrid>\n"
        << fmt::format("<Piece NumberOfPoints=\"{}\" NumberOfCells=\"{}\">\n", points.size(), cellCount)
        << "<PointData>\n</PointData>\n"
        << fmt::format("<CellData Scalars=\"{}\">\n", temperatures ? temperatureName : pressureName);
    if (temperatures)
        writeArray(out, "Float32", temperatureName, *temperatures);
    if (pressures)
        writeArray(out, "Float32", pressureName, *pressures);
    if (velocities)
        writeArray(out, "Float32", "Velocity (m/s)", *velocities, Layout::Vectors);
    out << "</CellData>\n";

    if (!points.empty()) {
        std::vector<double> coordinates;
        for (const CFDGeometry::Point& point : points)
            coordinates.insert(coordinates.end(), {point.x, point.y, point.z});
        std::vector<int> offsets(cellCount);
        std::ranges::generate(offsets, [corners, end = 0]() mutable { return end += corners; });

        out << "<Points>\n";
        writeArray(out, "Float64", "Points", coordinates, Layout::Vectors);
        out << "</Points>\n<Cells>\n";
        writeArray(out, "Int64", "connectivity", connectivity);
        writeArray(out, "Int64", "offsets", offsets);
        writeArray(out, "Int64", "types", std::vector<int>(cellCount, static_cast<int>(shape)));
        out << "</Cells>\n";
    }
    out << "</Piece>\n</UnstructuredGrid>\n</VTKFile>\n";
}

} // namespace Ventrix
