#include "Stowhaven/Upload/EquipmentUpkeep.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "Stowhaven/Room/LibraryManager.h"
#include "Stowhaven/Room/RoomTypes.h"

#include <fmt/core.h>

namespace ModelServer {

using namespace EntityModel;

namespace {

constexpr int cordGroups = 4; ///< "Power Cord 1" to "Power Cord 4" of the definitions

AttributePath cordMember(int cord, TypeRef member)
{
    return AttributePath(TypeRef(fmt::format("Power Cord {}", cord))) / member;
}

} // namespace

bool ApproximatedItemReplacer::preserves(const char* setting) const
{
    const auto found = preserve_.find(setting);
    return found != preserve_.end() && found->second != 0;
}

Entities ApproximatedItemReplacer::replaceItems(const Entities& equipment) const
{
    Entities replaced;
    for (Entity* item : equipment) {
        if (!getBoolValue(item, Approximated_Device_t) || !item->getOwnerLink())
            continue;
        const auto* record = library_.getItemByTypeAndVendor(item->getType(), getStringValue(item, Manufacturer_t),
                                                             getStringValue(item, Model_t));
        if (!record)
            continue;
        EntityPtr fresh = library_.loadLibraryItem(*record, modelDataFactory());
        std::vector<AttributePath> kept{Name_t,
                                        Unique_ID_t,
                                        X_Location_t,
                                        Y_Location_t,
                                        Z_Location_t,
                                        Angle_t,
                                        External_Unique_ID_t,
                                        Installation_Status_t,
                                        Installation_Status_ID_t,
                                        Installation_Status_Behaviour_t};
        // "Preserve Network ID", "Preserve System Use" and "Preserve Sensors" keep nothing more: the definitions give
        // IT equipment no network id, no system use and no sensors of its own (a cabinet holds the sensors).
        if (preserves("Preserve Power"))
            kept.insert(kept.end(), {Name_Plate_Power_t, Power_Utilisation_t, Power_Cords_t});
        if (preserves("Preserve Asset Number"))
            kept.push_back(Asset_Number_t);
        if (preserves("Preserve Equipment Status"))
            kept.push_back(Equipment_Status_t);
        if (preserves("Preserve Power Connections"))
            for (int cord = 1; cord <= cordGroups; ++cord)
                for (TypeRef member : {Socket_t, Power_Strip_Socket_t, Power_Connection_t, PowerSupplyLink_t,
                                       PDU_Breaker_t, RPP_Breaker_t})
                    kept.push_back(cordMember(cord, member));
        for (const AttributePath& path : kept) {
            const Attribute* from = item->findAttribute(path);
            Attribute* to = fresh->findAttribute(path);
            if (from && to && from->isSet())
                to->copyValue(*from);
        }
        if (Attribute* approximated = fresh->findAttribute(Approximated_Device_t))
            approximated->setValue(No_t);
        Entity& owner = *item->getOwnerEntity();
        const AttributePath list = item->getOwnerLink()->getType();
        const ID id = item->getID();
        EntityEditor::deleteEntity(*item);
        Entity& added = EntityEditor::addEntity(owner, list, std::move(fresh));
        added.setID(id);
        replaced.push_back(&added);
    }
    return replaced;
}

bool AutoEquipmentConnector::connectPowerCords(Entity& equipment)
{
    Entity* cabinet = equipment.getAncestor(Cabinet_t);
    if (!cabinet)
        return false;
    const Entities strips = cabinet->getOwnedChildEntitiesOfType(Power_Strip_t, true);
    if (strips.empty())
        return false;
    // The sockets that the cabinet's cords use already, by strip name.
    std::map<std::string, int> used;
    for (const Entity* item : cabinet->getOwnedChildEntitiesOfType(IT_Equipment_t, true))
        for (int cord = 1; cord <= cordGroups; ++cord)
            if (const std::string strip = getStringValue(item, cordMember(cord, Power_Connection_t)); !strip.empty())
                ++used[strip];
    bool connected = false;
    const int cords = std::min(cordGroups, static_cast<int>(getStandardDoubleValue(&equipment, Power_Cords_t, 1)));
    std::size_t next = 0;
    for (int cord = 1; cord <= cords; ++cord) {
        if (!getStringValue(&equipment, cordMember(cord, Power_Connection_t)).empty())
            continue;
        // Cords go to the strips in turn, so that the two cords of a server reach two strips where there are two.
        for (std::size_t tried = 0; tried < strips.size(); ++tried, ++next) {
            Entity& strip = *strips[next % strips.size()];
            const int sockets = static_cast<int>(getStandardDoubleValue(&strip, Number_of_Sockets_t, 0));
            int& taken = used[strip.getName()];
            if (taken >= sockets)
                continue;
            ++taken;
            EntityEditor::setValue(equipment, cordMember(cord, Power_Connection_t), strip.getName());
            EntityEditor::setValue(equipment, cordMember(cord, Socket_t), fmt::format("Socket {}", taken));
            if (Entity* supply = getLinkedEntity(&strip, PowerSupplyLink_t))
                EntityEditor::setValue(equipment, cordMember(cord, PowerSupplyLink_t), supply->getID());
            connected = true;
            ++next;
            break;
        }
    }
    return connected;
}

} // namespace ModelServer
