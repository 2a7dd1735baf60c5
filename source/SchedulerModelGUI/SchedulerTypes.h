#pragma once

#include "EntityModel/TypeRef.h"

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

} // namespace Scheduler::Types
