// Heat sinks, cold plates and two-resistor components: the compact models that need no equations of their own.
//
// A two-resistor junction is a block whose conductivity makes it one temperature. Its cells are coupled far more
// strongly to each other than the block is to what lies around it, so the residual of each cell is mostly the rounding
// of its temperature: with floats, at some tens of degrees a cell cannot move by less than a few millionths of a kelvin,
// and the corrections that the residuals ask for are smaller. The linear solve met its reduction by those, which were
// then lost as they were added, while the block as a whole kept the heat that it had not passed on (some tenths of a
// per cent of its power at the floor) and the cells around it settled slowly. Before each solve the cells of the block
// therefore share its residual evenly, and after it the block is moved as a whole by what closes its own balance.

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

/// Whether `cell` lies in `junction`, whose cells are sorted.
bool inBlock(const VolumeRegion& junction, int cell)
{
    return std::ranges::binary_search(junction.cells, cell);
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

std::vector<double> SolutionMatrix::SpreadTwoResistorJunctionSources()
{
    const std::vector<CompositeRegion*>& objects = project.GetRegionCntrl().twoResistorRegions;
    std::vector<double> sums(objects.size()), counts(objects.size());
    VisitEquation([&](const auto& equation) {
        Mpi::Reduction reduction;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const int position = objects[i]->attribute<TwoResistor>()->junctionRegionIndex;
            if (const VolumeRegion* junction = volumeMember(*objects[i], position))
                for (int cell : junction->cells)
                    if (!IsHaloCell(cell) && equation.isFreeRow(cell)) {
                        sums[i] += equation.su[cell];
                        ++counts[i];
                    }
            reduction.sum(sums[i], counts[i]);
        }
        reduction.run();
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const int position = objects[i]->attribute<TwoResistor>()->junctionRegionIndex;
            const VolumeRegion* junction = volumeMember(*objects[i], position);
            if (!junction || !(counts[i] > 0))
                continue;
            const double share = sums[i] / counts[i];
            for (int cell : junction->cells)
                if (!IsHaloCell(cell) && equation.isFreeRow(cell))
                    equation.su[cell] = static_cast<std::remove_cvref_t<decltype(equation.su[cell])>>(share);
        }
    });
    return sums;
}

void SolutionMatrix::BalanceTwoResistorJunctions(std::span<const double> sources)
{
    const ComputationalGrid& grid = computationalGrid;
    const std::vector<CompositeRegion*>& objects = project.GetRegionCntrl().twoResistorRegions;
    VisitEquation([&](const auto& equation) {
        // Per junction: what its cells still leave unbalanced after the solve, and how strongly a move of the whole
        // block changes that, through its own inertia and the faces to the cells around it. The faces between its own
        // cells cancel, as each carries one coefficient for both of them.
        struct Block {
            const VolumeRegion* junction = nullptr;
            double unbalanced = 0, coupling = 0;
        };
        std::vector<Block> blocks(objects.size());
        Mpi::Reduction reduction;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const CompositeRegion& object = *objects[i];
            Block& block = blocks[i];
            block.junction = volumeMember(object, object.attribute<TwoResistor>()->junctionRegionIndex);
            if (block.junction) {
                const VolumeRegion& junction = *block.junction;
                for (int cell : junction.cells)
                    if (!IsHaloCell(cell) && equation.isFreeRow(cell)) {
                        block.unbalanced -= equation.sp[cell] * equation.dx[cell];
                        block.coupling += equation.sp[cell];
                    }
                for (const auto& member : object.GetMembers()) {
                    const FaceRegion* surface = member->asFace();
                    for (int k = 0; surface && k < surface->size(); ++k) {
                        const int face = surface->faces[k], cell = surface->cells[k];
                        if (grid.isBoundaryFaceOfCell(face, cell))
                            continue;
                        int inside = cell, outside = grid.neighbourAcrossFace(face, cell);
                        if (!inBlock(junction, inside))
                            std::swap(inside, outside);
                        if (!inBlock(junction, inside) || inBlock(junction, outside) || IsHaloCell(inside) ||
                            !equation.isFreeRow(inside))
                            continue;
                        const int side = grid.faceCells(face).low == inside ? highSide : lowSide;
                        const double coefficient =
                            GetNeighbourCoefficient(inside, grid.faceDirection(face), side, face);
                        block.unbalanced -= coefficient * (equation.dx[inside] - equation.dx[outside]);
                        block.coupling += coefficient;
                    }
                }
            }
            reduction.sum(block.unbalanced, block.coupling);
        }
        reduction.run();

        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const Block& block = blocks[i];
            if (!block.junction || !(block.coupling > 0))
                continue;
            const double shift = ((i < sources.size() ? sources[i] : 0) + block.unbalanced) / block.coupling;
            for (int cell : block.junction->cells)
                if (equation.isFreeRow(cell))
                    equation.dx[cell] += shift;
        }
    });
}

} // namespace Ventrix
