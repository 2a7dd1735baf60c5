// Heat sinks, cold plates and two-resistor components: the compact models that need no equations of their own.

#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Heat/CompactColdPlateHeat.h"
#include "Ventrix/Attributes/Heat/CompactThermalModel.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/WeightedMean.h"
#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

namespace {

constexpr double heatSinkRelaxation = 0.1;

/// Both are null when there is no such member, or when it is of another kind.
VolumeRegion* volumeMember(const CompositeRegion& object, int position)
{
    return position >= 0 && position < object.GetNumberOfMembers() ? object.GetMember(position)->asVolume() : nullptr;
}

FaceRegion* faceMember(const CompositeRegion& object, int position)
{
    return position >= 0 && position < object.GetNumberOfMembers() ? object.GetMember(position)->asFace() : nullptr;
}

/// W/K, at the mean speed of the air between the fins. Collective.
double conductanceOf(CompactHeatSink& sink, const VolumeRegion& fins, const SolutionMatrix& matrix)
{
    const std::span<const float> speeds = matrix.GetVariableControlValues();
    auto* curve = matrix.GetProject().find<CurveControl>(sink.heatExchangeCoefficientCurve);
    if (!curve || speeds.empty())
        return sink.heatExchangeCoefficient;

    const ComputationalGrid& grid = matrix.GetGrid();
    WeightedMean speed;
    for (int cell : fins.cells)
        if (grid.isOwnedFlowCell(cell))
            speed.add(speeds[cell], grid.cellVolume(cell));
    Mpi::sumAll(speed.weightedSum, speed.weight);
    sink.coefficientCurveInput = speed.mean();
    return sink.heatExchangeCoefficient * curve->evaluate(sink.coefficientCurveInput);
}

/// Draws the air between the fins towards the base's temperature. Collective; returns the heat over the specific heat.
double warmFins(SolutionMatrix& matrix, const VolumeRegion& fins, double conductance, double baseTemperature)
{
    const ComputationalGrid& grid = matrix.GetGrid();
    double heat = 0;
    matrix.VisitEquation([&](const auto& equation) {
        for (int cell : fins.cells) {
            if (!grid.isOwnedFlowCell(cell))
                continue;
            const double share = conductance * grid.cellVolume(cell) / fins.volume;
            heat += share * (baseTemperature - equation.x[cell]);
            equation.addFixedValue(cell, share, baseTemperature);
        }
    });
    return Mpi::sum(heat);
}

/// The base loses more as it warms up: that slope only steadies the iteration.
void coolBase(SolutionMatrix& matrix, const VolumeRegion& base, double conductance, double heat)
{
    const ComputationalGrid& grid = matrix.GetGrid();
    matrix.VisitEquation([&](const auto& equation) {
        for (int cell : base.cells)
            if (!grid.isHaloCell(cell)) {
                const double share = grid.cellVolume(cell) / base.volume;
                equation.addSources(cell, conductance * share, -heat * share);
            }
    });
}

/// This process's part of the mean temperature outside the resistance on a face of the junction.
WeightedMean outerTemperature(const SolutionMatrix& matrix, const FaceRegion& surface, const VolumeRegion& junction)
{
    const ComputationalGrid& grid = matrix.GetGrid();
    const Variable& temperature = *matrix.currentVariable;
    const auto* layer = surface.attribute<ThermalResistance>();
    const float resistance = layer ? layer->scaledValue(matrix.ReferenceSpecificHeat()) : 0;

    WeightedMean mean;
    for (int i = 0; i < surface.size(); ++i) {
        const int face = surface.faces[i], cell = surface.cells[i];
        if (grid.isHaloCell(cell))
            continue;
        const float area = grid.faceArea(face);
        if (grid.isBoundaryFaceOfCell(face, cell)) {
            mean.add(temperature.value(cell), area);
            continue;
        }
        InterfaceFace where{face, cell, grid.neighbourAcrossFace(face, cell), area};
        if (std::ranges::binary_search(junction.cells, where.fluidCell))
            std::swap(where.solidCell, where.fluidCell);
        mean.add(matrix.GetInterfaceTemperatureWithResistance(resistance, where, temperature), area);
    }
    return mean;
}

/// Takes the coolant's flow and properties from the air, or liquid, that enters its region. Collective.
void exchangeWithCoolant(CompactColdPlateHeat& plate, CompositeRegion& coolant, const Variable& temperature)
{
    DensityVariableModifier densities(&temperature);
    NullVariableModifier temperatures(&temperature);
    const auto [density, massFlow] =
        coolant.PathMean(densities, {MonitorWeighting::Flow, MonitorStatistic::OutflowOnly});
    const auto [inletTemperature, capacityFlow] =
        coolant.PathMean(temperatures, {MonitorWeighting::HeatFlow, MonitorStatistic::OutflowOnly});
    plate.coolantDensity = density;
    plate.coolantSpecificHeat = massFlow > 0 ? capacityFlow / massFlow : 0;
    plate.updateHeat(density > 0 ? massFlow / density : 0, inletTemperature);
    if (Heat* heat = coolant.attribute<Heat>()) {
        heat->dataType = HeatDataType::HeatLoad;
        heat->value = -plate.value;
    }
}

} // namespace

