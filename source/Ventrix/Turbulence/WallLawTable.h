#pragma once

#include <vector>

namespace Ventrix {

/// A law of the wall, tabulated so that y+ and the turbulent viscosity follow from Re = u+ y+ = rho U y / mu without
/// solving the law. Unless interpolated, values are those of the first point whose Re is not below the argument.
class WallLawTable {
public:
    /// The values are stored in files; any other than 0 is Spalding's law.
    enum class Law { TwoLayer = 0, Spalding = 1 };

    Law law = Law::TwoLayer;
    double yPlusRange = 1000; ///< of the two-layer law
    double uPlusRange = 21.2; ///< of Spalding's law
    double kappa = 0.431;
    double logLawConstant = 9; ///< E

    /// Must precede the look-ups, and follow any change of the settings above.
    void build();

    /// The point that serves `reynolds`; the last one beyond the table.
    int find(double reynolds) const;
    /// The same, at once when `guess` is right.
    int find(double reynolds, int guess) const
    {
        const bool fits =
            (guess == lastPoint || reynolds <= reynolds_[guess]) && (guess == 0 || reynolds > reynolds_[guess - 1]);
        return fits ? guess : find(reynolds);
    }

    double yPlusAt(int point) const { return yPlus_[point]; }
    /// mu_t / mu = dy+/du+ - 1, on the interval that ends at the point.
    double viscosityRatioAt(int point) const { return viscosityRatios_[point]; }
    double yPlus(double reynolds) const { return yPlusAt(find(reynolds)); }
    /// Continuous, and exact in the viscous sublayer. A wall's shear must not jump, or the iteration never settles.
    double interpolatedYPlus(double reynolds) const;
    double viscosityRatio(double reynolds) const { return viscosityRatioAt(find(reynolds)); }

private:
    static constexpr int lastPoint = 1000;

    std::vector<double> yPlus_, reynolds_, viscosityRatios_;
};

} // namespace Ventrix
