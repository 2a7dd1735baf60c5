#include "SolveJob/CheckersTask.h"

#include "CFDGenerator/Checkers.h"
#include "CFDGenerator/ProjectCollisionRules.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"

namespace CFDSolveJob {

using namespace EntityModel;

namespace {

CFDGenerator::CollisionRules collisionRules;
std::vector<std::unique_ptr<Checker>> checkers;

} // namespace

void clearCheckers()
{
    checkers.clear();
}

void CheckersTask::createCheckers()
{
    createCalculators(nullptr);
    checkers = CFDGenerator::makeCheckers(roomGeometryBuilder(), collisionRules);
}

void CheckersTask::initialiseCollisionDetection() const
{
    const Entity& root = rootEntity();
    collisionRules = root.is(Room_Project_t)              ? CFDGenerator::roomCollisionRules()
                     : root.is(Cabinet_Project_t)         ? CFDGenerator::cabinetCollisionRules()
                     : root.is(Quorvane_Solver_Project_t) ? CFDGenerator::equipmentCollisionRules()
                                                          : CFDGenerator::CollisionRules();
}

std::vector<EntityError> CheckersTask::runCheckers(bool flowNetworkOnly)
{
    sendStatus("Running Model Checkers...");
    modelPart();
    if (collisionDetectionEnabled && !flowNetworkOnly)
        initialiseCollisionDetection();

    std::vector<EntityError> groups;
    const auto collect = [&](const std::string& label, const auto& find) {
        std::vector<EntityError> findings;
        find(findings);
        for (EntityError& finding : findings)
            EntityErrorFactory::lookupMessageAndPopulateError(finding);
        if (!findings.empty())
            groups.emplace_back(&rootEntity(), label).addErrors(findings);
    };
    for (const auto& checker : checkers) {
        if (shouldTerminate())
            break;
        // The model check plans every part, its flow networks included, and so finds what the networks' own checker
        // finds: a full run leaves that checker out, so that a fault of a network is told once, not twice.
        if (flowNetworkOnly != checker->isFlowNetworkChecker())
            continue;
        checker->setRootEntity(&rootEntity());
        checker->setTerminator(this);
        collect(checker->getLabel(), [&](auto& findings) { checker->checkEntities({&rootEntity()}, findings); });
    }
    collect("Geometry", [](auto& findings) { roomGeometryBuilder().getErrors(findings); });
    return groups;
}

} // namespace CFDSolveJob
