#pragma once

namespace Geometry::Cylinder {

/// The diameter (m) under which a cylinder counts as small. Process-wide: a solve sets it for the kind of model that it
/// solves, and puts the previous value back when it ends. Our shapes make every cylinder alike, so nothing reads it
/// yet.
extern double smallCylinderSize;

} // namespace Geometry::Cylinder
