#include "EquipmentEditor/EquipmentChecks.h"

#include "CFDGenerator/Calculators.h"
#include "CFDGenerator/Checkers.h"
#include "CFDGenerator/ProjectCollisionRules.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "ModelEditor/UniqueIdCalculator.h"

using namespace EntityModel;

namespace {

void calculate(Entity& root, Geometry::Part& model)
{
    for (const auto& calculator : CFDGenerator::makeCalculators())
        calculator->calculateDerivedData(model);
    DavoroDED::UniqueIdCalculator ids(DavoroDED::UniqueIdCalculator::IDMode::WithinBoundary,
                                      {"Reference Designator", "Unique ID", "Location ID"});
    for (const char* boundary : {"Test Chamber", "Chassis", "PCB", "Substrate", "Quorvane Solver Project"})
        ids.addLevelBoundary(boundary);
    ids.calculate(root);
}

} // namespace

void calculateEquipment(Entity& root)
{
    RoomConstructor::RoomGeometryBuilder builder;
    calculate(root, builder.buildPart(root));
}

std::vector<EntityError> checkEquipment(Entity& root)
{
    static const CFDGenerator::CollisionRules rules = CFDGenerator::equipmentCollisionRules();
    RoomConstructor::RoomGeometryBuilder builder;
    Geometry::Part& model = builder.buildPart(root);
    // The derived values first, such as the totals of power, which the checks may read.
    calculate(root, model);
    std::vector<EntityError> groups;
    const auto collect = [&](const std::string& label, const auto& find) {
        std::vector<EntityError> findings;
        find(findings);
        for (EntityError& finding : findings)
            EntityErrorFactory::lookupMessageAndPopulateError(finding);
        if (!findings.empty())
            groups.emplace_back(&root, label).addErrors(findings);
    };
    for (const auto& checker : CFDGenerator::makeCheckers(builder, rules)) {
        if (checker->isFlowNetworkChecker())
            continue;
        checker->setRootEntity(&root);
        collect(checker->getLabel(), [&](auto& findings) { checker->checkEntities({&root}, findings); });
    }
    collect("Geometry", [&](auto& findings) { builder.getErrors(findings); });
    return groups;
}
