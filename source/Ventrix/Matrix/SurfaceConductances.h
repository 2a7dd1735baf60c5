#pragma once

#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/HeatTransfer.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/ElectricalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Matrix/TransportRules.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Regions/BoundaryFieldBuffer.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Variables/Variable.h"

#include <cmath>

namespace Ventrix {

inline constexpr std::string_view electricPotentialName = "Electric Potential";

/// Heat and electric current pass through solids and walls; everything else needs an open face.
inline bool crossesClosedFaces(const Variable& variable)
{
    return variable.isTemperature() || variable.name == electricPotentialName;
}

/// Rewrites the conductances of the faces where the regions put more between two cells than their two halves: thermal
/// and electrical resistances, boundary layers, given heat transfer coefficients, filters and walls.
///
/// `Grid` is a concrete grid, and `faceSlot(grid, face)` a face's place in `conductances`. Resistances are per unit
/// area and in the unit of the energy equation, m² s/kg. Faces on the boundary of the domain are never changed.
template <class Grid>
class SurfaceConductances {
public:
    /// `scratch` is sized on first use.
    SurfaceConductances(const SolutionMatrix& matrix, Grid& grid, std::span<float> conductances,
                        std::vector<float>& scratch)
        : matrix_(matrix), project_(matrix.GetProject()), regions_(project_.GetRegionCntrl()), grid_(grid),
          conductances_(conductances), resistances_(scratch), diffusivity_(matrix.cellWork),
          temperature_(matrix.temperatureVariable()), specificHeat_(matrix.ReferenceSpecificHeat())
    {
    }

    /// For the temperature, when the conduction differs by axis.
    void adjustThermalConductancesInDirection(int axis)
    {
        if (!temperature_)
            return;
        axis_ = axis;
        if (hasResistancesOrWallFunctions() || !regions_.heatTransferRegions.empty())
            applyResistancesAndWalls();
        correctThinSolids();
        // As on all axes at once: axis by axis, where the conduction differs by axis, the middle of a held plate would
        // otherwise pass heat straight between the cells of its two sides, beside what each side exchanges with it.
        uncoupleThinHeatSources();
        // A structured grid keeps the axes apart: the faces of the others are set up, and used, in their own turn.
        if (matrix_.GetKind() == MatrixKind::MultiLevel)
            axis_ = everyAxis;
        applyHeatTransferCoefficients();
        axis_ = axis;
        adjustSurfaceAreas();
        uncoupleHeldFaces(*temperature_);
    }

    /// Whether adjustFaceConductances() changes anything for the variable.
    static bool adjusts(const Variable& variable)
    {
        return variable.isVelocityComponent() || concentrationTypeOf(variable) || variable.isTemperature() ||
               variable.name == electricPotentialName;
    }

    /// For the matrix's current variable, on all axes.
    void adjustFaceConductances()
    {
        const Variable& variable = *matrix_.currentVariable;
        if (variable.isVelocityComponent()) {
            uncoupleFrictionWalls();
        } else if (const auto type = concentrationTypeOf(variable)) {
            uncoupleFilters(variable, *type);
        } else if (variable.isTemperature()) {
            if (hasResistancesOrWallFunctions())
                applyResistancesAndWalls();
            uncoupleThinHeatSources();
            applyHeatTransferCoefficients();
            adjustSurfaceAreas();
            uncoupleHeldFaces(variable);
        } else if (variable.name == electricPotentialName) {
            applyElectricalResistances();
        }
    }

private:
    static constexpr int everyAxis = -1;

    /// An inner face of a region.
    struct Face {
        int position; ///< in the region's lists
        int number;
        int slot;
        int axis;
        int cell; ///< on the region's side
        int other;
        float area;
    };

    template <class Visit>
    void forEachFace(const FaceRegion& region, Visit&& visit) const
    {
        // The region's faces and cells.
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, region.faces.size(), 2, sizeof(int));
        for (int i = 0; i < region.size(); ++i) {
            const int face = region.faces[i], cell = region.cells[i];
            if (grid_.isBoundaryFaceOfCell(face, cell))
                continue;
            if (const int axis = grid_.faceDirection(face); axis_ == everyAxis || axis == axis_)
                visit(Face{i, face, faceSlot(grid_, face), axis, cell, grid_.neighbourAcrossFace(face, cell),
                           grid_.faceAreaSeenFrom(face, cell)});
        }
    }

