#include "Ventrix/Matrix/BoundarySummary.h"

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <cmath>

namespace Ventrix {

namespace {

double valueAt(const Variable* variable, int cell)
{
    return variable ? variable->value(cell) : 0;
}

float quotientOr(double sum, double weight, float fallback)
{
    return weight > 0 ? static_cast<float>(sum / weight) : fallback;
}

/// In per cent. The moisture is in kg per kg of moist air.
float relativeHumidity(double moisture, double density, double temperature)
{
    return static_cast<float>(
        Psychrometry::relativeHumidity(moisture, temperature, Psychrometry::airPressure(temperature, density)));
}

} // namespace

SummarySources::SummarySources(const SolutionMatrix& solutionMatrix)
    : matrix(solutionMatrix), grid(matrix.GetGrid()), temperature(matrix.temperatureVariable()),
      pressure(matrix.GetProject().GetVariableCntrl().pressure()),
      cic(matrix.GetProject().GetVariableCntrl().findVariable("CIC")),
      humidity(matrix.GetProject().GetVariableCntrl().findVariable(VariableNames::humidity)),
      concentrations(matrix.GetProject().GetVariableCntrl().concentrations), density(matrix.densities())
{
}

void BoundarySummary::Stream::reduceWith(Mpi::Reduction& reduction)
{
    reduction.sum(massFlow, volumeFlow, pressure, cic, moisture, moistMassFlow);
    temperature.reduceWith(reduction);
    for (double& concentration : concentrations)
        reduction.sum(concentration);
}

BoundarySummary::BoundarySummary(const SummarySources& sources, const Region& region, Monitor& monitor,
                                 Mpi::Reduction& reduction)
    : sources_(sources), region_(region), monitor_(monitor), environment_(region.attribute<Environment>())
{
    using Type = RegionAttributeType;
    if (!(region.GetSize() > 0))
        return;
    if (region.asVolume())
        kind_ = region.has(Type::VolumeResistance) ? Kind::Volume : Kind::None;
    else if (region.asFace() && region.HasFlowAttribute())
        kind_ = region.has(Type::FixFlow)       ? Kind::FixFlow
                : region.has(Type::FixPressure) ? Kind::FixPressure
                                                : Kind::Passage;
    if (kind_ == Kind::None)
        return;

    if (environment_)
        environmentDensity_ = environment_->ambientDensity();
    for (Stream* stream : {&in_, &out_, &byArea_}) {
        stream->concentrations.resize(sources.concentrations.size());
        stream->reduceWith(reduction);
    }
    reduction.sum(densityByArea_, pressureDrop_, resistanceArea_);
    switch (kind_) {
    case Kind::FixFlow: measureFixFlow(*region.asFace()); break;
    case Kind::FixPressure: measureFixPressure(*region.asFace()); break;
    case Kind::Passage: measurePassage(*region.asFace()); break;
    default: measureVolume(*region.asVolume());
    }
}

void BoundarySummary::finish() const
{
    monitor_.clearValues();
    // What an opening radiates is set by the heat radiation alone, and is part of its heat balance.
    if (region_.asFace()) {
        monitor_.values[Monitor::RadiationAbsorbed] = region_.radiationAbsorbed;
        monitor_.values[Monitor::RadiationEmitted] = region_.radiationEmitted;
    }
    monitor_.resizeConcentrationData(sources_.concentrations.size());
    switch (kind_) {
    case Kind::FixFlow: return finishFixFlow();
    case Kind::FixPressure: return finishFixPressure();
    case Kind::Passage: return finishPassage();
    case Kind::Volume: return finishVolume();
    case Kind::None: return finishCompactNetworkBoundary();
    }
}

// ---- What all kinds share

void BoundarySummary::addAir(Stream& stream, double massFlow, double density, double temperature) const
{
    stream.massFlow += massFlow;
    stream.volumeFlow += massFlow / density;
    stream.temperature.add(temperature, massFlow);
}

void BoundarySummary::addSpecies(Stream& stream, double weight, int cell) const
{
    for (std::size_t k = 0; k < stream.concentrations.size(); ++k)
        stream.concentrations[k] += weight * sources_.concentrations[k]->value(cell);
}

double BoundarySummary::outsideDensity(int cell) const
{
    return environment_ ? environmentDensity_ : sources_.density[cell];
}

std::optional<float> BoundarySummary::outsideValue(const Variable* variable) const
{
    return environment_ && variable ? environment_->valueOf(variable->name) : std::nullopt;
}

void BoundarySummary::storeFlows() const
{
    monitor_.values[Monitor::VolumeInflow] = static_cast<float>(in_.volumeFlow);
    monitor_.values[Monitor::VolumeOutflow] = static_cast<float>(out_.volumeFlow);
    monitor_.values[Monitor::MassInflow] = static_cast<float>(in_.massFlow);
    monitor_.values[Monitor::MassOutflow] = static_cast<float>(out_.massFlow);
}

void BoundarySummary::storeTemperatures(const Stream& stream, bool inflow) const
{
    if (!sources_.temperature)
        return;
    const WeightedRange& t = stream.temperature;
    const auto sampled = [&](double value) { return t.weight > 0 ? static_cast<float>(value) : Monitor::noValue; };
    monitor_.values[inflow ? Monitor::MinInflowTemperature : Monitor::MinOutflowTemperature] = sampled(t.min);
    monitor_.values[inflow ? Monitor::MaxInflowTemperature : Monitor::MaxOutflowTemperature] = sampled(t.max);
    monitor_.values[inflow ? Monitor::MeanInflowTemperature : Monitor::MeanOutflowTemperature] = sampled(t.mean());
}

// ---- Fixed flows: the flow is as specified, and the state of the air is a mean by area

void BoundarySummary::measureFixFlow(const FaceRegion& region)
{
    const bool inflow = !region.attribute<FixFlow>()->isOutflow();
    std::optional<double> givenTemperature;
    if (const auto network = networkBoundaryOf(region); inflow && network && network->temperature)
        givenTemperature = network->temperature;
    else if (inflow)
        givenTemperature = outsideValue(sources_.temperature);
    const auto givenHumidity = outsideValue(sources_.humidity);
    std::vector<std::optional<float>> givenSpecies;
    for (const Variable* species : sources_.concentrations)
        givenSpecies.push_back(outsideValue(species));

    Stream& stream = inflow ? in_ : out_;
    for (int i = 0; i < region.size(); ++i) {
        const int cell = region.cells[i];
        if (sources_.grid.isHaloCell(cell))
            continue;
        const double area = region.faceOpenArea(i);
        const double flow = region.faceFlows.empty() ? 0 : region.faceFlows[i];
        const double density = inflow ? outsideDensity(cell) : sources_.density[cell];
        if (inflow == (flow > 0)) {
            stream.massFlow += std::abs(flow);
            stream.volumeFlow += std::abs(flow) / density;
        }
        byArea_.temperature.add(givenTemperature ? *givenTemperature : valueAt(sources_.temperature, cell), area);
        byArea_.pressure += area * valueAt(sources_.pressure, cell);
        byArea_.cic += area * valueAt(sources_.cic, cell);
        byArea_.moisture += area * (givenHumidity ? *givenHumidity : valueAt(sources_.humidity, cell));
        densityByArea_ += area * density;
        for (std::size_t k = 0; k < givenSpecies.size(); ++k) {
            const double value = givenSpecies[k] ? *givenSpecies[k] : sources_.concentrations[k]->value(cell);
            byArea_.concentrations[k] += area * value;
            stream.concentrations[k] += flow * value;
        }
    }
}

void BoundarySummary::finishFixFlow() const
{
    const FixFlow& fixFlow = *region_.attribute<FixFlow>();
    const bool inflow = !fixFlow.isOutflow();
    auto& values = monitor_.values;
    storeFlows();
    if (fixFlow.useMassFlow)
        values[inflow ? Monitor::MassInflow : Monitor::MassOutflow] = fixFlow.massFlow;
    else
        values[inflow ? Monitor::VolumeInflow : Monitor::VolumeOutflow] = fixFlow.flow;

    const double area = byArea_.temperature.weight;
    storeTemperatures(byArea_, true);
    storeTemperatures(byArea_, false);
    values[Monitor::MeanPressure] = quotientOr(byArea_.pressure, area, 0);
    values[Monitor::MeanInflowCic] = values[Monitor::MeanOutflowCic] = quotientOr(byArea_.cic, area, 0);
    if (sources_.humidity && area > 0)
        values[Monitor::InflowRelativeHumidity] = values[Monitor::OutflowRelativeHumidity] =
            relativeHumidity(byArea_.moisture / area, densityByArea_ / area, byArea_.temperature.mean());
    for (std::size_t k = 0; k < byArea_.concentrations.size(); ++k)
        (inflow ? monitor_.concentrationDataA : monitor_.concentrationDataB)[k] = {
            quotientOr(byArea_.concentrations[k], area, 0),
            static_cast<float>(std::abs((inflow ? in_ : out_).concentrations[k]))};
}

/// A fixed flow that a flow network's compact model drives has no faces to measure.
void BoundarySummary::finishCompactNetworkBoundary() const
{
    const auto network = region_.asFace() ? networkBoundaryOf(region_) : std::nullopt;
    const FixFlow* fixFlow = region_.attribute<FixFlow>();
    if (!network || network->connection != NetworkBoundary::Connection::CompactModel || !fixFlow)
        return;
    const bool inflow = fixFlow->governingFlow() > 0;
    auto& values = monitor_.values;
    values[inflow ? Monitor::VolumeInflow : Monitor::VolumeOutflow] = fixFlow->flow;
    if (environment_)
        values[inflow ? Monitor::MassInflow : Monitor::MassOutflow] = fixFlow->flow * environment_->ambientDensity();
    Stream air;
    air.temperature.add(inflow ? outsideValue(sources_.temperature).value_or(0)
                               : static_cast<float>(network->temperature.value_or(0)),
                        1);
    storeTemperatures(air, inflow);
    if (sources_.pressure)
        values[Monitor::MeanPressure] = static_cast<float>(network->pressure.value_or(0));
}

// ---- Openings: what enters is the environment's air

void BoundarySummary::measureFixPressure(const FaceRegion& region)
{
    const BoundaryExchange& exchange = sources_.matrix.GetBoundaryExchange();
    for (int i = 0; i < region.size(); ++i) {
        const int face = region.faces[i], cell = region.cells[i];
        const bool ownFlow = region.ownsFace(i);
        const int entry = region.entryIndices.empty() || exchange.massFlux.empty() ? -1 : region.entryIndices[i];
        if (sources_.grid.isHaloCell(cell) || (ownFlow ? region.faceFlows.empty() : entry < 0))
            continue;
        const double flow =
            ownFlow ? region.faceFlows[i] : exchange.massFlux[entry] * exchangeSign(sources_.grid, face, cell);
        Stream& stream = flow > 0 ? in_ : out_;
        stream.pressure += std::abs(flow) * valueAt(sources_.pressure, cell);
        if (flow > 0) {
            addAir(in_, flow, outsideDensity(cell), 0);
            continue;
        }
        addAir(out_, -flow, sources_.density[cell],
               ownFlow ? valueAt(sources_.temperature, cell) : exchange.temperature[entry]);
        addSpecies(out_, -flow, cell);
        if (ownFlow) {
            out_.moisture -= flow * valueAt(sources_.humidity, cell);
            out_.moistMassFlow -= flow;
        }
    }
}

void BoundarySummary::finishFixPressure() const
{
    auto& values = monitor_.values;
    storeFlows();
    const float outsideTemperature = outsideValue(sources_.temperature).value_or(0);
    values[Monitor::MinInflowTemperature] = values[Monitor::MaxInflowTemperature] =
        values[Monitor::MeanInflowTemperature] = outsideTemperature;
    storeTemperatures(out_, false);
    if (sources_.pressure)
        values[Monitor::MeanPressure] =
            quotientOr(in_.pressure + out_.pressure, in_.massFlow + out_.massFlow, Monitor::noValue);
    if (sources_.humidity) {
        values[Monitor::InflowRelativeHumidity] =
            relativeHumidity(outsideValue(sources_.humidity).value_or(0), environmentDensity_, outsideTemperature);
        if (out_.massFlow > 0)
            values[Monitor::OutflowRelativeHumidity] = relativeHumidity(
                out_.moisture / out_.massFlow, out_.moistMassFlow / out_.volumeFlow, out_.temperature.mean());
    }
    for (std::size_t k = 0; k < out_.concentrations.size(); ++k) {
        const float outside = outsideValue(sources_.concentrations[k]).value_or(0);
        monitor_.concentrationDataA[k] = {outside, static_cast<float>(outside * in_.massFlow)};
        monitor_.concentrationDataB[k] = {quotientOr(out_.concentrations[k], out_.massFlow, 0),
                                          static_cast<float>(out_.concentrations[k])};
    }
}

// ---- Resistances and flow devices: the air that passes through their faces

bool BoundarySummary::passesFilter(double temperature) const
{
    return !region_.monitorThresholdOn ||
           (temperature >= region_.monitorThresholdValue) == region_.monitorThresholdLower;
}

void BoundarySummary::measurePassage(const FaceRegion& region)
{
    const BoundaryExchange& exchange = sources_.matrix.GetBoundaryExchange();
    const FaceResistance* resistance = sources_.pressure ? region.attribute<FaceResistance>() : nullptr;
    const std::optional<FaceLossLaw> law = resistance ? std::optional(resistance->law(false)) : std::nullopt;
    for (int i = 0; i < region.size(); ++i) {
        const int face = region.faces[i], cell = region.cells[i];
        if (sources_.grid.isHaloCell(cell))
            continue;
        if (const int entry = region.entryIndices.empty() || exchange.massFlux.empty() ? -1 : region.entryIndices[i];
            entry >= 0)
            addExchangeFace(face, cell, exchange.massFlux[entry], exchange.temperature[entry]);
        else if (sources_.grid.isFaceOpen(face))
            addOpenFace(region, face, cell, law ? &*law : nullptr);
    }
}

/// A face on which a fixed flow or an opening moves the air.
void BoundarySummary::addExchangeFace(int face, int cell, double massFlux, double temperature)
{
    if (!passesFilter(temperature))
        return;
    const ComputationalGrid& grid = sources_.grid;
    const bool entering = massFlux * exchangeSign(grid, face, cell) > 0;
    double density = sources_.density[cell];
    if (entering && grid.isBoundaryFaceOfCell(face, cell))
        density = outsideDensity(cell);
    else if (const int other = grid.neighbourAcrossFace(face, cell); entering && other >= 0 && !grid.isDummyCell(other))
        density = sources_.density[other];

    Stream& stream = entering ? in_ : out_;
    const double flow = std::abs(massFlux);
    addAir(stream, flow, density, temperature);
    addSpecies(stream, flow, cell);
    stream.pressure += flow * valueAt(sources_.pressure, cell);
    stream.moisture += flow * valueAt(sources_.humidity, cell);
}

void BoundarySummary::addOpenFace(const FaceRegion& region, int face, int cell, const FaceLossLaw* law)
{
    const ComputationalGrid& grid = sources_.grid;
    const int other = grid.neighbourAcrossFace(face, cell);
    const float inwardVelocity = grid.faceSign(face, cell) * sources_.matrix.GetSuperficialVelocity(face);
    const int source = inwardVelocity > 0 && !region.singleSidedMonitor ? other : cell;
    const double temperature = valueAt(sources_.temperature, source);
    if (sources_.temperature && !passesFilter(temperature))
        return;

    Stream& stream = inwardVelocity > 0 ? in_ : out_;
    const double area = grid.faceAreaSeenFrom(face, cell);
    const double flow = std::abs(inwardVelocity) * area * sources_.density[source];
    addAir(stream, flow, sources_.density[source], temperature);
    addSpecies(stream, flow, source);
    stream.pressure += flow * 0.5 * (valueAt(sources_.pressure, cell) + valueAt(sources_.pressure, other));
    stream.cic += flow * valueAt(sources_.cic, source);
    stream.moisture += flow * valueAt(sources_.humidity, source);
    if (law) {
        const float viscosity = sources_.matrix.laminarViscosityAt(cell, cell);
        pressureDrop_ += area * law->loss(inwardVelocity, sources_.density[cell], viscosity).drop;
        resistanceArea_ += area;
    }
}

void BoundarySummary::finishPassage() const
{
    auto& values = monitor_.values;
    storeFlows();
    values[Monitor::PressureDrop] = quotientOr(std::abs(pressureDrop_), resistanceArea_, 0);
    values[Monitor::MeanPressure] = quotientOr(in_.pressure + out_.pressure, in_.massFlow + out_.massFlow, 0);
    for (const bool inflow : {true, false}) {
        const Stream& stream = inflow ? in_ : out_;
        const double flow = stream.massFlow;
        storeTemperatures(stream, inflow);
        if (sources_.cic)
            values[inflow ? Monitor::MeanInflowCic : Monitor::MeanOutflowCic] =
                quotientOr(stream.cic, flow, Monitor::noValue);
        if (sources_.humidity)
            values[inflow ? Monitor::InflowRelativeHumidity : Monitor::OutflowRelativeHumidity] =
                flow > 0 ? relativeHumidity(stream.moisture / flow, flow / stream.volumeFlow, stream.temperature.mean())
                         : Monitor::noValue;
        for (std::size_t k = 0; k < stream.concentrations.size(); ++k)
            (inflow ? monitor_.concentrationDataA : monitor_.concentrationDataB)[k] = {
                quotientOr(stream.concentrations[k], flow, 0), static_cast<float>(stream.concentrations[k])};
    }
}

// ---- Porous volumes: the air that crosses their surface, with means by volume flow

void BoundarySummary::measureVolume(const VolumeRegion& region)
{
    ComputationalGrid& grid = sources_.matrix.GetGrid();
    grid.markCells(region.cells);
    std::vector<int> faces;
    for (const int cell : region.cells) {
        if (grid.isHaloCell(cell))
            continue;
        faces.clear();
        grid.cellFaces(cell, faces);
        for (const int face : faces) {
            const int outside = grid.neighbourAcrossFace(face, cell);
            if (outside < 0 || grid.isCellMarked(outside) || !grid.isFaceOpen(face))
                continue;
            const double inflow =
                grid.faceSign(face, cell) * sources_.matrix.GetSuperficialVelocity(face) * grid.faceArea(face);
            Stream& stream = inflow > 0 ? in_ : out_;
            stream.volumeFlow += std::abs(inflow);
            const int weighed = grid.kind() == GridKind::Structured ? std::min(cell, outside) : outside;
            stream.massFlow += std::abs(inflow) * sources_.density[weighed];
            stream.temperature.add(valueAt(sources_.temperature, inflow > 0 ? outside : cell), std::abs(inflow));
            stream.pressure += std::abs(inflow) * valueAt(sources_.pressure, outside);
        }
    }
    grid.unmarkCells(region.cells);
}

void BoundarySummary::finishVolume() const
{
    constexpr double leastFlow = 1e-23;
    storeFlows();
    storeTemperatures(in_, true);
    storeTemperatures(out_, false);
    if (in_.volumeFlow > leastFlow && out_.volumeFlow > leastFlow)
        monitor_.values[Monitor::PressureDrop] =
            static_cast<float>(in_.pressure / in_.volumeFlow - out_.pressure / out_.volumeFlow);
}

} // namespace Ventrix
