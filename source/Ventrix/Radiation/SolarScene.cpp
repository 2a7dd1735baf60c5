#include "Ventrix/Radiation/SolarScene.h"

#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Radiation/Glazing.h"
#include "Ventrix/Regions/HybridCellRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <limits>

namespace Ventrix {

std::vector<CompositeRegion*> platesOf(const RegionCntrl& regions)
{
    std::vector<CompositeRegion*> plates;
    for (const auto* list : {&regions.heatedThinSolidRegions, &regions.thinSolidRegions})
        for (CompositeRegion* plate : *list)
            if (const ThinSolidFaces faces = plate->GetThinSolidFaces(); faces.second && faces.resistance)
                plates.push_back(plate);
    return plates;
}

SolarScene::SolarScene(const SolutionMatrix& matrix, const Vector& sunDirection)
    : grid(matrix.GetGrid()), regions(matrix.GetProject().GetRegionCntrl()), sun(sunDirection),
      transmittingFaces(grid.faceCount()), blockingFaces(grid.faceCount()), thinConductingFaces(grid.faceCount()),
      compositeBoundaryFaces(grid.faceCount()), matrix_(matrix), materials_(grid.faceCount())
{
    std::vector<int> faces;
    for (const VolumeRegion* solid : regions.type1MaterialRegions)
        for (const int cell : solid->cells) {
            faces.clear();
            grid.cellFaces(cell, faces);
            for (const int face : faces)
                materials_[face] = matrix.GetCellMaterial(cell);
        }
    BitSet resistanceFaces(grid.faceCount());
    for (const FaceRegion* region : regions.faceRegions)
        describeRegion(*region, resistanceFaces);
    faces.clear();
    for (const HybridCellRegion* wall : regions.hybridCellRegions)
        for (const int cell : wall->cells)
            grid.cellFaces(cell, faces);
    for (const int face : faces)
        if (!grid.isFaceOpen(face))
            blockingFaces.set(face);
    findTransmittingFaces(resistanceFaces);
    for (const CompositeRegion* plate : platesOf(regions))
        for (const int face : plate->GetThinSolidConductionFace()->faces)
            compositeBoundaryFaces.set(face, !glazingOf(face) && !grid.isBoundaryFace(face));
}

void SolarScene::describeRegion(const FaceRegion& region, BitSet& resistanceFaces)
{
    const Material* material = region.attribute<Material>();
    const Glazing* glazing = region.attribute<Glazing>();
    const auto* thermal = region.attribute<ThermalResistance>();
    const auto* resistance = region.attribute<FaceResistance>();
    const bool resists = resistance && (resistance->viscousResistance > 0 || resistance->inertialResistance > 0);
    const bool isThin = region.parent && (region.parent->IsThinSolid() || !region.parent->HasNonEmptyVolumeMember());
    const bool conducts = thermal && thermal->resistanceType == ThermalResistance::Type::NonRadiating;
    const bool blocks = region.has(RegionAttributeType::Friction) || region.IsFlowBoundary();
    if (glazing && glazing->external)
        windows.push_back(&region);

    for (const int face : region.faces) {
        const bool closed = !grid.isFaceOpen(face);
        if (material)
            materials_[face] = material;
        if (glazing)
            glazings_[face] = glazing;
        if (isThin && thermal && thermal->thickness > 0)
            thicknesses_[face] = thermal->thickness;
        if (resists)
            resistanceFaces.set(face);
        if (conducts && (resists || (closed && !glazing && !resistance)))
            thinConductingFaces.set(face);
        if (blocks && closed)
            blockingFaces.set(face);
    }
}

void SolarScene::findTransmittingFaces(const BitSet& resistanceFaces)
{
    for (int face = 0; face < grid.faceCount(); ++face) {
        const auto [low, high] = grid.faceCells(face);
        if (!isInModel(low) || !isInModel(high))
            continue;
        if (grid.isFaceOpen(face)) {
            transmittingFaces.set(face, !resistanceFaces[face]);
        } else if (matrix_.IsSolarTransparentCell(low) && matrix_.IsSolarTransparentCell(high)) {
            const Glazing* glazing = glazingOf(face);
            transmittingFaces.set(face, glazing ? glazing->transmittance > 0
                                                : materials_[face] && materials_[face]->transparentToSolarRadiation);
        }
    }
}

double SolarScene::cosineInto(int face, int cell) const
{
    return grid.faceSign(face, cell) * sun[grid.faceDirection(face)];
}

bool SolarScene::isInModel(int cell) const
{
    return cell >= 0 && !grid.isDummyCell(cell);
}

const Glazing* SolarScene::glazingOf(int face) const
{
    const auto found = glazings_.find(face);
    return found == glazings_.end() ? nullptr : found->second;
}

Optics SolarScene::opticsOf(int face) const
{
    if (const Glazing* glazing = glazingOf(face))
        return {glazing->reflectance, glazing->absorptance, glazing->transmittance};
    const Material* material = materials_[face];
    if (!material)
        return {};
    const auto found = thicknesses_.find(face);
    const float thickness = found == thicknesses_.end() ? 0 : found->second;
    return {material->solarReflectance, std::max(material->solarAbsorptance(thickness), 0.0f),
            material->solarTransmittance(thickness)};
}

double SolarScene::transmissionOf(int cell, double length) const
{
    if (grid.isFlowCell(cell) || !matrix_.IsSolarTransparentCell(cell))
        return 1;
    return std::exp(-length * matrix_.GetCellMaterial(cell)->solarAttenuation);
}

SolarScene::Exit SolarScene::exitOf(int cell, const Point& from, const Vector& direction) const
{
    const Box bounds = grid.cellBounds(cell);
    const auto planeAhead = [&](int axis) { return direction[axis] > 0 ? bounds.max[axis] : bounds.min[axis]; };
    Exit exit{.length = std::numeric_limits<double>::infinity()};
    for (int axis = 0; axis < 3; ++axis)
        if (const double length = std::abs((planeAhead(axis) - from[axis]) / direction[axis]);
            std::abs(direction[axis]) > grazing && length < exit.length) {
            exit.length = length;
            exit.axis = axis;
        }
    exit.point = bounds.clamp(from + exit.length * direction);
    exit.point[exit.axis] = planeAhead(exit.axis);
    exit.face = grid.facesAroundPoint(cell, exit.point)[exit.axis][direction[exit.axis] > 0 ? highSide : lowSide];
    return exit;
}

RectangleTree SolarScene::outline() const
{
    std::vector<CFDGeometry::AxisRectangle> rectangles;
    for (int face = 0; face < grid.faceCount(); ++face)
        if (const auto [low, high] = grid.faceCells(face); isInModel(low) != isInModel(high)) {
            const auto [bounds, axis] = grid.faceBox(face);
            rectangles.push_back({bounds.min, bounds.max, axis});
        }
    return RectangleTree(std::move(rectangles));
}

bool SolarScene::isShaded(const Point& point)
{
    const Box domain = grid.domainBounds();
    const Vector margin = grazing * domain.size();
    if (!Box{domain.min + margin, domain.max - margin}.contains(point))
        return false;
    if (!outline_)
        outline_ = outline();
    return outline_->isHitBy({point - vectorLength(margin) * sun, -sun}); // clear of the point's own face
}

} // namespace Ventrix
