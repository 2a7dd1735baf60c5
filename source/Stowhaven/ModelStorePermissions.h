#pragma once

#include "EntityModel/Entity.h"

#include <map>
#include <set>
#include <string>

namespace ModelServer {

/// Turns the store's cabinet permissions into the state of a loaded room model: each cabinet, with what its slots
/// hold and the units linked from them, is protected under the protection password and its attributes are locked
/// (`ReadOnly`) or hidden. Applying one permission sets one fixed set of entities and attributes, so a later one
/// replaces an earlier one. It keeps no record of what it applied.
class ModelStorePermissions {
public:
    enum CabinetPermission : std::int32_t { ReadWrite = 0, ReadOnly = 1, Hidden = 2 };

    /// With the password of `DefaultProtectionPassword` in config/suite.settings.
    explicit ModelStorePermissions(const CabinetPermission& defaultPermission = ReadWrite);

    void setCabinetPermission(const EntityModel::ID& cabinet, const CabinetPermission& permission);
    void setProtectionPassword(const std::string& password) { protectionPassword_ = password; }

    /// To every cabinet of the model, its own permission or the default.
    void applyPermissions(EntityModel::Entity* model) const;
    void applyCabinetPermissions(EntityModel::Entity* cabinet) const;

    /// The setting that every component protects and unprotects cabinets with.
    static std::string defaultProtectionPassword();

private:
    enum class Primitive { Reveal, Lock, Hide };
    using Visited = std::set<const EntityModel::Entity*>;

    void applyCabinetPermissions(EntityModel::Entity* cabinet, const CabinetPermission& permission) const;
    void treatCabinet(EntityModel::Entity& cabinet, const CabinetPermission& permission) const;
    void treatDevice(EntityModel::Entity& device, const CabinetPermission& permission, bool followLinks) const;
    void protection(EntityModel::Entity& entity, const CabinetPermission& permission) const;
    void apply(EntityModel::Attribute* attribute, Primitive primitive, bool followLinks, Visited& visited) const;
    void sweepLinks(EntityModel::Entity& entity, Primitive primitive, bool followLinks) const;
    static EntityModel::Entities getSlots(const EntityModel::Entity& cabinet);
    static void getGenericAttributes(const EntityModel::CompositeAttribute* composite,
                                     std::vector<EntityModel::Attribute*>& out);

    CabinetPermission defaultPermission_;
    std::map<EntityModel::ID, CabinetPermission> cabinetPermissions_;
    std::string protectionPassword_;
};

} // namespace ModelServer
