#include "Stowhaven/Room/GeometryEditor.h"

#include "EntityModel/EntityEditor.h"
#include "EntityModel/Types.h"

#include <fmt/core.h>

#include <cctype>
#include <cmath>

namespace Geometry {

using namespace EntityModel;

namespace {

/// A, B, ..., Z, AA: 1, 2, ..., 26, 27; 0 for anything else.
int columnOf(const std::string& letters)
{
    if (letters.empty() || letters.size() > 3)
        return 0;
    int column = 0;
    for (char c : letters) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return 0;
        column = column * 26 + (std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
    }
    return column;
}

std::string lettersOf(int column)
{
    std::string letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
    return letters;
}

int rowOf(const std::string& digits)
{
    if (digits.empty() || digits.size() > 6)
        return 0;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
    return std::stoi(digits);
}

/// The size that the item fills on the floor once turned: x and z.
std::pair<double, double> footprint(const Entity& entity)
{
    const double width = getStandardDoubleValue(&entity, Width_t);
    const double depth = getStandardDoubleValue(&entity, Depth_t);
    const double angle = std::fmod(std::fabs(getStandardDoubleValue(&entity, Angle_t)), 180.0);
    return std::abs(angle - 90) < 45 ? std::pair{depth, width} : std::pair{width, depth};
}

} // namespace

std::string GeometryEditor::tileName(double x, double z)
{
    if (x < 0 || z < 0)
        return {};
    const int column = static_cast<int>(std::floor(x / tileSize)) + 1;
    const int row = static_cast<int>(std::floor(z / tileSize)) + 1;
    return fmt::format("{}{:02}", lettersOf(column), row);
}

bool GeometryEditor::locateEntity(Entity& entity, const std::string& first, const std::string& second) const
{
    int column = columnOf(first), row = rowOf(second);
    if (column == 0 || row == 0) {
        column = columnOf(second);
        row = rowOf(first);
    }
    if (column == 0 || row == 0)
        return false;
    const auto [sizeX, sizeZ] = footprint(entity);
    const double x = (column - 0.5) * tileSize - sizeX / 2;
    const double z = (row - 0.5) * tileSize - sizeZ / 2;
    return EntityEditor::setSIValueNoThrow(entity, X_Location_t, x) &&
           EntityEditor::setSIValueNoThrow(entity, Z_Location_t, z);
}

void GeometryEditor::updateFloorTileLocation(Entity& entity) const
{
    Attribute* tile = entity.findAttribute(TypeRef("Floor Tile"));
    if (!tile)
        return;
    const auto [sizeX, sizeZ] = footprint(entity);
    const double x = getStandardDoubleValue(&entity, X_Location_t) + sizeX / 2;
    const double z = getStandardDoubleValue(&entity, Z_Location_t) + sizeZ / 2;
    // A derived value, which the editor would refuse: the attribute's own setter takes it.
    tile->setValue(tileName(x, z));
}

void GeometryEditor::applyPostEditDefaults(Entity& entity, const AttributePath& path, const std::string& value,
                                           const std::string& /*previous*/) const
{
    if (!path.endsWith(TypeRef("Number of Circuits")) || !entity.findAttribute(TypeRef("Circuit 1")))
        return;
    const int circuits = std::atoi(value.c_str());
    for (int circuit = std::max(circuits, 0) + 1; circuit <= 3; ++circuit)
        for (const char* member : {"Phases", "Phase"})
            EntityEditor::setValueNoThrow(entity, fmt::format("Circuit {}.{}", circuit, member), "");
}

} // namespace Geometry
