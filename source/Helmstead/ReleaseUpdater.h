#pragma once

#include "EntityModel/UpdateManager.h"

#include <memory>
#include <string>

/// The updaters of the user's preference files and of room models. Both stand for the present release, whose files
/// need no update, so they take no version.
class CurrentReleaseUpdater final : public EntityModel::EntityUpdater {
public:
    explicit CurrentReleaseUpdater(std::string fileType) : fileType_(std::move(fileType)) {}
    std::unique_ptr<EntityModel::EntityUpdater> clone() const override
    {
        return std::make_unique<CurrentReleaseUpdater>(fileType_);
    }
    bool supportsVersion(const std::string&, double) const override { return false; }
    double getMaxVersion() const override { return 0; }

private:
    std::string fileType_;
};
