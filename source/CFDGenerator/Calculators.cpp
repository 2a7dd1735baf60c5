#include "CFDGenerator/Calculators.h"

#include "CFDGenerator/Placement.h"
#include "CFDGenerator/Power.h"
#include "CFDGenerator/Translator.h"

#include <unordered_map>

namespace CFDGenerator {

namespace {

/// Gives each entity that has a Total Power its own and that of all within it. The space that is solved also counts
/// what lies in it from beside it in the model, as the solve takes that where it lies.
class PowerCalculator final : public EntityModel::Calculator {
public:
    void calculateDerivedData(Part& root) override
    {
        const std::vector<const Part*> parts = modelledParts(root);
        const Part* space = solvedSpace(root);
        std::unordered_map<const Part*, double> totals;
        if (space)
            totals[space] = powerBeside(parts, *space);
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            const Entity& entity = (*part)->getEntity();
            const double total = totals[*part] + powerOf(entity);
            totals[(*part)->getParent()] += total;
            if (auto* attribute = entity.findAttribute(Total_Power_t))
                attribute->setSIValue(total);
        }
    }

private:
    /// Of the objects that lie in the space but are not within it in the model.
    static double powerBeside(const std::vector<const Part*>& parts, const Part& space)
    {
        double beside = 0;
        for (const Part* part : partsBeside(parts, space))
            beside += powerOf(part->getEntity());
        return beside;
    }

    static double powerOf(const Entity& entity)
    {
        try {
            return ownPower(entity).value_or(Schedule()).value;
        } catch (const std::runtime_error&) {
            return 0; // the checkers, which run next, report the faulty schedule
        }
    }
};

} // namespace

// Of what a model holds, only the totals of power are derived. The rest is given: a board's layers, vias and
// components; a cooling unit's flow, supply temperature and capacity; the reference temperatures of the objects that
// have one; a flow network's density, viscosity and specific heat, which stand in place of those of its fluid when
// the networks are generated; and the power that a simplified cabinet draws. So those have no calculator here.
std::vector<std::unique_ptr<EntityModel::Calculator>> makeCalculators()
{
    std::vector<std::unique_ptr<EntityModel::Calculator>> calculators;
    calculators.push_back(std::make_unique<PowerCalculator>());
    return calculators;
}

} // namespace CFDGenerator
