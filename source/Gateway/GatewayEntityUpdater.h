#pragma once

#include "EntityModel/UpdateManager.h"

#include <map>

namespace EntityModel {
class DataFactory;
}

namespace Gateway {

/// Brings gateway files ("Gateway", versions below 17.109) up to version 17.11 while they load: it renames attributes
/// and entity types, converts stored values, moves the deleted "History Options" into the project's "Storage Options"
/// and resets the web-service port. One clone serves one load.
class GatewayEntityUpdater final : public EntityModel::EntityUpdater {
public:
    static constexpr double maxVersion = 17.11;

    /// The definitions by which it makes the "Storage Options" that an older project lacks.
    explicit GatewayEntityUpdater(const EntityModel::DataFactory& factory) : factory_(factory) {}

    std::unique_ptr<EntityUpdater> clone() const override { return std::make_unique<GatewayEntityUpdater>(*this); }
    bool supportsVersion(const std::string& fileType, double version) const override;
    double getMaxVersion() const override { return maxVersion; }
    std::string getFileType() const override { return "Gateway"; }
    bool isDeletedEntityType(const std::string& type) const override { return type == "History Options"; }
    void startLoad(double version) override { version_ = version; }
    std::string updateEntityLabel(const std::string& label) const override;
    std::string updateAttributeLabel(const EntityModel::Entity& entity, const std::string& label) const override;
    std::string updateAttributeValue(const EntityModel::Entity& entity, const EntityModel::Attribute& attribute,
                                     const std::string& value) const override;
    void moveAttributeData(const std::string& type, const std::string& name, const std::string& value) override;
    void updateEntityData(EntityModel::Entity& entity) override;

private:
    const EntityModel::DataFactory& factory_;
    double version_ = maxVersion;
    std::map<std::string, std::string> moved_; ///< the "History Options" values by name
};

} // namespace Gateway
