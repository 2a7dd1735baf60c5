#include "CFDGeometry/Shapes/UniformDraw.h"

#include <random>

namespace CFDGeometry {

std::int32_t drawUniformInt()
{
    static std::mt19937 engine(std::random_device{}());
    return std::uniform_int_distribution<std::int32_t>()(engine);
}

} // namespace CFDGeometry
