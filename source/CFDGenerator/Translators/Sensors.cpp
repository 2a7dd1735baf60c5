// Points at which the solution is read.

#include "CFDGenerator/Translators/Sensors.h"

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/ResultWriter.h"
#include "CFDGenerator/Translators/Contaminants.h"
#include "CFDGenerator/Translators/Families.h"
#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Project/Project.h"

namespace CFDGenerator {

using namespace Ventrix;

namespace {

/// What a sensor reads, as far as it is solved. A controller follows the first.
std::vector<std::string> quantitiesOf(const Entity& sensor)
{
    return {std::string(VariableNames::temperature), "Velocity", std::string(VariableNames::pressure),
            std::string(VariableNames::humidity), contaminantName(sensor)};
}
enum Quantity { Temperature, Speed, Pressure, Humidity, Concentration };

void build(const Part& part, CaseAssembly& assembly)
{
    const Point point = part.getTransform().getTranslation();
    const int cell = assembly.cellAt(point);
    CompositeRegion& site = assembly.addComposite(CaseAssembly::labelOf(part), [] {});
    for (const std::string& quantity : quantitiesOf(part.getEntity())) {
        if (!assembly.project().findVariable(quantity == "Velocity" ? VariableNames::pressure : quantity))
            continue;
        Sensor& sensor = assembly.attach<Sensor>(site);
        sensor.variableName = quantity;
        sensor.cellIndex = cell;
        sensor.location = {static_cast<float>(point.x), static_cast<float>(point.y), static_cast<float>(point.z)};
        sensor.history()->active = quantity == VariableNames::temperature;
    }
}

void report(const Part& part, ResultWriter& results)
{
    const Region* site = results.regionOf(part);
    if (!site)
        return;
    const std::vector<std::string> quantities = quantitiesOf(part.getEntity());
    const auto reading = [&](Quantity quantity) -> std::optional<double> {
        for (const RegionAttribute* attribute : site->attributes())
            if (const auto* sensor = dynamic_cast<const Sensor*>(attribute);
                sensor && sensor->variableName == quantities[quantity])
                return sensor->currentValue;
        return std::nullopt;
    };
    results.set(part, Temperature_t, reading(Temperature));
    results.set(part, Speed_t, reading(Speed));
    results.set(part, Pressure_t, reading(Pressure));
    results.set(part, Concentration_t, reading(Concentration));
    if (const auto humidity = reading(Humidity), temperature = reading(Temperature); humidity && temperature) {
        const double pressure = Psychrometry::airPressure(*temperature, results.project.GetReferenceMaterialValue());
        results.set(part, Relative_Humidity_t, Psychrometry::relativeHumidity(*humidity, *temperature, pressure) / 100);
    }
}

} // namespace

Sensor& sensorOf(const Entity& entity, CaseAssembly& assembly)
{
    const Region* site = assembly.regionOf(entity);
    if (!site || !site->attribute<Sensor>())
        throw std::runtime_error("its " + entity.describe() + " has no place in the grid.");
    return *site->attribute<Sensor>();
}

Translators sensorTranslators()
{
    return {{.type = Sensor_t, .build = build, .report = report}};
}

} // namespace CFDGenerator
