#pragma once

#include "Ventrix/Monitors/Aisle.h"

#include <span>

namespace Tools {
class ToolProgress;
}

namespace Ventrix {

class SolutionMatrix;

/// Gives each rack of a cold aisle the share of its intake that comes from the aisle's coolers, and each rack of a hot
/// one the share of its exhaust that they take in. A cancel leaves the other racks as they are. It needs a structured
/// grid. Collective.
void calculateCaptureIndices(std::span<Aisle> aisles, SolutionMatrix& matrix, Tools::ToolProgress* progress);

} // namespace Ventrix