    float halfCell(int cell, int axis) const { return 0.5f * grid_.cellWidth(axis, cell) / diffusivity_[cell]; }
    float bothHalves(const Face& face) const
    {
        return halfCell(face.cell, face.axis) + halfCell(face.other, face.axis);
    }
    float temperatureOf(int cell) const { return static_cast<float>(temperature_->value(cell)); }

    void uncouple(const FaceRegion& region)
    {
        forEachFace(region, [&](const Face& face) { conductances_[face.slot] = 0; });
    }

    // ---- Thermal resistances and walls

    /// The wall functions are those of a k-epsilon model (or one built on it); those are the only models that
    /// transport k and epsilon, so asking the model that answers the same as asking what kind of model it is.
    bool usesWallFunctions() const
    {
        return !regions_.frictionFaceRegions.empty() && matrix_.turbulence &&
               matrix_.turbulence->hasTransportEquations();
    }

    bool hasResistancesOrWallFunctions() const
    {
        return !regions_.thermalResistanceFaceRegions.empty() || usesWallFunctions() || matrix_.GetNetworks();
    }

    /// Sums what lies on each face, then turns each sum into a conductance once: a coating and a boundary layer on one
    /// face are in series, and each turned into a conductance in its own turn would write over the other, or count
    /// the half cells twice.
    void applyResistancesAndWalls()
    {
        resistances_.resize(conductances_.size());
        std::size_t cleared = 0;
        const auto clear = [&](const FaceRegion* region) {
            forEachFace(*region, [&](const Face& face) {
                resistances_[face.slot] = 0;
                ++cleared;
            });
        };
        std::ranges::for_each(regions_.thermalResistanceFaceRegions, clear);
        std::ranges::for_each(regions_.frictionFaceRegions, clear);
        const auto links = regions_.resistorNetworkFaces();
        for (const auto& [position, link] : links)
            clear(link);
        // The resistances of their faces written.
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, cleared, 1);

