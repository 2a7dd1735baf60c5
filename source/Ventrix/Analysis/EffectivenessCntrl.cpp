#include "Ventrix/Analysis/EffectivenessCntrl.h"

#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

void EffectivenessCntrl::describe(const SettingsText& text)
{
    // The four limits follow the switch whether the indices are on or off: the zones of influence take the same
    // limits, and a model that asks for the zones alone (which the translator writes with 100 iterations down to
    // 1e-6) would otherwise be read back with the defaults, 10 iterations down to 1e-4, and its zones stopped short.
    // An "Off" without them, as older files have it, leaves the defaults, and the line that follows to the next block.
    if (text.onOff("Effectiveness Indices", on))
        limits.describe(text, "effectiveness");
}

} // namespace Ventrix
