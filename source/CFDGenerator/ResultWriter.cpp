#include "CFDGenerator/ResultWriter.h"

#include "CFDGenerator/Fingerprint.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Radiation/Radiation.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VariableNames.h"

#include <cmath>

namespace CFDGenerator {

using namespace Ventrix;

ResultWriter::ResultWriter(Project& solved) : project(solved)
{
    for (const auto& object : project.GetRegionCntrl().topRegion().GetMembers())
        objects_.emplace(object->regionId, object.get());
}

const Region* ResultWriter::regionOf(const Part& part) const
{
    const auto found = objects_.find(regionIdOf(part.getEntity().getID()));
    return found == objects_.end() ? nullptr : found->second;
}

bool ResultWriter::solvesHeat() const
{
    return project.findVariable(VariableNames::temperature) != nullptr;
}

bool ResultWriter::solvesFullRadiation() const
{
    return project.GetRadiation().heat.isFull();
}

bool ResultWriter::radiatesToSky() const
{
    return project.GetRadiation().solar.radiatesToSky();
}

double ResultWriter::heatThroughWall(const Region& wall) const
{
    const auto& values = wall.monitor.values;
    // An outer wall's monitor counts the surroundings as its solid cells.
    const double conducted = values[Monitor::HeatFromSolidCells] - values[Monitor::HeatIntoSolidCells];
    // At the Simplified level the radiation reaches a wall through the air before it.
    return conducted +
           (solvesFullRadiation() ? values[Monitor::RadiationEmitted] - values[Monitor::RadiationAbsorbed] : 0);
}

void ResultWriter::setOnce(const Part& part, TypeRef result, std::optional<double> value) const
{
    EntityModel::Attribute& number = part.getEntity().group(Simulation_Results_t)[result];
    value&& std::isfinite(*value) ? number.setSIValue(*value) : number.reset();
}

void ResultWriter::set(const Part& part, TypeRef result, std::optional<double> value) const
{
    const Entity& entity = part.getEntity();
    const bool isTemperature = entity[Simulation_Results_t / result].getDefinition().unit == EntityModel::findUnit("C");
    setResult(entity, result, isTemperature && !solvesHeat() ? std::nullopt : value, time);
}

void setResult(const Entity& entity, TypeRef result, std::optional<double> value, const std::optional<ResultTime>& time)
{
    const EntityModel::CompositeAttribute& results = entity.group(Simulation_Results_t);
    EntityModel::Attribute& number = results[result];
    if (!value || !std::isfinite(*value))
        return number.reset();
    number.setSIValue(*value);
    if (!time)
        return;
    EntityModel::Attribute& history = results[TypeRef(result.getName() + " Curve")];
    EntityModel::Curve points = history.isDefined() ? history.curveVal() : EntityModel::Curve();
    points.push_back({time->time, *value});
    history.setCurve(std::move(points));
}

void ResultWriter::setAirPath(const Part& part, const AirFlow& in, const AirFlow& out) const
{
    set(part, Volume_Flow_t, out.volumeFlow());
    set(part, Mean_Temperature_In_t, in.meanTemperature());
    set(part, Max_Temperature_In_t, in.maxTemperature());
    set(part, Mean_Temperature_Out_t, out.meanTemperature());
}

void reportSkyExchange(const Part& part, ResultWriter& results)
{
    // The solve keeps the exchange of each object in its items of absorbed and emitted radiation.
    if (const Region* body = results.radiatesToSky() ? results.regionOf(part) : nullptr)
        results.set(part, Heat_Flow_t,
                    body->monitor.values[Monitor::RadiationAbsorbed] - body->monitor.values[Monitor::RadiationEmitted]);
}

std::optional<double> monitored(const Region& region, Monitor::Item item)
{
    const float value = region.monitor.values[item];
    return value > Monitor::noValue / 2 ? std::optional<double>(value) : std::nullopt;
}

void AirFlow::add(const Region& region, Way way)
{
    const bool in = way == Way::In;
    const double flow = std::abs(region.monitor.values[in ? Monitor::VolumeInflow : Monitor::VolumeOutflow]);
    if (!(flow > 0))
        return;
    const auto& values = region.monitor.values;
    const double highest = values[in ? Monitor::MaxInflowTemperature : Monitor::MaxOutflowTemperature];
    volumeFlow_ += flow;
    temperatureFlow_ += flow * values[in ? Monitor::MeanInflowTemperature : Monitor::MeanOutflowTemperature];
    maxTemperature_ = std::max(maxTemperature_.value_or(highest), highest);
}

std::optional<double> AirFlow::meanTemperature() const
{
    return volumeFlow_ > 0 ? std::optional(temperatureFlow_ / volumeFlow_) : std::nullopt;
}

} // namespace CFDGenerator
