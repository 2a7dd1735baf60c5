#pragma once

#include "EntityModel/TypeRef.h"
#include "SchedulerModel/SchedulerMessages.h"

#include <string>
#include <vector>

/// The scheduler's entity types and the attributes that its pages read and write.
namespace Scheduler::Types {

inline const EntityModel::TypeRef& schedulerType()
{
    static const EntityModel::TypeRef type("Scheduler");
    return type;
}
inline const EntityModel::TypeRef& taskType()
{
    static const EntityModel::TypeRef type("Task");
    return type;
}
inline const EntityModel::TypeRef& templateType()
{
    static const EntityModel::TypeRef type("Inventory Template");
    return type;
}
inline const EntityModel::TypeRef& queueType()
{
    static const EntityModel::TypeRef type("HPC Queue");
    return type;
}
inline const EntityModel::TypeRef& modelsGroup()
{
    static const EntityModel::TypeRef type("Select Models");
    return type;
}
inline const EntityModel::TypeRef& loginGroup()
{
    static const EntityModel::TypeRef type("Model Store Login");
    return type;
}

inline const EntityModel::TypeRef& solveOnAttribute()
{
    static const EntityModel::TypeRef type("Solve On");
    return type;
}

inline constexpr const char* tasksList = "Tasks";
inline constexpr const char* templatesList = "Inventory Templates";
inline constexpr const char* solveOnList = "Solve On List";
inline constexpr const char* taskTypeAttribute = "Task Type";
inline constexpr const char* modelList = "ModelList";
inline constexpr const char* tableList = "TableList";
inline constexpr const char* tableIdList = "TableIDList";
inline constexpr const char* singleModelSelection = "Single Model Selection";
inline constexpr const char* modelName = "Model Name";

/// A task kind as its user knows it: the gateway's kind keeps its stored name ("OrvixGateway Synchronise"), which
/// the scheduler server and the tasks that it keeps rely on, and is shown as "Gateway Synchronise".
inline std::string shownTaskKind(const std::string& stored)
{
    return stored == TaskKind::gatewaySynchronise ? "Gateway Synchronise" : stored;
}

/// The groups of a task's settings that concern another kind of task than this one's.
inline std::vector<std::string> groupsOfOtherKinds(const std::string& kind)
{
    if (kind == TaskKind::solveModel)
        return {"Gateway Synchronise Options"};
    if (kind == TaskKind::gatewaySynchronise)
        return {"Solve On List", "Solve Model Options", "Selected Platform"};
    return {};
}

} // namespace Scheduler::Types
