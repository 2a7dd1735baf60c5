#include "Ventrix/Variables/VariableFieldInitialiser.h"

#include "Ventrix/Settings/SettingsText.h"

namespace Ventrix {

void VariableFieldInitialiser::describe(const SettingsText& text)
{
    if (!text.onOff("Variable Field Initialiser", on) || !on)
        return;
    const Record& r = text.record();
    r.keyed("Option=", "initialiser option!", option);
    if (option == 0)
        return;
    r.heading("Start Position:");
    for (double& coordinate : position)
        r.indented(6).keyed("", "field pattern starting position!", coordinate);
    r.heading("Direction:");
    for (double& component : direction)
        r.indented(6).keyed("", "field pattern direction!", component);
}

} // namespace Ventrix
