#pragma once

#include "EntityModel/Entity.h"

#include <map>
#include <string>

namespace LibraryManager {
class LibraryManager;
}

namespace ModelServer {

/// Swaps equipment that stands in for a device that no library had ("Approximated Device") for the library's item
/// of its manufacturer and model, once the library has one. The new item takes the old one's place, ID and name, and
/// keeps what the preserve settings name: "Preserve Power" its power values, "Preserve Asset Number",
/// "Preserve Equipment Status", and "Preserve Power Connections" its cords. The others name nothing that this model
/// keeps.
class ApproximatedItemReplacer {
public:
    ApproximatedItemReplacer(const LibraryManager::LibraryManager& library, std::map<std::string, int> preserve)
        : library_(library), preserve_(std::move(preserve))
    {
    }
    /// The items replaced, each as the new entity.
    EntityModel::Entities replaceItems(const EntityModel::Entities& equipment) const;

private:
    bool preserves(const char* setting) const;

    const LibraryManager::LibraryManager& library_;
    std::map<std::string, int> preserve_;
};

/// Plugs the cords of equipment that are not connected into the free sockets of the power strips of its cabinet, in
/// turn: a strip's sockets count as used by the cords that name it.
class AutoEquipmentConnector {
public:
    /// Whether it connected any cord of the item.
    static bool connectPowerCords(EntityModel::Entity& equipment);
};

} // namespace ModelServer
