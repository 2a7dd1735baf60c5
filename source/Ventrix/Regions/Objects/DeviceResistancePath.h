#pragma once

#include "CFDGeometry/Vector.h"

/// Objects through which the difference of pressure between their returns and their supplies drives the air: a leak,
/// or equipment whose fans stand still. Both operations are collective.
namespace Ventrix {

class CompositeRegion;
class Variable;

/// Updates the operating point of each device among the pressure's sources, and gives its flow to the object's fixed
/// flows where the resistance overrides them. One reduction measures them all.
void applyDeviceResistances(const Variable& pressure);

/// Stores and returns the height of the supplies over the returns, m; 0 for any other kind of object.
float storeDeviceHeight(CompositeRegion& object, const CFDGeometry::Vector& up);

} // namespace Ventrix
