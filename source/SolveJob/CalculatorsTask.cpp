#include "SolveJob/CalculatorsTask.h"

#include "CFDGenerator/Calculators.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"

namespace CFDSolveJob {
namespace {

std::unique_ptr<RoomConstructor::RoomGeometryBuilder> sharedBuilder;

/// A restricted run, that of the flow networks alone, takes only the calculators marked for it.
struct CalculatorEntry {
    bool restricted = false;
    std::unique_ptr<EntityModel::Calculator> calculator;
};
std::vector<CalculatorEntry> calculators;

} // namespace

RoomConstructor::RoomGeometryBuilder& roomGeometryBuilder()
{
    if (!sharedBuilder)
        sharedBuilder = std::make_unique<RoomConstructor::RoomGeometryBuilder>();
    return *sharedBuilder;
}

void createCalculators(std::unique_ptr<RoomConstructor::RoomGeometryBuilder> builder)
{
    sharedBuilder = std::move(builder);
    clearCalculators();
    // Every calculator derives values of the CFD model, which a flow network's solve does not need: none is marked.
    for (std::unique_ptr<EntityModel::Calculator>& calculator : CFDGenerator::makeCalculators())
        calculators.push_back({false, std::move(calculator)});
}

void clearCalculators()
{
    for (CalculatorEntry& entry : calculators)
        entry.calculator.reset();
    calculators.clear();
}

CalculatorsTask::~CalculatorsTask()
{
    if (sharedBuilder)
        sharedBuilder->deleteParts();
}

Geometry::Part& CalculatorsTask::modelPart()
{
    if (cachedPart_)
        return *cachedPart_;
    cachedPart_ = roomGeometryBuilder().lookupPart(root_);
    return cachedPart_ ? *cachedPart_ : buildModelPart(true);
}

Geometry::Part& CalculatorsTask::buildModelPart(bool force)
{
    if (!force && cachedPart_)
        return *cachedPart_;
    sendMessage("Building Parts");
    if (force)
        roomGeometryBuilder().deleteParts();
    cachedPart_ = &roomGeometryBuilder().buildPart(root_);
    return *cachedPart_;
}

void CalculatorsTask::validateModelPart()
{
    if (cachedPart_ && (!sharedBuilder || sharedBuilder->lookupPart(root_) != cachedPart_))
        cachedPart_ = nullptr;
}

// The builder always gives a part: an entity whose shape it cannot make has a part without geometry, and a finding
// among the builder's errors. So no model is left without one, and the calculators always run.
//
// The entity model keeps no caches of attribute values to clear, and no power network is derived from the links of
// the power chain: what reads them (the room's change requests) follows them itself. So a run has no power step.
void CalculatorsTask::runCalculators(bool restricted)
{
    sendMessage("Running Calculators");
    Geometry::Part& part = modelPart();
    for (const CalculatorEntry& entry : calculators)
        if (!restricted || entry.restricted)
            entry.calculator->calculateDerivedData(part);
}

void CalculatorsTask::buildParts()
{
    validateModelPart();
    modelPart();
    runCalculators(false);
}

} // namespace CFDSolveJob
