// The sources of the energy equation. A heat flow in W enters it divided by the reference specific heat.

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Regions/VolumeRegion.h"
#include "Ventrix/Variables/HalfCells.h"
#include "Ventrix/Variables/Inflow.h"
#include "Ventrix/Variables/SprayedCells.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/WettedSurface.h"

namespace Ventrix {
namespace {

bool isHeatLoad(const Heat& heat)
{
    return heat.dataType == HeatDataType::HeatLoad || heat.dataType == HeatDataType::ControlledHeat;
}

// ---- Volumes

void addVolumeHeat(SolutionMatrix& matrix, const VolumeRegion& region, const BndrySource& source)
{
    const ComputationalGrid& grid = matrix.GetGrid();
    Heat& heat = *region.attribute<Heat>();
    const float value = heat.currentValue();
    const double specificHeat = matrix.ReferenceSpecificHeat();
    const double volume = region.cellFlags.empty() ? region.volume : region.flaggedVolume;

    // Each cell: its number (and flag), and the row's terms: x to sp and su written, a power map's value to su read
    // and written, or the volume to sp and su read and written.
    const auto forEachCell = [&](int floats, auto addTerm) {
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, region.cells.size(), 1,
                             sizeof(int) + floats * sizeof(float));
        MemoryTraffic::countFlags(MemoryTraffic::Pass::assembly, region.cellFlags.size());
        matrix.VisitEquation([&](const auto& equation) {
            for (std::size_t i = 0; i < region.cells.size(); ++i)
                if (const int cell = region.cells[i];
                    !grid.isHaloCell(cell) && (region.cellFlags.empty() || region.cellFlags[i]))
                    addTerm(equation, cell);
        });
    };

    if (heat.dataType == HeatDataType::FixedTemperature) {
        forEachCell(3,
                    [&](const auto& equation, int cell) { equation.setFixedValue(cell, source.coefficient, value); });
    } else if (isHeatLoad(heat) && !heat.powerMaps.empty()) {
        const int map = heat.controlState();
        forEachCell(3, [&](const auto& equation, int cell) {
            equation.addSu(cell, heat.valueAt(map, cell) * value / specificHeat);
        });
    } else if (isHeatLoad(heat) && volume > 0) {
        // A region of no volume adds nothing: dividing by its volume would put NaN into its cells' rows.
        // A cold plate takes out more as its cells warm up: that slope only steadies the iteration.
        const double slope = heat.heatExchangeCoefficient() / (volume * specificHeat);
        const double load = value / (volume * specificHeat);
        forEachCell(5, [&](const auto& equation, int cell) {
            equation.addSources(cell, slope * grid.cellVolume(cell), load * grid.cellVolume(cell));
        });
    }
}

/// The air brings the sprayed water to its own temperature.
void addSprayWater(SolutionMatrix& matrix, const VolumeRegion& region)
{
    const double sensible = Psychrometry::specificHeatOfWater / matrix.ReferenceSpecificHeat();
    const float waterTemperature = region.attribute<Spray>()->temperature;
    matrix.VisitEquation([&](const auto& equation) {
        forEachSprayedCell(
            region, [&](int cell, double water) { equation.addFixedValue(cell, sensible * water, waterTemperature); });
    });
}

/// The air gives up the latent heat, and warms the water from its supply temperature.
void addEvaporativeCooling(SolutionMatrix& matrix, const Region& region)
{
    const WettedSurface wet(region, matrix);
    const std::span<const float> density = matrix.densities();
    const double latent = latentHeatOfEvaporation / matrix.ReferenceSpecificHeat();
    const double sensible = Psychrometry::specificHeatOfWater / matrix.ReferenceSpecificHeat();
    matrix.VisitEquation([&](const auto& equation) {
        for (const auto& [cell, evaporation, conductance] : wet.sites) {
            const double water = evaporation * wet.supplyShare;
            const double slope = Psychrometry::saturationSlope(equation.x[cell], density[cell]);
            equation.addSources(cell, latent * conductance * wet.supplyShare * slope, -latent * water);
            equation.addFixedValue(cell, sensible * water, wet.attribute->waterSupplyTemperature);
        }
    });
}

// ---- Heated faces

/// The cell across a region's face, or -1 when the domain ends there.
int cellBeyond(const ComputationalGrid& grid, const FaceRegion& region, int i)
{
    const int other = grid.neighbourAcrossFace(region.faces[i], region.cells[i]);
    return other >= 0 && !grid.isDummyCell(other) ? other : -1;
}

/// Ties the cells on both sides of each face to the temperature, each through its own half. The face has no
/// conductance between them.
void holdFaces(SolutionMatrix& matrix, const FaceRegion& region, float temperature)
{
    const ComputationalGrid& grid = matrix.GetGrid();
    const HalfCells halves(matrix);
    // Each face: its number and cell, its area, and for its cell and the one beyond x and the two of the half's
    // conductance to sp and su, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, region.faces.size(), 1, 2 * sizeof(int) + 15 * sizeof(float));
    matrix.VisitEquation([&](const auto& equation) {
        for (int i = 0; i < region.size(); ++i) {
            const int face = region.faces[i], axis = grid.faceDirection(face);
            if (i > 0 && face == region.faces[i - 1])
                continue; // the region lies on both sides of this face
            const int beyond = cellBeyond(grid, region, i);
            const float area = grid.faceAreaSeenFrom(face, region.cells[i]);
            for (const int cell : {region.cells[i], beyond})
                if (cell >= 0)
                    equation.addFixedValue(cell, area * halves.conductance(cell, axis, equation.x[cell]), temperature);
        }
    });
}

/// A thin plate gives its heat to both sides, in proportion to their conductances; any other face to its own cell.
void heatFaces(SolutionMatrix& matrix, const FaceRegion& region, Heat& heat, float power, bool isThinPlate)
{
    const ComputationalGrid& grid = matrix.GetGrid();
    const HalfCells halves(matrix);
    const bool mapped = isThinPlate && heat.dataType == HeatDataType::HeatLoad && !heat.powerMaps.empty();
    const int map = mapped ? heat.controlState() : 0;
    const double total = power / matrix.ReferenceSpecificHeat();

    // Each face: its number and cell, its share, and su read and written; on a thin plate also, for its cell and the
    // one beyond, x and the two of the half's conductance, and su of the cell beyond read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, region.faces.size(), 1,
                         2 * sizeof(int) + (isThinPlate ? 11 : 3) * sizeof(float));
    matrix.VisitEquation([&](const auto& equation) {
        for (int i = 0; i < region.size(); ++i) {
            const int face = region.faces[i], cell = region.cells[i];
            const double share =
                mapped ? heat.valueAt(map, face) : grid.faceAreaSeenFrom(face, cell) / region.totalArea;
            double ownPart = 1;
            if (const int beyond = isThinPlate ? cellBeyond(grid, region, i) : -1; beyond >= 0) {
                const int axis = grid.faceDirection(face);
                const double own = halves.conductance(cell, axis, equation.x[cell]) + tinyConductance;
                const double other = halves.conductance(beyond, axis, equation.x[beyond]) + tinyConductance;
                ownPart = own / (own + other);
                equation.addSu(beyond, total * share * (1 - ownPart));
            }
            equation.addSu(cell, total * share * ownPart);
        }
    });
}

