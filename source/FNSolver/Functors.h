#pragma once

#include "FNSolver/NetworkValue.h"
#include "Foundation/Factories/Factory.h"

#include <iosfwd>

namespace FNSolver {

/// A function that an edge keeps in a holder.
template <class... Arguments>
class FunctorBase {
public:
    virtual double operator()(Arguments... arguments) const = 0;
    bool operator==(const FunctorBase&) const = default;

protected:
    ~FunctorBase() = default;
};

/// The resistance of an edge for a fluid and a mass flow of either sign. It is positive at zero flow too, or a network
/// could not start from rest.
using HydraulicFunctor = FunctorBase<const FluidProperties&, double>;
/// Changes a resistance, as a valve does, without replacing its law.
using ResistanceModulator = FunctorBase<double>;

/// Gives a functor its "Functor Data" record, whose items `Functor::describe` lists.
template <class Functor, class Base>
class StoredFunctor : public Base {
public:
    void write(std::ostream& stream) const;
    void read(std::istream& stream);
    bool operator==(const StoredFunctor&) const = default;
};

template <class... Arguments>
struct ConstantValueFunctor final : StoredFunctor<ConstantValueFunctor<Arguments...>, FunctorBase<Arguments...>> {
    double value;

    explicit ConstantValueFunctor(double constant = 0) : value(constant) {}
    static std::string getID() { return "Constant Value"; }
    double operator()(Arguments...) const override { return value; }
    bool operator==(const ConstantValueFunctor&) const = default;
    static void describe(auto& self, auto& record) { record.quantity("Constant Value", self.value); }
};

using ConstantResistance = ConstantValueFunctor<const FluidProperties&, double>;
using ConstantModulator = ConstantValueFunctor<double>;

struct ScalingFunctor final : StoredFunctor<ScalingFunctor, ResistanceModulator> {
    double factor;

    explicit ScalingFunctor(double scale = 1) : factor(scale) {}
    static std::string getID() { return "Scaling Modulator"; }
    double operator()(double resistance) const override { return resistance * factor; }
    bool operator==(const ScalingFunctor&) const = default;
    static void describe(auto& self, auto& record) { record.value("Factor", self.factor); }
};

/// Friction in a straight pipe or duct.
struct DarcyWeisbachFunctor final : StoredFunctor<DarcyWeisbachFunctor, HydraulicFunctor> {
    HydraulicGeometry geometry;
    double length;    ///< m
    double roughness; ///< m

    explicit DarcyWeisbachFunctor(HydraulicGeometry section = {}, double pipeLength = 1, double wallRoughness = 0)
        : geometry(section), length(pipeLength), roughness(wallRoughness)
    {
    }
    static std::string getID() { return "Darcy Weisbach"; }
    double operator()(const FluidProperties& fluid, double flow) const override;
    bool operator==(const DarcyWeisbachFunctor&) const = default;
    static void describe(auto& self, auto& record)
    {
        record.quantity("Wetted Area", self.geometry.wettedArea);
        record.quantity("Hydraulic Diameter", self.geometry.hydraulicDiameter);
        record.quantity("Pipe Length", self.length);
        record.quantity("Absolute Roughness", self.roughness);
    }
};

/// Δp = K ρv²/2, with the velocity through the reference area.
struct LossCoefficientFunctor final : StoredFunctor<LossCoefficientFunctor, HydraulicFunctor> {
    double lossCoefficient;
    double referenceArea; ///< m²

    explicit LossCoefficientFunctor(double loss = 1, double area = 1) : lossCoefficient(loss), referenceArea(area) {}
    static std::string getID() { return "Loss Coefficient"; }
    double operator()(const FluidProperties& fluid, double flow) const override;
    bool operator==(const LossCoefficientFunctor&) const = default;
    static void describe(auto& self, auto& record)
    {
        record.value("Loss Coefficient", self.lossCoefficient);
        record.quantity("Reference Area", self.referenceArea);
    }
};

/// A linear and a quadratic loss, both with the velocity through the open part of the reference area.
struct InertialViscousFunctor final : StoredFunctor<InertialViscousFunctor, HydraulicFunctor> {
    double lossCoefficient;
    double viscousResistance; ///< when fully open
    double referenceArea;     ///< m²
    double openAreaFraction;