void SolutionMatrix::SetHeatSinkMaximumTemperatures()
{
    Mpi::Reduction reduction;
    for (const CompositeRegion* object : project.GetRegionCntrl().compactHeatSinkRegions) {
        auto& sink = *object->attribute<CompactHeatSink>();
        const VolumeRegion* base = volumeMember(*object, sink.solidRegionIndex);
        if (!base || !(base->volume > 0 && sink.heatExchangeCoefficient > 0))
            continue;
        // The hottest cell, from below every temperature: begun at -1e-20, a base below 0 °C would be taken for 0 °C.
        sink.baseTemperature = std::numeric_limits<float>::lowest();
        for (int cell : base->cells)
            if (!IsHaloCell(cell))
                sink.baseTemperature = std::max(sink.baseTemperature, static_cast<float>(currentVariable->value(cell)));
        reduction.max(sink.baseTemperature);
    }
    reduction.run();
}

void SolutionMatrix::AddCompactHeatSinkSources()
{
    // No file holds the base temperatures: a run's first iteration has none from the last.
    SetHeatSinkMaximumTemperatures();
    const double referenceSpecificHeat = ReferenceSpecificHeat();
    for (const CompositeRegion* object : project.GetRegionCntrl().compactHeatSinkRegions) {
        auto& sink = *object->attribute<CompactHeatSink>();
        const VolumeRegion* fins = volumeMember(*object, sink.porousRegionIndex);
        if (!fins || !(fins->volume > 0 && sink.heatExchangeCoefficient > 0))
            continue;
        const double conductance = conductanceOf(sink, *fins, *this) / referenceSpecificHeat;
        const double heat = std::lerp(sink.dissipatedHeat / referenceSpecificHeat,
                                      warmFins(*this, *fins, conductance, sink.baseTemperature), heatSinkRelaxation);
        if (const VolumeRegion* base = volumeMember(*object, sink.solidRegionIndex); base && base->volume > 0)
            coolBase(*this, *base, conductance, heat);
        sink.dissipatedHeat = static_cast<float>(heat * referenceSpecificHeat);
    }
}

void SolutionMatrix::UpdateColdPlateHeatSources()
{
    for (const VolumeRegion* solid : project.GetRegionCntrl().type1MaterialRegions) {
        auto* plate = solid->attribute<CompactColdPlateHeat>();
        if (!plate)
            continue;
        if (CompositeRegion* coolant = plate->coolantRegion(); coolant && coolant->GetNumberOfMembers() > 1)
            exchangeWithCoolant(*plate, *coolant, *currentVariable);
        else
            plate->updateHeat(plate->coolantFlowRate, plate->coolantInletTemperature);
    }
}

void SolutionMatrix::UpdateTwoResistorTemperatures()
{
    for (const CompositeRegion* object : project.GetRegionCntrl().twoResistorRegions) {
        auto& model = *object->attribute<TwoResistor>();
        VolumeRegion* junction = volumeMember(*object, model.junctionRegionIndex);
        const FaceRegion* caseFace = faceMember(*object, model.caseRegionIndex);
        const FaceRegion* boardFace = faceMember(*object, model.boardRegionIndex);
        if (!junction || !caseFace || !boardFace)
            continue;
        junction->CalculateFieldStatistics(*currentVariable);
        model.junctionTemperature = junction->monitor.values[Monitor::MeanSolidTemperature];

        WeightedMean top = outerTemperature(*this, *caseFace, *junction);
        WeightedMean bottom = outerTemperature(*this, *boardFace, *junction);
        Mpi::sumAll(top.weightedSum, top.weight, bottom.weightedSum, bottom.weight);
        model.caseTemperature = top.mean();
        model.boardTemperature = bottom.mean();
    }
}

} // namespace Ventrix
