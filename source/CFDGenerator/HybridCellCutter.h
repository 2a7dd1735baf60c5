#pragma once

#include "CFDGeometry/Surfaces/ClosedSurface.h"
#include "Ventrix/HybridCells/HybridCell.h"

#include <optional>

namespace CFDGenerator {

/// The record of a cell that holds both air and a part of the body, but for its cell and its surface; else nothing.
std::optional<Ventrix::HybridCell> cutHybridCell(const CFDGeometry::ClosedSurface& body, const CFDGeometry::Box& cell);

} // namespace CFDGenerator
