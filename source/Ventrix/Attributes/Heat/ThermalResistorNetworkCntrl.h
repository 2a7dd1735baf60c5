#pragma once

namespace Ventrix {

class SettingsText;

/// How the resistors of a compact component are fitted. The solver only carries these along.
struct CompactComponentGenerator {
    double weightFactor = 0.5;
    int maxIterations = 10000;
    double convergenceCriterion = 1e-4;
    double minimumResistorBound = 1e-5;
    double maximumResistorBound = 1e5;

    void describe(const SettingsText& text);
};

/// How the node equations of resistor networks are coupled to the temperature equation.
struct ThermalResistorNetworkCntrl {
    bool enabled = false; ///< the initialisation sets it from whether the model has any network
    bool useFalseTimeRelaxation = false;
    bool hasLinearSolverLink = true; ///< false: the networks iterate on their own, and add surface heat
    int maxLocalIterations = 10;
    float localResidualReductionFactor = 0.5f;
    bool limitExternalResistance = false;
    float externalResistanceLimitingFactor = 0.01f;
    bool useSingleLimitingResistance = false;
    /// Link faces between two ordinary solids keep their own conduction. No object of a model carries this switch, and
    /// the generator writes the block with the defaults, so it is on only in a project whose settings file says so.
    bool allowConductionLinks = false;
    CompactComponentGenerator compactComponentGenerator;

    bool isUnlinked() const { return enabled && !hasLinearSolverLink; }
    void describe(const SettingsText& text);
};

} // namespace Ventrix
