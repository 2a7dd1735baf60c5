#pragma once

#include <cstdint>

namespace CFDGeometry {

/// Cells and faces are numbered with 32 bits throughout the solver: returns `count` when it fits, else throws.
int checkedGridSize(std::int64_t count);

} // namespace CFDGeometry
