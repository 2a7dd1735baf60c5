#pragma once

#include "CFDGenerator/Translator.h"

namespace Ventrix {
class Sensor;
}

namespace CFDGenerator {

/// The solver's sensor for a Sensor entity. Throws when that has not been built.
Ventrix::Sensor& sensorOf(const Entity& entity, CaseAssembly& assembly);

} // namespace CFDGenerator
