#include "Stowhaven/ModelStorePermissions.h"

#include "EntityModel/Types.h"
#include "Foundation/FileSystem/SuiteSettings.h"

namespace ModelServer {

using namespace EntityModel;

namespace {

const std::vector<TypeRef>& deviceHiddenAttributeTypes()
{
    static const std::vector<TypeRef> types{Identification_t, Geometry_t};
    return types;
}

const std::vector<TypeRef>& deviceLockedAttributeTypes()
{
    static const std::vector<TypeRef> types{
        Power_Source_t, Textures_t, Render_Style_t, Colour_t, Mounting_Location_t, Planning_Status_t, Construction_t,
        Cooling_t,      Power_t,    Data_t,         Status_t, Placement_t};
    return types;
}

/// The units linked from a slot, in the order that they are treated, and whether their own links are followed.
const std::vector<std::pair<TypeRef, bool>>& slotUnitLinks()
{
    static const std::vector<std::pair<TypeRef, bool>> links{{PDULink_t, true},
                                                             {UPSLink_t, false},
                                                             {DrawerLink_t, false},
                                                             {FanTrays_t, false},
                                                             {CardEnclosureLink_t, false},
                                                             {TransferSwitchLink_t, false},
                                                             {RackMountedPowerStrips_t, true}};
    return links;
}

} // namespace

std::string ModelStorePermissions::defaultProtectionPassword()
{
    return FileSystem::suiteSetting("DefaultProtectionPassword");
}

ModelStorePermissions::ModelStorePermissions(const CabinetPermission& defaultPermission)
    : defaultPermission_(defaultPermission), protectionPassword_(defaultProtectionPassword())
{
}

void ModelStorePermissions::setCabinetPermission(const ID& cabinet, const CabinetPermission& permission)
{
    cabinetPermissions_[cabinet] = permission;
}

void ModelStorePermissions::applyPermissions(Entity* model) const
{
    if (!model)
        return;
    for (Entity* cabinet : model->getOwnedChildEntitiesOfType(Cabinet_t, true))
        applyCabinetPermissions(cabinet);
}

void ModelStorePermissions::applyCabinetPermissions(Entity* cabinet) const
{
    if (!cabinet)
        return;
    const auto entry = cabinetPermissions_.find(cabinet->getID());
    applyCabinetPermissions(cabinet, entry == cabinetPermissions_.end() ? defaultPermission_ : entry->second);
}

void ModelStorePermissions::applyCabinetPermissions(Entity* cabinet, const CabinetPermission& permission) const
{
    if (permission == ReadWrite || permission == ReadOnly || permission == Hidden)
        treatCabinet(*cabinet, permission);
}

void ModelStorePermissions::protection(Entity& entity, const CabinetPermission& permission) const
{
    // A refusal of the entity model leaves its protection as it was; the flags below change all the same.
    if (permission == ReadWrite)
        entity.unprotect(protectionPassword_);
    else
        entity.protect(protectionPassword_);
}

void ModelStorePermissions::apply(Attribute* attribute, Primitive primitive, bool followLinks, Visited& visited) const
{
    if (!attribute)
        return;
    // The permissions' locked is the entity model's read-only; their hidden is its hidden, and locked too.
    constexpr Flags locked = Flag::ReadOnly;
    constexpr Flags hidden = Flag::ReadOnly | Flag::Hidden;
    const Flags others = attribute->getOwnFlags() & ~hidden;
    attribute->setOwnFlags(primitive == Primitive::Reveal ? others
                           : primitive == Primitive::Lock ? others | locked
                                                          : others | hidden);
    if (CompositeAttribute* composite = attribute->getComposite())
        for (const auto& member : composite->attributes())
            apply(member.get(), primitive, followLinks, visited);
    if (EntityLink* link = attribute->getLink(); followLinks && link && link->size() > 0)
        for (Entity* target : link->getEntities()) {
            // Each entity once a call, so that links that lead round in a circle end.
            if (!target || !visited.insert(target).second)
                continue;
            if (primitive == Primitive::Reveal)
                target->unprotect(protectionPassword_);
            else
                target->protect(protectionPassword_);
            apply(target, primitive, followLinks, visited);
        }
}

void ModelStorePermissions::sweepLinks(Entity& entity, Primitive primitive, bool followLinks) const
{
    Visited visited{&entity};
    for (EntityLink* link : entity.getEntityLinks()) {
        // Stream plots stay as they are, unless the sweep reveals; links are never hidden.
        if (primitive != Primitive::Reveal && link->getType() == StreamPlot_t)
            continue;
        apply(link, primitive == Primitive::Reveal ? Primitive::Reveal : Primitive::Lock, followLinks, visited);
    }
}

void ModelStorePermissions::getGenericAttributes(const CompositeAttribute* composite, std::vector<Attribute*>& out)
{
    if (!composite)
        return;
    for (const auto& member : composite->attributes()) {
        if (member->isGeneric())
            out.push_back(member.get());
        // Groups are searched, not the entities that the composite owns: the walk treats those on their own.
        else if (member->getKind() == Kind::Group || member->getKind() == Kind::Counted)
            getGenericAttributes(member->getComposite(), out);
    }
}

Entities ModelStorePermissions::getSlots(const Entity& cabinet)
{
    Entities slots;
    // In our definitions the mounting rails are a group of the cabinet whose "Slots" member links the slots of all
    // rails, in rail order, rather than links to rail entities that each link their own.
    const Attribute* rails = cabinet.findAttribute(Mounting_Rails_t);
    const CompositeAttribute* group = rails ? rails->getComposite() : nullptr;
    const Attribute* list = group ? group->findMember(Slots_t) : nullptr;
    if (const EntityLink* link = list ? list->getLink() : nullptr)
        for (Entity* slot : link->getEntities())
            if (slot)
                slots.push_back(slot);
    return slots;
}

void ModelStorePermissions::treatDevice(Entity& device, const CabinetPermission& permission, bool followLinks) const
{
    const Primitive locked = permission == ReadWrite ? Primitive::Reveal : Primitive::Lock;
    const Primitive hidden = permission == ReadWrite  ? Primitive::Reveal
                             : permission == ReadOnly ? Primitive::Lock
                                                      : Primitive::Hide;
    protection(device, permission);
    sweepLinks(device, locked, followLinks);
    Visited visited{&device};
    for (const TypeRef type : deviceHiddenAttributeTypes())
        apply(device.findAttribute(type), hidden, false, visited);
    for (const TypeRef type : deviceLockedAttributeTypes())
        apply(device.findAttribute(type), locked, false, visited);
    if (Attribute* style = device.findAttribute(Render_Style_t))
        style->setValue(permission == Hidden ? "Solid Outlined" : "Textured");
}

void ModelStorePermissions::treatCabinet(Entity& cabinet, const CabinetPermission& permission) const
{
    const Primitive structural = permission == ReadWrite ? Primitive::Reveal : Primitive::Lock;
    const Primitive generic = permission == ReadWrite  ? Primitive::Reveal
                              : permission == ReadOnly ? Primitive::Lock
                                                       : Primitive::Hide;
    Visited none;
    const auto genericOf = [&](const Entity& entity) {
        std::vector<Attribute*> attributes;
        getGenericAttributes(&entity, attributes);
        for (Attribute* attribute : attributes)
            apply(attribute, generic, false, none);
    };

    protection(cabinet, permission);
    if (Attribute* equipment = cabinet.findMember(Equipment_t))
        apply(equipment, structural, false, none);
    sweepLinks(cabinet, structural, false);
    genericOf(cabinet);
    for (Entity* slot : getSlots(cabinet)) {
        protection(*slot, permission);
        sweepLinks(*slot, structural, false);
        for (Entity* device : slot->getOwnedChildEntitiesOfType(IT_Equipment_t, true)) {
            treatDevice(*device, permission, false);
            genericOf(*device);
            for (Entity* bay : getLinkedEntities(device, ModuleBays_t)) {
                protection(*bay, permission);
                apply(bay, structural, false, none);
                for (Entity* bayslot : getLinkedEntities(bay, SlotsLink_t)) {
                    protection(*bayslot, permission);
                    apply(bayslot, structural, false, none);
                }
            }
        }
        if (Entity* shelf = getLinkedEntity(slot, ShelfMountLink_t)) {
            protection(*shelf, permission);
            sweepLinks(*shelf, structural, false);
        }
        for (const auto& [path, followLinks] : slotUnitLinks())
            for (Entity* unit : getLinkedEntities(slot, path))
                treatDevice(*unit, permission, followLinks);
    }
}

} // namespace ModelServer
