// The passes of the region control over the temperatures, heat fluxes and resistances of surfaces.

#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/ElectricalResistance.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <stdexcept>

namespace Ventrix {

namespace {

template <class T>
std::vector<T> joined(std::vector<T> first, const std::vector<T>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

template <class Values>
void seedTemperatures(std::span<FaceRegion* const> regions, Values cellTemperatures)
{
    for (FaceRegion* region : regions)
        for (std::size_t i = 0; i < region->faceTemperatures.size(); ++i)
            region->faceTemperatures[i] = static_cast<float>(cellTemperatures[region->cells[i]]);
}

/// Lets the model object of each region spread its resistance of class R, if that is given for the whole object.
template <class R>
void spreadOverObjects(std::span<FaceRegion* const> regions, void (CompositeRegion::*spread)(const R&))
{
    for (const FaceRegion* region : regions) {
        const R& resistance = *region->attribute<R>();
        if (resistance.resistanceType != R::Type::PerObject || resistance.converted)
            continue;
        CompositeRegion* object = nullptr;
        for (CompositeRegion* above = region->parent; above && above->regionId == region->regionId;
             above = above->parent)
            object = above;
        if (object)
            (object->*spread)(resistance);
    }
}

} // namespace

std::vector<FaceRegion*> RegionCntrl::thinSolidSides(bool includeAll) const
{
    std::vector<FaceRegion*> sides;
    for (const CompositeRegion* object : joined(heatedThinSolidRegions, thinSolidRegions))
        if (const ThinSolidFaces faces = object->GetThinSolidFaces();
            faces.second && (includeAll || object->HasRadiatingFace()))
            sides.insert(sides.end(), {faces.first, faces.second});
    return sides;
}

std::vector<FaceRegion*> RegionCntrl::blockedAndEnvironmentFaces() const
{
    return joined(blockedFaceRegions, environmentOnlyFaceRegions);
}

std::vector<FaceRegion*> RegionCntrl::heatFluxRegions(HeatFluxSelection selection) const
{
    std::vector<FaceRegion*> sides = thinSolidSides(selection.includeAll);
    return selection.withBlocked ? joined(std::move(sides), blockedAndEnvironmentFaces()) : sides;
}

std::vector<std::pair<int, FaceRegion*>> RegionCntrl::resistorNetworkFaces() const
{
    std::vector<std::pair<int, FaceRegion*>> faces;
    for (const CompositeRegion* object : genericResistorRegions) {
        for (const int position : compactModelOf(*object)->nodeMemberPositions()) {
            // A node that names no face member of its object would be read and written past the object's members;
            // it is refused with the object's name, where the file readers would only give up.
            if (position < 0 || position >= object->GetNumberOfMembers() || !object->GetMember(position)->asFace())
                throw std::runtime_error("A node of a resistor network names no face region of " + object->pathName());
            faces.emplace_back(position, object->GetMember(position)->asFace());
        }
    }
    return faces;
}

void RegionCntrl::initRegionTemperatures(float temperature)
{
    for (FaceRegion* face : joined(blockedFaceRegions, thermalResistanceFaceRegions))
        face->AllocateFaceTemperatures(temperature);
}

void RegionCntrl::resetRegionHeatFluxes()
{
    for (FaceRegion* face : blockedAndEnvironmentFaces())
        face->AllocateFaceValues();
}

void RegionCntrl::resetThinSolidHeatFluxes()
{
    for (FaceRegion* face : thinSolidSides(true))
        face->AllocateFaceValues();
}

void RegionCntrl::resetBoundarySources()
{
    for (const auto& [position, face] : resistorNetworkFaces())
        face->AllocateFaceSources();
}

void RegionCntrl::seedRegionTemperaturesFromField(const Variable& temperature)
{
    temperature.visitValues([&](auto values) { seedTemperatures(blockedFaceRegions, values); });
}

void RegionCntrl::seedRegionTemperaturesFromValues(std::span<const float> cellTemperatures)
{
    seedTemperatures(blockedFaceRegions, cellTemperatures);
}

void RegionCntrl::storePreviousRegionTemperatures()
{
    for (const CompositeRegion* object : joined(heatedThinSolidRegions, thinSolidRegions))
        if (FaceRegion* face = object->GetThinSolidConductionFace())
            face->previousFaceTemperatures = face->faceTemperatures;
}

void RegionCntrl::scatterRegionHeatFluxes(std::span<const float> faceField, int side, HeatFluxSelection selection)
{
    for (FaceRegion* face : heatFluxRegions(selection))
        face->CopyFaceValues(faceField, side);
}

void RegionCntrl::gatherRegionHeatFluxes(std::span<float> faceField, int side, HeatFluxSelection selection) const
{
    for (const FaceRegion* face : heatFluxRegions(selection))
        face->StoreFaceValues(faceField, side);
}

void RegionCntrl::distributeObjectResistances()
{
    spreadOverObjects(thermalResistanceFaceRegions, &CompositeRegion::SpreadThermalResistance);
    spreadOverObjects(electricalResistanceFaceRegions, &CompositeRegion::SpreadElectricalResistance);
}

} // namespace Ventrix
