#pragma once

#include "Ventrix/Variables/Variable.h"
#include "Ventrix/Variables/VariableStore.h"

#include <iosfwd>

namespace Ventrix {

class ModelContext;
struct ThermalComfortSettings;

/// The analysis of thermal comfort, which follows a run.
///
/// The mean radiant temperature comes from the emissive power σT⁴, which diffuses through the air from the walls and
/// openings, with the local gap between the surfaces as its coefficient.
class RadiositySolver final : public VariableStore {
public:
    Variable radiantTemperature{VariableNames::radiantTemperature}; ///< °C
    Variable ppd{"PPD"};                                            ///< %
    Variable pmv{"PMV"};
    Variable draughtRisk{"Draught Risk"};               ///< %
    Variable draughtTemperature{"Draught Temperature"}; ///< K, above the mean of the occupied zone
    Variable gap{"Gap"};                                ///< m
    Variable clothingTemperature{"Tcl"};                ///< °C
    /// The air diffusion performance index: the share of the occupied zone's cells without a draught, %.
    float adpi = 0;

    RadiositySolver(ModelContext& model, const ThermalComfortSettings& settings);

    bool isActive() const;
    /// Whether the fields hold an analysis, made here or read. A cancelled run may have left none.
    bool isSolved() const;
    void createVariables(int cellCount);
    /// `solarIrradiance` is in W/m², or empty. `log` takes a line for each iteration. Collective.
    void solve(std::span<const float> solarIrradiance, std::ostream& log);

    bool rethrowsReadErrors() const override { return false; }
    bool storesStepFields() const override { return false; }
    void readAllFields(const ProjectStore& store, int step, const NameSet* names = nullptr) override;

private:
    void solveGap(std::ostream& log);
    std::vector<float> solveRadiosity(std::vector<float> power, std::ostream& log);
    void calculateComfortIndices();
    void calculateAirDiffusion(std::span<const float> speeds);

    ModelContext& model_;
    const ThermalComfortSettings& settings_;
};

} // namespace Ventrix
