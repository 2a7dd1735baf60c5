#pragma once

#include "Ventrix/Attributes/Materials/Material.h"

namespace Ventrix {

inline bool conductsElectricity(const Material& material)
{
    constexpr float leastConductivity = 1e-10f; // S/m
    return material.isSolid() && material.electricalConductivityValue() > leastConductivity;
}

} // namespace Ventrix
