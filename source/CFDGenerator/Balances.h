#pragma once

#include "CFDGenerator/Findings.h"

namespace CFDGenerator {

/// What enters and leaves a model as a whole. It has a solution only when the air balances, and a steady one only
/// when its heat has a way out.
class Balances {
public:
    using Entity = EntityModel::Entity;

    /// W
    void addHeat(const Entity& source, double power);
    /// Something of a given temperature, which takes up whatever heat reaches it.
    void addHeatSink() { hasHeatSink_ = true; }
    /// W: the most that the unit takes up, however hot its air is.
    void addCooling(const Entity& unit, double capacity);
    /// m³/s into the model. A schedule, of flow over time, takes the place of the steady value.
    void addFixedFlow(const Entity& vent, double flow, const EntityModel::Curve& schedule = {});
    /// A flow through an outer wall that follows the pressure.
    void addVaryingFlow(const Entity& fan) { varyingFlow_ = &fan; }
    /// It makes up any difference of the fixed flows, and lets heat out.
    void addOpening() { hasOpening_ = hasHeatSink_ = true; }

    void checkHeat(Findings& findings) const;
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
    bool hasHeatSink_ = false;
    bool hasOpening_ = false;
};

} // namespace CFDGenerator
