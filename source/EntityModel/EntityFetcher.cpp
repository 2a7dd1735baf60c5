#include "EntityModel/EntityFetcher.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"

namespace EntityModel {

namespace ApplicationType {

ProjectFlags getProjectType(const Entity* entity)
{
    const TypeRef type = entity ? entity->getRootOwner().getType() : TypeRef();
    if (type == Room_Project_t)
        return ProjectFlags::Room;
    if (type == Cabinet_Project_t)
        return ProjectFlags::Cabinet;
    return type == Quorvane_Solver_Project_t ? ProjectFlags::Equipment : ProjectFlags::None;
}

std::string getApplicationTypeString(ProjectFlags type)
{
    switch (type) {
    case ProjectFlags::Room: return "Room";
    case ProjectFlags::Cabinet: return "Cabinet";
    case ProjectFlags::Equipment: return "QuorvaneSolver";
    case ProjectFlags::ReducedRoom: return "ReducedRoom";
    default: return {};
    }
}

std::string getFileExtension(ProjectFlags type)
{
    switch (type) {
    case ProjectFlags::Room:
    case ProjectFlags::ReducedRoom: return ".room";
    case ProjectFlags::Cabinet: return ".cabinet";
    case ProjectFlags::Equipment: return ".equipment";
    default: return ".xml";
    }
}

} // namespace ApplicationType

namespace EntityFetcher {

namespace {

Entity* linkedFromRoot(const Entity* entity, TypeRef link)
{
    if (!entity)
        entity = EntityEditor::getRootEntity();
    return entity ? getLinkedEntity(&entity->getRootOwner(), link) : nullptr;
}

} // namespace

Entity* getSolutionControl(const Entity* entity)
{
    return linkedFromRoot(entity, SolutionControlLink_t);
}

Entity* getRoom(const Entity* entity)
{
    return linkedFromRoot(entity, RoomLink_t);
}

Entity* getRaisedFloor(const Entity* entity)
{
    return getLinkedEntity(getRoom(entity), RaisedFloorLink_t);
}

Entity* getBoundingEntity(const Entity* entity)
{
    for (const TypeRef link : {RoomLink_t, TestChamberLink_t, CabinetLink_t, ChassisLink_t})
        if (Entity* found = linkedFromRoot(entity, link))
            return found;
    return nullptr;
}

bool isTransient(const Entity* entity)
{
    return getBoolValue(getSolutionControl(entity), Transient_t / Time_Varying_t);
}

Entity* getCabinetSlot(int number, Entity& cabinet)
{
    if (!cabinet.is(Cabinet_t) || number < 1 || number > cabinet.integer(Number_of_Slots_t))
        return nullptr;
    int position = 0;
    for (Entity* slot : cabinet.link(Slots_t).getEntities()) {
        if (slot->integer(Slot_Number_t) == number)
            return slot;
        position += slot->integer(Slot_Number_t) < number;
    }
    EntityPtr slot = modelDataFactory().createNewEntity(Slot_t);
    slot->setSIValue(Slot_Number_t, number);
    const UndoStackOpener step(cabinet, "Add Slot");
    return &cabinet.link(Slots_t).insert(std::move(slot), position);
}

} // namespace EntityFetcher

} // namespace EntityModel
