#include "EquipmentEditor/EquipmentChecks.h"

#include "EntityModel/DataFactory.h"

#include "CFDGenerator/Calculators.h"
#include "CFDGenerator/Checkers.h"
#include "CFDGenerator/ProjectCollisionRules.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace {

const CFDGenerator::CollisionRules& rules()
{
    static const CFDGenerator::CollisionRules table = CFDGenerator::equipmentCollisionRules();
    return table;
}

/// Those of the solver's checkers that carry one of the labels.
std::vector<std::unique_ptr<EntityModel::Checker>> solverChecks(const RoomConstructor::RoomGeometryBuilder& builder,
                                                                const std::vector<std::string>& labels)
{
    std::vector<std::unique_ptr<EntityModel::Checker>> chosen;
    for (auto& checker : CFDGenerator::makeCheckers(builder, rules()))
        if (std::find(labels.begin(), labels.end(), checker->getLabel()) != labels.end())
            chosen.push_back(std::move(checker));
    if (chosen.size() != labels.size())
        throw std::logic_error("The solver's checks have changed.");
    return chosen;
}

void run(std::vector<std::unique_ptr<EntityModel::Checker>>& checks, EntityModel::Entity* root,
         const EntityModel::Entities& entities, std::vector<EntityModel::EntityError>& errors)
{
    for (const auto& check : checks) {
        check->setRootEntity(root);
        check->checkEntities(entities, errors);
    }
}

} // namespace

namespace ServerConstructor {

// A part turned where it cannot be is reported for its turn and not for the overlaps that the turn causes, so the
// modelling checks come before the collisions, which they share their findings with.
ServerEntityChecker::ServerEntityChecker(const RoomConstructor::RoomGeometryBuilder& builder)
    : checks_(solverChecks(builder, {"Modelling", "Collisions"}))
{
}

ServerEntityChecker::~ServerEntityChecker() = default;

void ServerEntityChecker::checkEntities(const EntityModel::Entities& entities,
                                        std::vector<EntityModel::EntityError>& errors)
{
    run(checks_, rootEntity(), entities, errors);
}

JouleHeatingEntityChecker::JouleHeatingEntityChecker(const RoomConstructor::RoomGeometryBuilder& builder)
    : checks_(solverChecks(builder, {"Power"}))
{
}

JouleHeatingEntityChecker::~JouleHeatingEntityChecker() = default;

void JouleHeatingEntityChecker::checkEntities(const EntityModel::Entities& entities,
                                              std::vector<EntityModel::EntityError>& errors)
{
    run(checks_, rootEntity(), entities, errors);
}

} // namespace ServerConstructor

namespace RoomConstructor {

bool CableCreator::isAvailable(const EntityModel::DataFactory& factory, std::string& why) const
{
    if (factory.isEntity(EntityModel::TypeRef("Cable")))
        return true;
    why = "Cables need the entity type \"Cable\", which no definition here holds.";
    return false;
}

bool CableCreator::canStart(const EntityModel::Entities&, std::string& why) const
{
    why = "Cables need the entity type \"Cable\", which no definition here holds.";
    return false;
}

} // namespace RoomConstructor

namespace PowerSystem {

PowerCalculator::PowerCalculator(EntityModel::Entity*, bool, std::string name)
    : totals_(CFDGenerator::makeCalculators()), name_(std::move(name))
{
}

PowerCalculator::~PowerCalculator() = default;

void PowerCalculator::calculateDerivedData(Geometry::Part& root)
{
    for (const auto& total : totals_)
        total->calculateDerivedData(root);
}

} // namespace PowerSystem

namespace FlowNetworkTool {

bool FlowNetworkAttachmentFilter::allows(const EntityModel::Entity& attached, const EntityModel::Entity& target) const
{
    if (attached.getType().getName() != "Vent" || target.getType().getName() != "Network Node")
        return true;
    const EntityModel::Entity* network = target.getOwnerEntity();
    return network && network->getType().getName() == "Flow Network" &&
           network->choice(EntityModel::TypeRef("Fluid")) == EntityModel::TypeRef("Air");
}

} // namespace FlowNetworkTool

namespace ServerConstructor {

bool SolvedSpaceAttachmentFilter::allows(const EntityModel::Entity& attached, const EntityModel::Entity& target) const
{
    using EntityModel::TypeRef;
    if (!attached.findMember(TypeRef("Placement")) && !attached.findMember(TypeRef("Geometry")))
        return true;
    const EntityModel::Entity& model = target.getRootOwner();
    for (const char* type : {"Room", "Test Chamber", "Chassis"})
        if (const EntityModel::Entities spaces = model.getOwnedChildEntitiesOfType(TypeRef(type), false);
            !spaces.empty())
            return &target == spaces.front() || target.isWithin(*spaces.front());
    return true;
}

} // namespace ServerConstructor

namespace ServerConstructor {

bool FittingAttachmentFilter::allows(const EntityModel::Entity& attached, const EntityModel::Entity& target) const
{
    constexpr double tolerance = 1e-9; // m, as the places of parts are compared
    for (const char* size : {"Width", "Height", "Depth"}) {
        const EntityModel::Attribute* own = attached.findAttribute(EntityModel::TypeRef(size));
        const EntityModel::Attribute* room = target.findAttribute(EntityModel::TypeRef(size));
        if (own && room && own->isDefined() && room->isDefined() && own->doubleVal() > room->doubleVal() + tolerance)
            return false;
    }
    return true;
}

} // namespace ServerConstructor
