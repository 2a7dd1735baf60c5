#include "Ventrix/Regions/ObjectFieldContext.h"

#include "CFDGeometry/TolerantPointMap.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Attributes/Heat/GenericResistor.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Grid/PointNumbering.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/Variable.h"
#include "Ventrix/Variables/VariableNames.h"

#include <algorithm>

namespace Ventrix {
namespace {

using Type = RegionAttributeType;

/// Appends grid faces to a field as quadrilaterals over shared vertices.
class QuadBuilder {
public:
    QuadBuilder(const ComputationalGrid& grid, ObjectField& field)
        : grid_(grid), field_(field), structured_(grid.kind() == GridKind::Structured)
    {
        field.vertices.clear();
    }

    /// `sign` is that of the normal. Unless they are `oriented` to it, the corners of a structured grid's face turn
    /// about the direction into its cell.
    void add(int face, int cell, int sign, bool oriented)
    {
        const auto [bounds, axis] = grid_.faceBox(face);
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        std::array<Point, 4> corners{bounds.min, bounds.min, bounds.max, bounds.min};
        corners[1][a] = bounds.max[a];
        corners[3][b] = bounds.max[b];
        const int turn = structured_ ? grid_.faceSign(face, cell) : 1;
        if (turn < 0)
            std::swap(corners[1], corners[3]);

        std::vector<int>& element = field_.elements.emplace_back();
        for (const Point& corner : corners)
            element.push_back(structured_ ? nodes_.numberOf(corner) : points_.numberOf(corner));
        if (oriented && turn != sign)
            std::swap(element[0], element[2]);
        field_.elementNormals.emplace_back()[axis] = sign;
    }

    /// Only on a structured grid, whose corners are its nodes.
    void startNewSheet() { nodes_.forget(); }

    /// Gives the field the vertices of a multi-level grid, whose corners are numbered apart from it.
    void finish()
    {
        if (!structured_)
            field_.vertices = points_.numberedPoints();
    }

private:
    const ComputationalGrid& grid_;
    ObjectField& field_;
    bool structured_;
    PointNumbering nodes_{field_.vertices};
    /// The levels of a multi-level grid give a corner from the coordinates of one or another of them.
    CFDGeometry::TolerantPointMap points_{1e-14};
};

/// Where a variable's values on a surface come from.
class FaceValues {
public:
    /// `ownTemperatures`: the surfaces' temperatures may be taken in place of those of their cells.
    FaceValues(const ComputationalGrid& grid, const Variable* variable, bool ownTemperatures)
        : grid_(grid), variable_(variable), kind_(variable ? kindOf(variable->name) : Kind::Plain),
          ownTemperatures_(ownTemperatures)
    {
    }

    bool isElectric() const { return kind_ == Kind::Electric; }

    bool takes(const FaceRegion& region) const
    {
        const auto* resistance = region.attribute<ThermalResistance>();
        return kind_ != Kind::Temperature || !resistance ||
               resistance->resistanceType != ThermalResistance::Type::Unplotted;
    }

    bool takes(const FaceRegion& region, int i) const
    {
        return faceData(region).empty() || region.faceOpenFlags.empty() || region.faceOpenFlags[i];
    }

    float at(const FaceRegion& region, int i) const
    {
        const int face = region.faces[i], cell = region.cells[i];
        if (!variable_ || (kind_ == Kind::SurfaceRadiation && region.radiationSurfaceIndex < 0))
            return 0;
        if (const std::span<const float> data = faceData(region); !data.empty()) {
            const float sign = kind_ == Kind::HeatFlux ? -grid_.faceSign(face, cell) : 1;
            return kind_ == Kind::Temperature ? data[i] : sign * data[i] / grid_.faceArea(face);
        }
        const bool structured = grid_.kind() == GridKind::Structured;
        if (kind_ == Kind::Blockage && !structured)
            return grid_.isFaceOpen(face) ? 1 : 0;
        if (kind_ == Kind::HeatFlux && structured)
            return 0;
        const int other = isElectric() && !grid_.isBoundaryFace(face) ? grid_.neighbourAcrossFace(face, cell) : -1;
        return static_cast<float>(variable_->value(other >= 0 ? other : cell));
    }

private:
    enum class Kind { Plain, Temperature, Electric, Blockage, SurfaceRadiation, HeatFlux, RadiationHeatFlux };

    static Kind kindOf(std::string_view name)
    {
        constexpr std::pair<std::string_view, Kind> kinds[] = {
            {VariableNames::temperature, Kind::Temperature},
            {"Electric Potential", Kind::Electric},
            {"Electric Current", Kind::Electric},
            {"Joule Heat", Kind::Electric},
            {"FaceBlockage", Kind::Blockage},
            {"Surface Radiation", Kind::SurfaceRadiation},
            {"Surface Heat Flux", Kind::HeatFlux},
            {"Radiation Surface Heat Flux", Kind::RadiationHeatFlux}};
        const auto found = std::ranges::find(kinds, name, &std::pair<std::string_view, Kind>::first);
        return found == std::end(kinds) ? Kind::Plain : found->second;
    }

