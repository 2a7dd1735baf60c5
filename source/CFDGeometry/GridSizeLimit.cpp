#include "CFDGeometry/GridSizeLimit.h"

#include <limits>
#include <stdexcept>

namespace CFDGeometry {

int checkedGridSize(std::int64_t count)
{
    if (count > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error(
            "The generated grid exceeds the Veltrane maximum permissible grid size.\n"
            "Reduce the complexity of the model and/or modify object grid rules to reduce the grid.");
    return static_cast<int>(count);
}

} // namespace CFDGeometry
