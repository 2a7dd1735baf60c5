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
    void checkAir(Findings& findings) const;

private:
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
};

} // namespace CFDGenerator
