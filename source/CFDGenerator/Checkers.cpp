#include "CFDGenerator/Checkers.h"

#include "CFDGenerator/CasePlan.h"
#include "CFDGenerator/Collisions.h"
#include "CFDGenerator/FlowNetworks/NetworkBuilder.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"

#include <fmt/format.h>

namespace CFDGenerator {

namespace {

using RoomConstructor::RoomGeometryBuilder;

/// Runs a check on the parts of whole models.
class ModelChecker : public EntityModel::Checker {
public:
    using Check = std::function<Findings(const Part& model)>;

    ModelChecker(std::string label, const RoomGeometryBuilder& builder, Check check)
        : label_(std::move(label)), builder_(builder), check_(std::move(check))
    {
    }

    std::string getLabel() const override { return label_; }

    void checkEntities(const EntityModel::Entities& entities, std::vector<EntityModel::EntityError>& errors) override
    {
        for (const Entity* entity : entities) {
            if (shouldTerminate())
                return;
            const Part* model = builder_.lookupPart(entity->getRootOwner());
            if (!model)
                throw std::logic_error("The parts of a model are built before it is checked.");
            const Findings findings = check_(*model);
            for (const EntityModel::EntityError& finding : findings.all())
                if (finding.getEntity()->isWithin(*entity))
                    errors.push_back(finding);
        }
    }

private:
    std::string label_;
    const RoomGeometryBuilder& builder_;
    Check check_;
};

class FlowNetworkEntityChecker final : public ModelChecker {
public:
    explicit FlowNetworkEntityChecker(const RoomGeometryBuilder& builder)
        : ModelChecker("Flow Networks", builder, check)
    {
    }

    bool isFlowNetworkChecker() const override { return true; }

private:
    static Findings check(const Part& model)
    {
        Findings findings;
        for (const Entity* network : model.getEntity().getOwnedChildEntitiesOfType(Flow_Network_t))
            buildNetwork(*network, findings);
        return findings;
    }
};

Findings checkPowerLimits(const Part& model)
{
    Findings findings;
    for (const Part* part : model.findChildrenOfType(Cabinet_t)) {
        const Entity& cabinet = part->getEntity();
        const auto power = cabinet.optionalNumber(Total_Power_t), limit = cabinet.optionalNumber(Cabinet_Power_Limit_t);
        if (power && limit && *power > *limit)
            findings.warn(cabinet, "Power Limit",
                          fmt::format("it draws {:g} W, above its limit of {:g} W.", *power, *limit));
    }
    return findings;
}

} // namespace

std::vector<std::unique_ptr<EntityModel::Checker>> makeCheckers(const RoomGeometryBuilder& builder,
                                                                const CollisionRules& rules)
{
    std::vector<std::unique_ptr<EntityModel::Checker>> checkers;
    const auto add = [&](const char* label, ModelChecker::Check check) {
        checkers.push_back(std::make_unique<ModelChecker>(label, builder, std::move(check)));
    };
    // A part that is turned where it cannot be is reported for its turn first, and not for the overlaps that the turn
    // causes, so the collisions are sought after the plan.
    auto turned = std::make_shared<std::set<const Entity*>>();
    add("Modelling", [turned](const Part& model) {
        CasePlan plan(model);
        turned->clear();
        for (const EntityModel::EntityError& finding : plan.findings.all())
            if (finding.getLabel() == Findings::turnedLabel)
                turned->insert(finding.getEntity());
        return std::move(plan.findings);
    });
    add("Collisions", [&rules, turned](const Part& model) {
        Findings findings;
        findCollisions(model, rules, findings, *turned);
        return findings;
    });
    add("Power", checkPowerLimits);
    checkers.push_back(std::make_unique<FlowNetworkEntityChecker>(builder));
    return checkers;
}

CollisionRules roomCollisionRules()
{
    CollisionRules rules;
    rules.addIgnoredTypes({"Heat Source", "Contaminant Source", "Aisle"});
    rules.allowCollision("Partition Wall", {"Partition Wall", "Column", "Vent", "Fan"});
    for (const char* equipment : {"Cabinet", "IT Equipment", "Air Cooling Unit"})
        rules.criticalCollision(equipment, {"Cabinet", "IT Equipment", "Air Cooling Unit"});
    for (const char* opening : {"Floor Grille", "Vent", "Fan"})
        rules.criticalCollision(opening, {"Floor Grille", "Vent", "Fan"});
    return rules;
}

} // namespace CFDGenerator
