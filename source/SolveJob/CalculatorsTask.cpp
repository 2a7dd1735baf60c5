#include "SolveJob/CalculatorsTask.h"

#include "CFDGenerator/Calculators.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"

namespace CFDSolveJob {
namespace {

std::vector<std::unique_ptr<EntityModel::Calculator>> calculators;

} // namespace

RoomConstructor::RoomGeometryBuilder& roomGeometryBuilder()
{
    static RoomConstructor::RoomGeometryBuilder builder;
    return builder;
}

void createCalculators()
{
    calculators = CFDGenerator::makeCalculators();
}

void clearCalculators()
{
    calculators.clear();
}

CalculatorsTask::~CalculatorsTask()
{
    roomGeometryBuilder().deleteParts();
}

Geometry::Part& CalculatorsTask::modelPart()
{
    Geometry::Part* part = roomGeometryBuilder().lookupPart(root_);
    return part ? *part : buildModelPart();
}

Geometry::Part& CalculatorsTask::buildModelPart()
{
    sendMessage("Building Parts");
    roomGeometryBuilder().deleteParts();
    return roomGeometryBuilder().buildPart(root_);
}

void CalculatorsTask::runCalculators(bool restricted)
{
    sendMessage("Running Calculators");
    Geometry::Part& part = modelPart();
    if (restricted)
        return;
    for (const auto& calculator : calculators)
        calculator->calculateDerivedData(part);
}

void CalculatorsTask::buildParts()
{
    modelPart();
    runCalculators();
}

} // namespace CFDSolveJob