        forEachResistanceSurface([&](const FaceRegion& region, const ThermalResistance& resistance) {
            const bool ownedOnly = region.parent && region.parent->IsThinSolid();
            const float onSolid = resistance.scaledValue(specificHeat_);
            const float onFluid = resistance.scaledValue(specificHeat_, ThermalResistance::Side::Second);
            forEachFace(region, [&](const Face& face) {
                if (!ownedOnly || region.ownsFace(face.position))
                    resistances_[face.slot] += grid_.isFlowCell(face.cell) ? onFluid : onSolid;
            });
        });
        for (const auto& [position, link] : links)
            if (!link->faceMatrixValues.empty())
                reportWallConductances(*link);
        if (usesWallFunctions())
            applyWallFunctions();
        forEachResistanceSurface([&](const FaceRegion& region, const ThermalResistance&) {
            forEachFace(region, [&](const Face& face) {
                if (float& resistance = resistances_[face.slot]; resistance > 0)
                    conductances_[face.slot] = face.area / (bothHalves(face) + std::exchange(resistance, 0.0f));
            });
        });
    }

    template <class Visit>
    void forEachResistanceSurface(Visit&& visit) const
    {
        for (const FaceRegion* region : regions_.thermalResistanceFaceRegions)
            if (const auto& resistance = *region->attribute<ThermalResistance>(ThermalResistance::listType);
                !resistance.anisotropicCorrection)
                visit(*region, resistance);
    }

    /// Between a wall and the centre of its cell: by the wall function, but never more than of still air. A wall
    /// function in slow air can give less than conduction alone, and air that moves never insulates better than air
    /// that stands.
    float boundaryLayer(const FaceRegion& wall, int position, int cell, int axis) const
    {
        if (wall.wallHeatCoefficients.empty())
            return halfCell(cell, axis);
        const float turbulent = wall.wallHeatCoefficients[position] * wall.wallTangentialSpeeds[position];
        const float still = 2 * matrix_.GetCellMaterial(cell)->thermalConductivityAt(temperatureOf(cell)) /
                            (specificHeat_ * grid_.cellWidth(axis, cell));
        return 1 / (std::max(turbulent, still) + tinyCoefficient);
    }

    void applyWallFunctions()
    {
        std::size_t faces = 0;
        for (const FaceRegion* wall : regions_.frictionFaceRegions) {
            MemoryTraffic::countFlags(MemoryTraffic::Pass::assembly, 2 * wall->firstOwnerFlags.size());
            forEachFace(*wall, [&](const Face& face) {
                ++faces;
                if (wall->ownsFace(face.position))
                    resistances_[face.slot] += boundaryLayer(*wall, face.position, face.cell, face.axis);
            });
        }
        // Each face of an axis, twice: first its heat coefficient, speed, the cell's material, temperature and width
        // to its resistance, read and written; then the resistance, read and written, to the conductance.
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, faces, 1, sizeof(Material*) + 9 * sizeof(float));
        for (const FaceRegion* wall : regions_.frictionFaceRegions)
            forEachFace(*wall, [&](const Face& face) {
                if (!wall->ownsFace(face.position) || !(resistances_[face.slot] > 0))
                    return;
                float resistance = std::exchange(resistances_[face.slot], 0.0f);
                for (const int cell : {face.cell, face.other})
                    if (!grid_.isFlowCell(cell))
                        resistance += halfCell(cell, face.axis);
                conductances_[face.slot] = face.area / resistance;
            });
    }

    /// Stores, for the link of a resistor network, the conductance from each face to the cell or environment before it.
    void reportWallConductances(FaceRegion& wall) const
    {
        using Buffer = BoundaryFieldBuffer;
        const Buffer& buffer = project_.GetBoundaryFieldBuffer();
        for (int i = 0; i < wall.size(); ++i) {
            const int face = wall.faces[i], cell = wall.cells[i], axis = grid_.faceDirection(face);
            if (axis_ != everyAxis && axis != axis_)
                continue;
            if (const int entry = wall.entryIndices.empty() ? -1 : wall.entryIndices[i]; entry >= 0) {
                wall.faceMatrixValues[i] =
                    buffer.valuesOfType(Buffer::Type::HeatTransfer, Buffer::externalConductances)[entry];
                continue;
            }
            const float surface = grid_.isBoundaryFaceOfCell(face, cell) ? 0 : resistances_[faceSlot(grid_, face)];
            const float total =
                surface + (grid_.isFlowCell(cell) ? boundaryLayer(wall, i, cell, axis) : halfCell(cell, axis));
            wall.faceMatrixValues[i] = total > 0 ? grid_.faceAreaSeenFrom(face, cell) / total : 0;
        }
    }

    // ---- Solids that the grid does not follow

    /// The material of the first volume with cells in the object that the region belongs to.
    const Material* findThinSolidMaterial(const FaceRegion& region) const
    {
        if (region.parent)
            for (const auto& member : region.parent->GetMembers())
                if (const VolumeRegion* volume = member->asVolume(); volume && !volume->IsEmpty())
                    return matrix_.GetCellMaterial(volume->cells.front());
        return nullptr;
    }

    /// Replaces the half cell of a thin anisotropic solid by what it resists across its own thickness.
    void correctThinSolids()
    {
        constexpr int valueIsPerCell = 2;
        const bool perCell = project_.settings().applyAnisotropicCorrection == valueIsPerCell;
        for (const FaceRegion* region : regions_.correctedThermalResistanceFaceRegions) {
            const Material* material = findThinSolidMaterial(*region);
            const float value = region->attribute<ThermalResistance>()->scaledValue(specificHeat_);
            forEachFace(*region, [&](const Face& face) {
                if (face.area == 0 || matrix_.GetCellMaterial(face.other) != material)
                    return;
                const float wholeCell = perCell ? value : value * grid_.cellWidth(face.axis, face.other);
                float& conductance = conductances_[face.slot];
                conductance =
                    face.area / (face.area / conductance + 0.5f * wholeCell - halfCell(face.other, face.axis));
            });
        }
    }

    /// A stair-stepped surface has more area than the true one: each face keeps its projection.
    void adjustSurfaceAreas()
    {
        if (!project_.settings().adjustSolidObjectSurfaceArea || matrix_.GetKind() != MatrixKind::MultiLevel)
            return;
        for (const FaceRegion* region : regions_.faceNormalRegions)
            forEachFace(*region, [&](const Face& face) {
                if (grid_.isFaceFlagged(face.number))
                    return;
                grid_.setFaceFlagged(face.number, true);
                const Vector& normal = region->faceNormals[face.position];
                float& conductance = conductances_[face.slot];
                const ThermalConductivity& k = matrix_.GetCellMaterial(face.other)->thermalConductivity();
                if (axis_ != everyAxis && (k.isAnisotropic() || k.usesMaterialNormalField())) {
                    const float alongNormal = k.conductivityAlong(temperatureOf(face.other), normal) / specificHeat_;
                    conductance = face.area / (face.area / conductance - halfCell(face.other, face.axis) +
                                               0.5f * grid_.cellWidth(face.axis, face.other) / alongNormal);
                }
                conductance *= static_cast<float>(std::abs(region->scaleB * normal[face.axis]));
            });
        for (const FaceRegion* region : regions_.faceNormalRegions)
            grid_.setFacesFlagged(region->faces, false);
    }

    // ---- Given heat transfer

    /// The two sides of a plate whose temperature or heat transfer is given exchange heat with the plate only.
    void uncoupleThinHeatSources()
    {
        for (const CompositeRegion* plate : regions_.heatedThinSolidRegions) {
            const HeatTransfer* transfer = plate->attribute<HeatTransfer>();
            const bool hasOption = transfer && (transfer->fluidOption != HeatTransfer::Option::Calculated ||
                                                transfer->solidOption != HeatTransfer::Option::Calculated);
            if (plate->attribute<Heat>()->dataType != HeatDataType::FixedTemperature && !hasOption)
                continue;
            if (const ThinSolidFaces faces = plate->GetThinSolidFaces();
                faces.first && faces.second && faces.resistance)
                uncouple(*faces.resistance);
        }
    }

    /// No heat passes a face whose temperature is fixed: each side exchanges with the face.
    void uncoupleHeldFaces(const Variable& temperature)
    {
        for (const BndrySource& source : temperature.boundarySources)
            if (const FaceRegion* region = source.region->asFace();
                region && source.kind == RegionAttributeType::Heat &&
                region->attribute<Heat>()->dataType == HeatDataType::FixedTemperature)
                uncouple(*region);
    }

    void applyHeatTransferCoefficients()
    {
        for (const Region* region : regions_.heatTransferRegions) {
            const HeatTransfer& transfer = *region->attribute<HeatTransfer>();
            const auto apply = [&](const Face& face) {
                if (transfer.hasFluidCoefficient() && grid_.isFlowCell(face.cell))
                    conductances_[face.slot] = transfer.fluidCoefficient / specificHeat_ * face.area;
                else if (transfer.hasSolidCoefficient() && grid_.isSolidCell(face.cell))
                    conductances_[face.slot] = transfer.solidCoefficient / specificHeat_ * face.area;
            };
            if (const FaceRegion* surface = region->asFace())
                forEachFace(*surface, apply);
            else if (region->parent)
                for (const auto& sibling : region->parent->GetMembers())
                    if (const FaceRegion* side = sibling->asFace())
                        forEachFace(*side, apply);
        }
    }

    // ---- Other variables

    void applyElectricalResistances()
    {
        for (const FaceRegion* region : regions_.electricalResistanceFaceRegions) {
            const float resistance = region->attribute<ElectricalResistance>()->value;
            forEachFace(*region, [&](const Face& face) {
                conductances_[face.slot] = face.area / (bothHalves(face) + resistance);
            });
        }
    }

    /// The type code of the fixed concentrations that act on the variable; none when it is no kind of concentration.
    static std::optional<int> concentrationTypeOf(const Variable& variable)
    {
        constexpr int cicType = 1;
        if (variable.name == "CIC")
            return cicType;
        if (variable.isConcentration())
            return static_cast<int>(FixConcentration::Type::Concentration);
        if (variable.name == VariableNames::humidity)
            return static_cast<int>(FixConcentration::Type::Humidity);
        return std::nullopt;
    }

    /// What a filter has taken out of the air must not diffuse back through it.
    void uncoupleFilters(const Variable& variable, int type)
    {
        constexpr auto barrier = FixConcentration::Option::Barrier;
        for (const BndrySource& source : variable.boundarySources) {
            const FaceRegion* region = source.region->asFace();
            if (source.kind != RegionAttributeType::FixConcentration || !region)
                continue;
            const FixConcentration* found = region->FindFixConcentration(type, variable.name);
            if (found && (found->option == FixConcentration::Option::Filter || found->option == barrier))
                uncouple(*region);
        }
    }

    /// A wall that lets air through still takes the shear from both its sides.
    void uncoupleFrictionWalls()
    {
        for (const FaceRegion* wall : regions_.frictionFaceRegions)
            for (int i = 0; i < wall->size(); ++i)
                if (const int face = wall->faces[i]; grid_.isFaceOpen(face) && wall->ownsFace(i))
                    conductances_[faceSlot(grid_, face)] = 0;
    }

    const SolutionMatrix& matrix_;
    ModelContext& project_;
    const RegionCntrl& regions_;
    Grid& grid_;
    std::span<float> conductances_;
    std::vector<float>& resistances_;
    std::span<const float> diffusivity_;
    const Variable* temperature_;
    float specificHeat_;
    int axis_ = everyAxis; ///< of the faces being worked on
};

} // namespace Ventrix
