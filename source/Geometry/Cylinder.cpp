#include "Geometry/Cylinder.h"

namespace Geometry::Cylinder {

double smallCylinderSize = 0.1;

} // namespace Geometry::Cylinder
