#include "Ventrix/Radiation/RadiatingFaces.h"

#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Radiation/RegionShapes.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Variables/HalfCells.h"

namespace Ventrix {

namespace {

const Heat* heatLoadOf(const Region& region)
{
    const Heat* heat = region.attribute<Heat>();
    const bool isLoad =
        heat && (heat->dataType == HeatDataType::HeatLoad || heat->dataType == HeatDataType::ControlledHeat);
    return isLoad && !region.has(RegionAttributeType::HeatExchanger) ? heat : nullptr;
}

bool heatsFace(const CompositeRegion& object, const FaceRegion& face)
{
    return !object.IsSupplyReturnPath() && !object.HasResistanceHeat() && object.HasSurfaceHeat() &&
           std::ranges::count(object.HeatedSurfaces(), &face) > 0;
}

} // namespace

std::vector<ExposedFace> exposedFacesOf(const FaceRegion& region)
{
    const ComputationalGrid& grid = *region.grid;
    std::vector<ExposedFace> faces;
    for (int i = 0; i < region.size(); ++i) {
        if (!isExposedFace(region, i))
            continue;
        const int face = region.faces[i], cell = region.cells[i];
        const int other = grid.isBoundaryFaceOfCell(face, cell) ? -1 : grid.neighbourAcrossFace(face, cell);
        faces.push_back({i, face, cell, other >= 0 && !grid.isDummyCell(other) ? other : -1, grid.faceDirection(face),
                         grid.faceSign(face, cell), region.faceOpenArea(i), !grid.isHaloCell(cell)});
    }
    return faces;
}

double filmConductance(const HalfCells& halves, const FaceRegion& wall, const ExposedFace& face, double cellTemperature)
{
    const auto temperature = static_cast<float>(cellTemperature);
    const double layer = wall.wallHeatCoefficients.empty()
                             ? halves.conductance(face.cell, face.axis, temperature)
                             : wall.wallHeatCoefficients[face.position] * wall.wallTangentialSpeeds[face.position];
    return std::max(layer, halves.laminarConductance(face.cell, face.axis, temperature)) + tinyConductance;
}

SurfaceHeat::SurfaceHeat(const FaceRegion& region) : region_(region), own_(heatLoadOf(region))
{
    for (const CompositeRegion* object = region.parent; object; object = object->parent)
        if (const Heat* heat = heatLoadOf(*object); heat && heatsFace(*object, region))
            ofObjects_.push_back(heat);
}

bool SurfaceHeat::isPositive() const
{
    const auto heats = [](const Heat* heat) { return heat && heat->value > 0; };
    return heats(own_) || std::ranges::any_of(ofObjects_, heats);
}

double SurfaceHeat::flux() const
{
    double total = own_ && region_.totalArea > 0 ? own_->appliedValue / region_.totalArea : 0;
    for (const Heat* heat : ofObjects_)
        if (heat->heatedArea > 0)
            total += heat->appliedValue / heat->heatedArea;
    return total;
}

} // namespace Ventrix