    std::span<const float> faceData(const FaceRegion& region) const
    {
        if (kind_ == Kind::Temperature && ownTemperatures_)
            return region.faceTemperatures;
        if (kind_ == Kind::HeatFlux)
            return region.faceValues;
        return kind_ == Kind::RadiationHeatFlux ? region.faceRadiationValues : std::span<const float>();
    }

    const ComputationalGrid& grid_;
    const Variable* variable_;
    Kind kind_;
    bool ownTemperatures_;
};

/// The faces that feed the same node of a resistor network as this member of its object.
std::vector<FaceRegion*> facesOfSameNode(const Region& member, const GenericResistor& resistor)
{
    for (const GenericResistor::ExternalLink& link : resistor.externalLinks) {
        std::vector<FaceRegion*> faces;
        bool holdsMember = false;
        for (const int position : link.regions) {
            if (position < 0 || position >= member.parent->GetNumberOfMembers())
                continue;
            Region* linked = member.parent->GetMember(position);
            holdsMember |= linked == &member;
            if (linked->asFace())
                faces.push_back(linked->asFace());
        }
        if (holdsMember)
            return faces;
    }
    return {};
}

bool arePlateSides(std::span<FaceRegion* const> regions)
{
    for (std::size_t i = 0; i + 1 < regions.size(); i += 2) {
        const FaceRegion &first = *regions[i], &second = *regions[i + 1];
        const auto* level = first.parent ? first.parent->attribute<GeometricalModellingLevel>() : nullptr;
        if (!level || level->levelType != 0 || first.parent != second.parent || first.size() != second.size())
            return false;
    }
    return true;
}

bool isTwoSided(std::span<FaceRegion* const> regions)
{
    const CompositeRegion* parent = regions.size() == 2 ? regions[0]->parent : nullptr;
    return parent && parent->GetNumberOfMembers() == 2 && std::ranges::any_of(parent->GetMembers(), [&](auto& member) {
               return member->asFace() && member.get() != regions[0] && member->asFace()->size() == regions[0]->size();
           });
}

struct Range {
    double min, max, mean;
};

Range takeRange(Variable& variable, bool overAllSteps)
{
    constexpr VariableStatistics unset;
    variable.updateFieldStatistics(false);
    const Variable& v = variable;
    return {overAllSteps && v.overallMinValue < unset.overallMinValue ? v.overallMinValue : v.minValue,
            overAllSteps && v.overallMaxValue > unset.overallMaxValue ? v.overallMaxValue : v.maxValue,
            overAllSteps && v.overallMeanValue != 0 ? v.overallMeanValue : v.meanValue};
}

void setExtremes(ObjectField& field, std::span<const double> values)
{
    const ObjectField unset;
    field.minValue = values.empty() ? unset.minValue : std::ranges::min(values);
    field.maxValue = values.empty() ? unset.maxValue : std::ranges::max(values);
}

} // namespace

void ObjectFieldContext::addObjectValues(ObjectField& field, int objectIndex) const
{
    const RegionCntrl& control = project_.GetRegionCntrl();
    std::vector<FaceRegion*> regions = control.faceRegionsOf(objectIndex, true);
    if (const Region* object = control.region(objectIndex); object && object->parent)
        if (const auto* resistor = object->parent->attribute<GenericResistor>())
            regions = facesOfSameNode(*object, *resistor);
    field.objectIndex = objectIndex;
    field.name = control.regionName(objectIndex);

    const auto passesAir = [](const FaceRegion* face) {
        return face->IsFlowBoundary() || face->has(Type::FaceResistance);
    };
    if ((thermalSurfaces_ || (variable_ && variable_->name == VariableNames::temperature)) && regions.size() > 1 &&
        std::ranges::none_of(regions, passesAir))
        std::erase_if(regions, [](const FaceRegion* face) { return !face->IsBlocked(); });
    buildSurface(field, regions);
}

void ObjectFieldContext::buildSurface(ObjectField& field, std::span<FaceRegion* const> regions) const
{
    const ComputationalGrid& grid = *project_.GetComputationalGridPtr();
    const bool structured = grid.kind() == GridKind::Structured, twoSided = isTwoSided(regions);
    const bool paired = regions.size() % 2 == 0 ? arePlateSides(regions) : field.pairedFaceRegions;
    const FaceValues values(grid, variable_, project_.settings().monitorThermalData || twoSided || paired);
    // Collective, so also on a process that holds none of the faces; such a process leaves the field as it was.
    const Range range = variable_ ? takeRange(*variable_, project_.isTransient() && !values.isElectric())
                                  : Range{field.rangeMin, field.rangeMax, field.meanValue};
    if (std::ranges::all_of(regions, &FaceRegion::IsEmpty))
        return;
    field.rangeMin = range.min;
    field.rangeMax = range.max;
    field.meanValue = range.mean;
    field.pairedFaceRegions = paired;
    field.twoSidedObject |= twoSided;
    field.valueName = variable_ ? variable_->name : "";

    field.resize(0);
    QuadBuilder quads(grid, field);
    for (const FaceRegion* region : regions) {
        for (int i = 0; values.takes(*region) && i < region->size(); ++i) {
            if (!values.takes(*region, i))
                continue;
            const int face = region->faces[i], cell = region->cells[i];
            const bool facesAway = structured ? grid.isBoundaryFace(face) : region->outsideSurface;
            quads.add(face, cell, (facesAway ? -1 : 1) * grid.faceSign(face, cell), true);
            field.elementValues.push_back(values.at(*region, i));
            field.elementFaces.push_back(face);
        }
        if (structured && (twoSided || paired))
            quads.startNewSheet();
    }
    quads.finish();
    setExtremes(field, variable_ ? field.elementValues : std::span<const double>());
    field.averageVertexValues();
}

void ObjectFieldContext::addRegionBoundaryValues(ObjectField& field, const VolumeRegion& region)
{
    const ComputationalGrid& grid = *project_.GetComputationalGridPtr();
    const SolutionMatrix& matrix = *project_.GetSolutionMatrix();
    const auto valueOf = [&](int cell) { return variable_ ? static_cast<float>(variable_->value(cell)) : 0.0f; };
    const auto conductanceOf = [&](int cell, int axis) {
        const Material* material = matrix.GetCellMaterial(cell);
        return material && !grid.isDummyCell(cell)
                   ? material->thermalConductivity().component(axis, axis, valueOf(cell)) / grid.cellWidth(axis, cell)
                   : 0.0f;
    };

    const std::size_t first = field.elementValues.size();
    for (const auto [face, cell] : facesAround(region.cells)) {
        float value = valueOf(cell);
        // Where the neighbour has no material, or is a dummy cell, and so conducts nothing, the face takes the value of
        // its own cell, where the weighting by the two conductances would give 0 / 0 when the own one is 0 too.
        if (const int other = grid.neighbourAcrossFace(face, cell); other >= 0) {
            const int axis = grid.faceDirection(face);
            if (const float beyond = conductanceOf(other, axis); beyond > 0)
                value += (valueOf(other) - value) * beyond / (beyond + conductanceOf(cell, axis));
        }
        field.elementFaces.push_back(face);
        field.elementValues.push_back(value);
    }
    setExtremes(field, std::span(field.elementValues).subspan(first));
}

SolutionRegionTotals ObjectFieldContext::addSolutionRegion(ObjectField& field, int cluster)
{
    const SolutionRegionCntrl& control = project_.GetSolutionRegionCntrl();
    if (cluster < 0 || cluster >= std::ssize(control.clusters))
        throw std::runtime_error("Wrong region number!\n");
    std::vector<int> cells;
    for (const int number : control.clusters[cluster])
        std::ranges::copy(control.solutionRegions[number]->cells, std::back_inserter(cells));

    const ComputationalGrid& grid = *project_.GetComputationalGridPtr();
    std::vector<FaceOfCell> faces = facesAround(cells);
    if (grid.kind() == GridKind::MultiLevel)
        std::ranges::sort(faces, {}, &FaceOfCell::face);
    field.name = "SolutionRegion_" + std::to_string(cluster);
    buildFaceListSurface(field, faces);

    SolutionRegionTotals totals{.cellCount = static_cast<int>(cells.size())};
    for (const int cell : cells)
        totals.volume += grid.cellVolume(cell);
    return totals;
}

std::vector<ObjectFieldContext::FaceOfCell> ObjectFieldContext::facesAround(std::span<const int> cells)
{
    ComputationalGrid& grid = *project_.GetComputationalGridPtr();
    if (!outerFaces_) {
        outerFaces_.emplace();
        for (int face = 0; grid.kind() == GridKind::MultiLevel && face < grid.faceCount(); ++face)
            if (const auto [low, high] = grid.faceCells(face); (low < 0) != (high < 0))
                outerFaces_->push_back({face, std::max(low, high)});
    }

    std::vector<FaceOfCell> around;
    std::vector<int> faces;
    grid.markCells(cells);
    for (const int cell : cells) {
        faces.clear();
        grid.cellFaces(cell, faces);
        for (const int face : faces)
            if (const int other = grid.neighbourAcrossFace(face, cell); other < 0 || !grid.isCellMarked(other))
                around.push_back({face, cell});
    }
    std::ranges::copy_if(*outerFaces_, std::back_inserter(around),
                         [&](const FaceOfCell& outer) { return grid.isCellMarked(outer.cell); });
    grid.unmarkCells(cells);
    return around;
}

void ObjectFieldContext::buildFaceListSurface(ObjectField& field, std::span<const FaceOfCell> faces) const
{
    const ComputationalGrid& grid = *project_.GetComputationalGridPtr();
    field.elements.clear();
    field.elementValues.clear();
    field.elementNormals.clear();
    field.vertexValues.clear();
    QuadBuilder quads(grid, field);
    for (const auto [face, cell] : faces)
        quads.add(face, cell, -grid.faceSign(face, cell), grid.kind() == GridKind::MultiLevel);
    quads.finish();
}

} // namespace Ventrix
