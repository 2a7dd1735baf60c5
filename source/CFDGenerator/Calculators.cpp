#include "CFDGenerator/Calculators.h"

#include "CFDGenerator/Power.h"
#include "CFDGenerator/Translator.h"

#include <unordered_map>

namespace CFDGenerator {

namespace {

/// Gives each entity that has a Total Power its own and that of all within it.
class PowerCalculator final : public EntityModel::Calculator {
public:
    void calculateDerivedData(Part& root) override
    {
        const std::vector<const Part*> parts = modelledParts(root);
        std::unordered_map<const Part*, double> totals;
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            const Entity& entity = (*part)->getEntity();
            const double total = totals[*part] + powerOf(entity);
            totals[(*part)->getParent()] += total;
            if (auto* attribute = entity.findAttribute(Total_Power_t))
                attribute->setSIValue(total);
        }
    }

private:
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

std::vector<std::unique_ptr<EntityModel::Calculator>> makeCalculators()
{
    std::vector<std::unique_ptr<EntityModel::Calculator>> calculators;
    calculators.push_back(std::make_unique<PowerCalculator>());
    return calculators;
}

} // namespace CFDGenerator
