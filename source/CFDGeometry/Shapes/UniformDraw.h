#pragma once

#include <cstdint>

namespace CFDGeometry {

/// A number from 0 to 2147483647 that differs from run to run. Draws are not locked. The identifiers of entities draw
/// from an engine of their own (EntityModel/Entity.cpp), so no program calls this.
std::int32_t drawUniformInt();

} // namespace CFDGeometry