    explicit InertialViscousFunctor(double loss = 1, double viscous = 0, double area = 1, double open = 1)
        : lossCoefficient(loss), viscousResistance(viscous), referenceArea(area), openAreaFraction(open)
    {
    }
    static std::string getID() { return "Inertial Viscous"; }
    double operator()(const FluidProperties& fluid, double flow) const override;
    bool operator==(const InertialViscousFunctor&) const = default;
    static void describe(auto& self, auto& record)
    {
        record.value("Loss Coefficient", self.lossCoefficient);
        record.quantity("Viscous Resistance", self.viscousResistance);
        record.quantity("Reference Area", self.referenceArea);
        record.value("Open Area Fraction", self.openAreaFraction);
    }
};

/// A thin, sharp-edged plate across a pipe.
struct OrificeFunctor final : StoredFunctor<OrificeFunctor, HydraulicFunctor> {
    double pipeArea; ///< m²
    double openAreaFraction;

    explicit OrificeFunctor(double area = 1, double open = 0.5) : pipeArea(area), openAreaFraction(open) {}
    static std::string getID() { return "Orifice"; }
    double operator()(const FluidProperties& fluid, double flow) const override;
    bool operator==(const OrificeFunctor&) const = default;
    static void describe(auto& self, auto& record)
    {
        record.quantity("Pipe XS Area", self.pipeArea);
        record.value("Open Area Fraction", self.openAreaFraction);
    }
};

/// A smooth bend: the friction of its pipe, and the loss of the turn.
struct BendFunctor final : StoredFunctor<BendFunctor, HydraulicFunctor> {
    DarcyWeisbachFunctor pipe;
    double radiusRatio; ///< the radius of the centre line over the diameter
    double angle;       ///< degrees

    explicit BendFunctor(DarcyWeisbachFunctor friction = DarcyWeisbachFunctor(), double ratio = 1.5,
                         double degrees = 90)
        : pipe(friction), radiusRatio(ratio), angle(degrees)
    {
    }
    static std::string getID() { return "Bend"; }
    double operator()(const FluidProperties& fluid, double flow) const override;
    bool operator==(const BendFunctor&) const = default;
    static void describe(auto& self, auto& record)
    {
        record.group("Functor Data", [&] { DarcyWeisbachFunctor::describe(self.pipe, record); });
        record.value("Bend Radius Ratio", self.radiusRatio);
        record.value("Bend Angle", self.angle);
    }
};

struct MitreBendFunctor final : StoredFunctor<MitreBendFunctor, HydraulicFunctor> {
    double angle; ///< degrees
    double area;  ///< m²

    explicit MitreBendFunctor(double degrees = 90, double bendArea = 1) : angle(degrees), area(bendArea) {}
    static std::string getID() { return "Mitre Bend"; }
    double operator()(const FluidProperties& fluid, double flow) const override;
    bool operator==(const MitreBendFunctor&) const = default;
    static void describe(auto& self, auto& record)
    {
        record.value("Bend Angle", self.angle);
        record.quantity("Bend Area", self.area);
    }
};

/// A valve by its Kv: the flow of the reference fluid, in m³/h, at a drop of one bar.
struct FlowCoefficientFunctor final : StoredFunctor<FlowCoefficientFunctor, HydraulicFunctor> {
    double flowCoefficient;
    double referenceDensity; ///< kg/m³

    explicit FlowCoefficientFunctor(double kv = 1, double density = 1000)
        : flowCoefficient(kv), referenceDensity(density)
    {
    }
    static std::string getID() { return "Flow Coefficient"; }
    double operator()(const FluidProperties& fluid, double flow) const override;
    bool operator==(const FlowCoefficientFunctor&) const = default;
    static void describe(auto& self, auto& record)
    {
        record.value("Flow Coefficient", self.flowCoefficient);
        record.quantity("Reference Density", self.referenceDensity);
    }
};

using HydraulicFunctors =
    Factories::Family<HydraulicFunctor, ConstantResistance, DarcyWeisbachFunctor, LossCoefficientFunctor,
                      InertialViscousFunctor, OrificeFunctor, BendFunctor, MitreBendFunctor, FlowCoefficientFunctor>;
using ResistanceModulators = Factories::Family<ResistanceModulator, ConstantModulator, ScalingFunctor>;
using FunctorFactory = HydraulicFunctors::Factory;

/// Darcy's: 64/Re up to 2300, Colebrook's from 4000, and a straight line between them.
double frictionFactor(double reynolds, double relativeRoughness);

/// The kinetic energy that a developed profile carries, over that of a flat one with the same flow.
double kineticEnergyCorrectionFactor(const FluidProperties& fluid, double flow, const HydraulicGeometry& geometry);

} // namespace FNSolver
