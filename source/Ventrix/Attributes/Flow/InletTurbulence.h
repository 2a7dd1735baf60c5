#pragma once

namespace Ventrix {

/// The turbulence of the air that enters the domain.
struct InletTurbulence {
    /// The values are stored in files.
    enum class Specification { Default = 0, IntensityAndViscosity = 1, IntensityAndLengthScale = 2 };

    bool on = false;
    Specification specification = Specification::Default;
    float intensity = 0.01f;             ///< a fraction of the inlet speed
    float turbulentViscosity = 0.01f;    ///< Pa s
    float lengthScaleCoefficient = 0.1f; ///< a fraction of the square root of the inlet area

    bool isOn() const { return on; }
};

} // namespace Ventrix
