#pragma once

#include "CFDGenerator/HeatPaths.h"

namespace CFDGenerator {

/// What enters and leaves a model as a whole. It has a solution only when the air balances, and a steady one only
/// when its heat has a way out: out of the model, and out of each space that hollow bodies close in within it. Each
/// place is a box in m, which may be flat.
class Balances {
public:
    using Entity = EntityModel::Entity;

    /// W
    void addHeat(const Entity& source, double power, const Box& where);
    /// W, given off by a solid body, which passes it to the air through its surface.
    void addBodyHeat(const Entity& body, double power, const Box& where);
    /// A fan, a unit, a moving wall or the like, which moves the air whatever its heat.
    void addAirMover() { movesAir_ = true; }
    /// Something of a given temperature, which takes up whatever heat reaches it.
    void addHeatSink(const Box& where);
    /// W: the most that the unit takes up, however hot its air is.
    void addCooling(const Entity& unit, double capacity, const Box& where);
    /// m³/s into the model. A schedule, of flow over time, takes the place of the steady value.
    void addFixedFlow(const Entity& vent, double flow, const EntityModel::Curve& schedule = {});
    /// A flow through an outer wall that follows the pressure.
    void addVaryingFlow(const Entity& fan) { varyingFlow_ = &fan; }
    /// It makes up any difference of the fixed flows, and lets heat out.
    void addOpening(const Box& where);
    /// An open side when the flow is not solved: no air passes it, and the solve holds it at no temperature, so it
    /// lets no heat out.
    void addShutOpening(const Entity& side)
    {
        if (!shutOpening_)
            shutOpening_ = &side;
    }

    /// The bodies and the ways of air that heat passes within the model, and what may take up heat there although
    /// the balance of the whole does not count on it.
    HeatPaths paths;

    void checkHeat(Findings& findings, const Box& domain) const;
    /// A warning of each body whose heat still air cannot carry: nothing moves the air, nothing radiates, nothing
    /// of a given temperature takes the heat, and its surface would lie hotter above the air than the ambient
    /// temperature lies above absolute zero, where the weight of buoyant air no longer follows its temperature.
    void checkStillAir(Findings& findings, bool radiates, double ambientTemperature) const;
    void checkAir(Findings& findings) const;

private:
    struct Body {
        const Entity* entity;
        double power; ///< W
        double area;  ///< m², of its box
    };
    struct FixedFlow {
        const Entity* vent;
        EntityModel::Curve flow;
    };

    const Entity* greatestSource_ = nullptr;
    double greatestPower_ = 0;
    double totalPower_ = 0;
    const Entity* firstUnit_ = nullptr;
    double capacity_ = 0;
    std::vector<FixedFlow> flows_;
    const Entity* varyingFlow_ = nullptr;
    const Entity* shutOpening_ = nullptr;
    bool hasHeatSink_ = false;
    bool hasOpening_ = false;
    bool hasFixedTemperature_ = false;
    bool movesAir_ = false;
    std::vector<Body> bodies_;
};

} // namespace CFDGenerator
