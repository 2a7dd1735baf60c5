#pragma once

#include <cstdint>

namespace CFDGeometry {

/// A number from 0 to 2147483647 that differs from run to run. Draws are not locked.
std::int32_t drawUniformInt();

} // namespace CFDGeometry
