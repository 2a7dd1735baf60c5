#include "Ventrix/Radiation/SurfaceSelection.h"

#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Heat/GenericResistor.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Radiation/HeatRadiationSettings.h"
#include "Ventrix/Radiation/RadiatingFaces.h"
#include "Ventrix/Radiation/RegionShapes.h"
#include "Ventrix/Regions/RegionCntrl.h"

namespace Ventrix {

namespace {

using Type = RegionAttributeType;

/// The auxiliary value of the network node that the region is linked to.
std::optional<double> nodeEmissivity(const FaceRegion& region)
{
    if (const auto* model = region.parent ? region.parent->attribute<GenericResistor>() : nullptr)
        for (const GenericResistor::ExternalLink& link : model->externalLinks)
            for (const int position : link.regions)
                if (position < region.parent->GetNumberOfMembers() && region.parent->GetMember(position) == &region)
                    return model->network.nodes.at(link.node).auxiliaryValue;
    return {};
}

/// m², of the region's whole object.
double referenceArea(const FaceRegion& region, double ownArea)
{
    if (region.thresholdComparisonArea >= 0)
        return region.thresholdComparisonArea;
    if (!region.parent || region.parent->regionId != region.regionId)
        return ownArea;
    std::vector<FaceRegion*> faces;
    region.parent->outermostOfObject().CollectObjectFaceRegions(faces, false);
    double area = 0;
    for (const FaceRegion* face : faces)
        area += face->IsBlocked() ? face->flowCellArea : 0;
    return area;
}

/// A face region on the edge of the grid that is neither a wall nor an opening.
bool isSymmetryRegion(const FaceRegion& region)
{
    constexpr Type boundaries[] = {Type::Environment, Type::FixFlow,        Type::FixPressure,       Type::Friction,
                                   Type::Blockage,    Type::FaceResistance, Type::ThermalResistance, Type::Glazing};
    return region.allOnGridBoundary && std::ranges::none_of(boundaries, [&](Type type) { return region.has(type); });
}

/// At the Full level: 0 for a region that only casts a shadow, and none for one that takes no part.
std::optional<double> emissivityOf(const FaceRegion& region, float minimumAreaPercent)
{
    if (const auto* resistance = region.attribute<ThermalResistance>();
        resistance && resistance->resistanceType == ThermalResistance::Type::NonRadiating)
        return {};
    if (!region.IsBlocked()) {
        const Environment* environment = region.attribute<Environment>();
        if (!environment)
            return {};
        const ExternalHeatTransfer& transfer = environment->externalHeatTransfer;
        const bool radiates = transfer.heatRadiation || (transfer.fromWall && region.HasFlowAttribute());
        return radiates && transfer.emissivity > 0 ? std::optional<double>(transfer.emissivity) : std::nullopt;
    }
    const Material* material = region.attribute<Material>();
    if (material && material->transparentToHeatRadiation)
        return {};
    const double area = region.FirstOwnerFlowArea();
    if (minimumAreaPercent > 0 && 0.01 * minimumAreaPercent * referenceArea(region, area) > area)
        return 0;
    return material ? material->surfaceEmissivity : nodeEmissivity(region).value_or(1);
}

/// The same at the Simplified level, where only heated surfaces radiate, and all are black.
///
/// A face radiates when its heat comes from any object that gives its heat out over that face, as the heat of the
/// object is given out there; not only from its own or its parent's. A plane of symmetry, a transparent face and a face
/// with no air before it see nothing and are seen by nothing: a share of heat sent there could not land.
std::optional<double> simplifiedEmissivityOf(const FaceRegion& region)
{
    const CompositeRegion* plate = region.parent && region.parent->IsThinSolid() ? region.parent : nullptr;
    const Material* material = region.attribute<Material>();
    if (isSymmetryRegion(region) || (material && material->transparentToHeatRadiation) || region.has(Type::FixFlow) ||
        (plate && &region == plate->GetThinSolidConductionFace()) || !(region.FirstOwnerFlowArea() > 0))
        return {};
    const Heat* plateHeat = plate ? plate->attribute<Heat>() : nullptr;
    const bool heatedPlate = plateHeat && plateHeat->dataType == HeatDataType::HeatLoad && plateHeat->value > 0;
    return heatedPlate || SurfaceHeat(region).isPositive() ? 1 : 0;
}

RadiationSurface surfaceOf(const FaceRegion& region, const RadiationScene::Shape& shape, double emissivity)
{
    RadiationSurface surface{
        .regionIndex = region.index, .normal = shape.patches.front().normal, .emissivity = emissivity};
    for (const FaceGeometry& patch : shape.patches) {
        surface.area += patch.area();
        surface.centre += patch.area() * patch.vertexCentroid();
        if (patch.normal != shape.patches.front().normal)
            surface.normal = {};
    }
    surface.centre /= surface.area;
    surface.areaFraction = region.FirstOwnerFlowArea() / region.totalArea;
    return surface;
}

std::vector<CFDGeometry::Plane> symmetryPlanes(const RegionCntrl& regions)
{
    std::vector<CFDGeometry::Plane> planes;
    for (const FaceRegion* region : regions.faceRegions)
        if (isSymmetryRegion(*region))
            for (const FaceGeometry& patch : shapeOf(*region).patches)
                if (std::ranges::count(planes, patch.normal, &CFDGeometry::Plane::normal) == 0)
                    planes.push_back({patch.vertices.front(), patch.normal});
    return planes;
}

} // namespace

SurfaceSelection buildRadiationSurfaces(const RegionCntrl& regions, const HeatRadiationSettings& settings)
{
    SurfaceSelection selection;
    for (const FaceRegion* region : regions.faceRegions) {
        const std::optional<double> emissivity = settings.simplified
                                                     ? simplifiedEmissivityOf(*region)
                                                     : emissivityOf(*region, settings.minimumAreaThreshold);
        if (!emissivity || region->IsEmpty())
            continue;
        // Beyond the selection itself: an emissivity outside 0 to 1, or one that is not a number, would make a surface
        // give out more than a black body, or nothing that can be summed, so the model is refused with the region.
        if (!(*emissivity >= 0 && *emissivity <= 1))
            throw std::runtime_error("The emissivity of " + region->pathName() + " must lie between 0 and 1!\n");
        const RadiationScene::Shape& shape = selection.scene.shapes[region->index] = shapeOf(*region);
        if (*emissivity > 0 && !shape.buried)
            selection.surfaces.push_back(surfaceOf(*region, shape, *emissivity));
    }
    if (settings.useSymmetryBCs)
        selection.scene.symmetryPlanes = symmetryPlanes(regions);
    return selection;
}

} // namespace Ventrix
