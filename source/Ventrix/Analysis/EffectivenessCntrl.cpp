#include "Ventrix/Analysis/EffectivenessCntrl.h"

#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

void EffectivenessCntrl::describe(const SettingsText& text)
{
    if (text.onOff("Effectiveness Indices", on) && on)
        limits.describe(text, "effectiveness");
}

} // namespace Ventrix
