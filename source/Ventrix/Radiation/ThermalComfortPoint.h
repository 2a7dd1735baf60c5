#pragma once

namespace Ventrix {

/// How one person feels at one place, by ISO 7730. Temperatures are in K, and heat is in W per m² of skin.
struct ThermalComfortPoint {
    // The place
    double airTemperature = 293;
    double meanRadiantTemperature = 293;
    double airSpeed = 0;                  ///< m/s
    double turbulenceIntensity = 0;       ///< a ratio
    double airWaterVapourPressure = 1400; ///< Pa

    // The person
    double metabolicRate = 58.15;
    double externalWork = 0;
    double clothingThermalResistance = 1; ///< clo

    // Results
    double clothingAreaFactor = 1.15;
    double clothingSurfaceTemperature = 0;
    double convectiveCoefficient = 0; ///< W/(m² K)
    double radiationLoss = 0;
    double convectionLoss = 0;
    double respirationLoss = 0;
    double skinLoss = 0;    ///< by diffusion and sweat
    double pmv = 0;         ///< predicted mean vote, from -3 (cold) to 3 (hot)
    double ppd = 0;         ///< % dissatisfied
    double draughtRisk = 0; ///< %

    void evaluate();

private:
    /// Also sets the losses of the clothing at that temperature.
    void findClothingTemperature();
    double draughtRating() const;
};

} // namespace Ventrix
