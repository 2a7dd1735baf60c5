#pragma once

#include "FNSolver/Curve.h"
#include "FNSolver/Functors.h"

#include <optional>

namespace FNSolver {

/// The hydraulic law of an edge: p(first) - p(second) = R flow - pressureRise - fixturePressureRise.
struct GenericEdgeAttribute {
    HydraulicFunctors::Storage functor;
    Curve resistanceCurve; ///< against the mass flow; it serves when there is no functor
    CurveHysteresis hysteresis;
    ResistanceModulators::Storage modulator;
    double relaxation = 0; ///< the weight of the remembered resistance
    std::optional<double> rememberedResistance;
    double pressureRise = 0;
    double fixturePressureRise = 0;

    GenericEdgeAttribute() = default;
    template <std::derived_from<HydraulicFunctor> Law>
    GenericEdgeAttribute(Law law) : functor(HydraulicFunctors::make(std::move(law)))
    {
    }

    /// Replaces the functor, and drops the curve.
    template <std::derived_from<HydraulicFunctor> Law>
    void setLaw(Law law)
    {
        resistanceCurve.clear();
        FunctorFactory::assign(functor, std::move(law));
    }

    /// The modulated and relaxed resistance, which is then remembered. Nothing for an edge without a law.
    std::optional<double> hydraulicResistance(const FluidProperties& fluid, double flow);
    /// The slope of the pressure drop against the flow.
    double tangentResistance(const FluidProperties& fluid, double flow) const;
};

/// Whether a resistance stands for a closed edge.
bool isClosed(double resistance);

} // namespace FNSolver
