#pragma once

#include "Ventrix/Settings/IterationLimits.h"

namespace Ventrix {

class SettingsText;

/// The tracer solves that follow a steady run and give the supply and return effectiveness of the equipment.
struct EffectivenessCntrl {
    bool on = true;
    IterationLimits limits; ///< of each index

    void describe(const SettingsText& text);
};

} // namespace Ventrix
