#pragma once

#include <array>

namespace Ventrix {

class ModelContext;
class SettingsText;

/// Starts a run from the variables' initial values, or from an analytic jet, in place of the stored fields.
struct VariableFieldInitialiser {
    bool on = false;
    int option = 0;                   ///< 0: the initial values; any other: the jet
    std::array<double, 3> position{}; ///< of the jet's nozzle, m
    std::array<double, 3> direction{1, 0, 0};

    bool appliesJet() const { return on && option != 0; }
    /// Imposes the jet on the velocities and the temperature. Returns the number of cells, or 0 on a structured grid,
    /// where it does nothing. Collective.
    int applyJet(ModelContext& model) const;
    void describe(const SettingsText& text);
};

} // namespace Ventrix