void addFaceHeat(SolutionMatrix& matrix, const FaceRegion& region)
{
    Heat& heat = *region.attribute<Heat>();
    const float value = heat.currentValue();
    const auto* level = region.attribute<GeometricalModellingLevel>();
    const bool isThinPlate = level && level->levelType == 0;
    // A face that is no thin plate is held at its fixed temperature, and gives a controlled heat to its cell as a heat
    // load, where both would otherwise reach a step that conducts the face to the heat or the temperature over the
    // area as to a temperature, which the multi-level grid lacks: the heat would be lost there, and the structured
    // grid would hold the face at a value in W/m² or °C/m².
    if (heat.dataType == HeatDataType::FixedTemperature)
        holdFaces(matrix, region, value);
    else if (region.totalArea > 0 && (isThinPlate || isHeatLoad(heat)))
        heatFaces(matrix, region, heat, value, isThinPlate);
}

} // namespace

void Temperature::addAttributeSource(VolumeRegion& region, BndrySource& source)
{
    switch (source.kind) {
    case RegionAttributeType::Heat: addVolumeHeat(*solutionMatrix, region, source); break;
    case RegionAttributeType::Spray: addSprayWater(*solutionMatrix, region); break;
    case RegionAttributeType::FixConcentration: addEvaporativeCooling(*solutionMatrix, region); break;
    default: break;
    }
}

void Temperature::setFaceRegionBoundary(FaceRegion& region, BndrySource& source)
{
    switch (source.kind) {
    case RegionAttributeType::FixFlow:
    case RegionAttributeType::FixPressure: addInflow(region, source); break;
    case RegionAttributeType::Environment: addEnvironmentBoundary(*solutionMatrix, region, source, sunlight); break;
    case RegionAttributeType::Heat: addFaceHeat(*solutionMatrix, region); break;
    case RegionAttributeType::FixConcentration: addEvaporativeCooling(*solutionMatrix, region); break;
    default: break;
    }
}

void Temperature::addInflow(FaceRegion& region, const BndrySource& source)
{
    if (!bringsScalars(region, source))
        return;
    const float inflowTemperature = source.currentValue();
    const auto* fixFlow = source.kind == RegionAttributeType::FixFlow ? region.attribute<FixFlow>() : nullptr;
    if (auto* environment = region.attribute<Environment>(); environment && fixFlow && fixFlow->governingFlow() > 0)
        environment->setValue(name, inflowTemperature);
    addEnthalpyInflow(*solutionMatrix, region, source, [=](std::size_t, int) { return inflowTemperature; });
}

} // namespace Ventrix
