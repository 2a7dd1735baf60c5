#include "Ventrix/Attributes/Controls/RHValueControl.h"

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Materials/Material.h"

#include <stdexcept>

namespace Ventrix {

float RHValueControl::convertedValue() const
{
    const auto* environment = find<Environment>(environmentIndex);
    if (!environment)
        return 0.0f;
    // The conversion needs the air's density, and divides by the environment's humidity: an environment without a
    // material, or with no humidity to scale, is refused with its name, where the figure would be no number.
    if (!environment->material)
        throw std::runtime_error("Environment " + environment->name + " has no material!\n");

    const float temperature = environment->initialValueOf("Temperature", true).value_or(20.0f);
    const float humidity = environment->initialValueOf("Humidity", false).value_or(1.0f);
    if (humidity == 0.0f)
        throw std::runtime_error("Value control " + name + " cannot scale the zero humidity of environment " +
                                 environment->name + "!\n");

    const double vapourPressure = scaledSetting() / 100.0 * Psychrometry::saturationVapourPressure(temperature);
    const double pressure = Psychrometry::airPressure(temperature, environment->material->densityAt(temperature));
    return static_cast<float>(Psychrometry::specificHumidity(vapourPressure, pressure)) / humidity;
}

void RHValueControl::describeSettings(Record r)
{
    ValueControl::describeSettings(r);
    r.since(3).named("Environment=", "Environment", environmentIndex);
}

} // namespace Ventrix
