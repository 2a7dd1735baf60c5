#pragma once

#include "Ventrix/Radiation/HeatRadiation.h"
#include "Ventrix/Radiation/RadiositySolver.h"
#include "Ventrix/Radiation/SolarRadiation.h"

namespace Ventrix {

/// The three radiation models of a project.
struct Radiation {
    RadiositySolver comfort;
    SolarRadiation solar;
    HeatRadiation heat;

    /// In each assembly of the energy equation, after its plain sources. Collective.
    void update()
    {
        solar.addSolarSources();
        heat.applyRadiation(true);
    }
};

} // namespace Ventrix
