#pragma once

#include "CFDGenerator/Translator.h"

namespace Ventrix {
class Region;
}

// What vents share with the other entities that have an outside.
namespace CFDGenerator {

/// Gives the region's environment the entity's Temperature or Temperature Schedule, if it has one.
void setIncomingTemperature(const Entity& entity, Ventrix::Region& region, CaseAssembly& assembly);
/// The same with its Relative Humidity and its contaminant.
void setIncomingAir(const Entity& entity, Ventrix::Region& region, CaseAssembly& assembly);

/// Reports the net Volume Flow towards the side that the region faces, and the Air Temperature of the greater stream.
void reportAirThrough(const Part& part, const Ventrix::Region& region, ResultWriter& results);
/// Of an opening or an open side, which air may pass both ways: its Volume Flow In, and the mean temperature each way.
void reportBothWays(const Part& part, const Ventrix::Region& region, ResultWriter& results);

} // namespace CFDGenerator
