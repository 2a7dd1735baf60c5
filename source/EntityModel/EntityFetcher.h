#pragma once

#include "EntityModel/Entity.h"

namespace EntityModel {

/// The kind of a model, and of the application that edits it. The values are stored in files.
enum class ProjectFlags : std::int32_t { None = 0, Room = 1, Cabinet = 2, Equipment = 8, ReducedRoom = 32 };

namespace ApplicationType {
/// Of the entity's model; `None` for null and for a root that is no project.
ProjectFlags getProjectType(const Entity* entity);
/// "Room", "Cabinet", "QuorvaneSolver": also the name of its folder of templates.
std::string getApplicationTypeString(ProjectFlags type);
/// Of its zipped model files, with the dot.
std::string getFileExtension(ProjectFlags type);
} // namespace ApplicationType

/// The well-known entities of the model that `entity` is in, or null. A null `entity` stands for the editor's root.
namespace EntityFetcher {
Entity* getSolutionControl(const Entity* entity = nullptr);
Entity* getRoom(const Entity* entity = nullptr);
Entity* getRaisedFloor(const Entity* entity = nullptr);
/// What encloses the model: its room or test chamber, or else its cabinet or chassis.
Entity* getBoundingEntity(const Entity* entity = nullptr);
bool isTransient(const Entity* entity = nullptr);
/// Counted from 1 at the bottom. A slot is made when it is first asked for; null beyond the rails.
Entity* getCabinetSlot(int number, Entity& cabinet);
} // namespace EntityFetcher

} // namespace EntityModel
