#pragma once

namespace Ventrix {

class SettingsText;

/// The exergy loss field, and the dead state that it is measured from.
struct ExergyLossSettings {
    bool enabled = false;
    float referenceTemperature = 20;  ///< °C
    float referencePressure = 101325; ///< Pa

    void describe(const SettingsText& text);
};

} // namespace Ventrix
