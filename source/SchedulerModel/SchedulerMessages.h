#pragma once

#include <string_view>

/// The names that the scheduler server and its clients share.
///
///     to the server                 payload (format 1 but the first two)
///     "GetTaskList"                 none; answered "TaskList"
///     "GetHPCQueueInfo"             none; answered "HPCQueueList"
///     "AddNewTaskEntity"            entity XML of one new task
///     "AddNewHPCSolveTask"          entity XML of one new "Solve Model" task
///     "ModifiedEntities"            entity XML of the changed tasks, templates or the scheduler
///     "MovedEntity"                 two fields: the ID of the moved entity, then that of its new owner
///     "DeleteTasks"                 one field: IDs joined by ",", of tasks or of one inventory template
///     "DuplicateTasks", "RunTasks"  one field: IDs of tasks joined by ","
///     "AddNewInventoryTemplate"     entity XML of one new inventory template
///
///     from the server
///     "TaskList"                    entity XML of the Scheduler entity, with its tasks and templates
///     "HPCQueueList"                entity XML of the queues on which tasks may be solved
namespace Scheduler {

inline constexpr std::string_view serviceName = "SchedulerServer";
inline constexpr int defaultPort = 23771;

namespace Message {
inline constexpr const char* getTaskList = "GetTaskList";
inline constexpr const char* getHPCQueueInfo = "GetHPCQueueInfo";
inline constexpr const char* taskList = "TaskList";
inline constexpr const char* hpcQueueList = "HPCQueueList";
inline constexpr const char* addNewTaskEntity = "AddNewTaskEntity";
inline constexpr const char* addNewHPCSolveTask = "AddNewHPCSolveTask";
inline constexpr const char* modifiedEntities = "ModifiedEntities";
inline constexpr const char* movedEntity = "MovedEntity";
inline constexpr const char* deleteTasks = "DeleteTasks";
inline constexpr const char* duplicateTasks = "DuplicateTasks";
inline constexpr const char* runTasks = "RunTasks";
inline constexpr const char* addNewInventoryTemplate = "AddNewInventoryTemplate";
} // namespace Message

/// The task kinds that code names; the others are those of the definitions.
namespace TaskKind {
inline constexpr const char* undefined = "Undefined";
inline constexpr const char* solveModel = "Solve Model";
inline constexpr const char* gatewaySynchronise = "OrvixGateway Synchronise";
} // namespace TaskKind

} // namespace Scheduler
