#pragma once

#include "EntityModel/UpdateManager.h"

#include <memory>
#include <string>

namespace EntityModel {

/// The updater of a kind of file (user or suite preferences, room models) that stands for the present release, whose
/// files need no update, so it takes no version.
class CurrentReleaseUpdater final : public EntityUpdater {
public:
    explicit CurrentReleaseUpdater(std::string fileType) : fileType_(std::move(fileType)) {}
    std::unique_ptr<EntityUpdater> clone() const override
    {
        return std::make_unique<CurrentReleaseUpdater>(fileType_);
    }
    bool supportsVersion(const std::string&, double) const override { return false; }
    double getMaxVersion() const override { return 0; }

private:
    std::string fileType_;
};

} // namespace EntityModel
