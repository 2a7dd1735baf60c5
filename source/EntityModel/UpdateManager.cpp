#include "EntityModel/UpdateManager.h"

#include <mutex>

namespace EntityModel::UpdateManager {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<EntityUpdater>> updaters;
};

Registry& registry()
{
    // Never destroyed: a program's environment, itself a static, clears the updaters as it ends, which may be after
    // the statics made later than it (this one among them) are gone.
    static Registry& instance = *new Registry;
    return instance;
}

} // namespace

void registerUpdater(std::unique_ptr<EntityUpdater> updater)
{
    if (!updater)
        return;
    const std::lock_guard lock(registry().mutex);
    registry().updaters.push_back(std::move(updater));
}

std::vector<const EntityUpdater*> updatersFor(const std::string& fileType, double version)
{
    const std::lock_guard lock(registry().mutex);
    std::vector<const EntityUpdater*> found;
    for (const auto& updater : registry().updaters)
        if (updater->supportsVersion(fileType, version))
            found.push_back(updater.get());
    return found;
}

std::unique_ptr<EntityUpdater> cloneUpdaterFor(const std::string& fileType, double version)
{
    const std::lock_guard lock(registry().mutex);
    for (const auto& updater : registry().updaters)
        if (updater->supportsVersion(fileType, version))
            return updater->clone();
    return nullptr;
}

bool isCurrentVersion(const std::string& fileType, double version)
{
    const std::lock_guard lock(registry().mutex);
    for (const auto& updater : registry().updaters)
        if (!fileType.empty() && updater->getFileType() == fileType && version <= updater->getMaxVersion())
            return true;
    return false;
}

std::size_t updaterCount()
{
    const std::lock_guard lock(registry().mutex);
    return registry().updaters.size();
}

void clear()
{
    const std::lock_guard lock(registry().mutex);
    registry().updaters.clear();
}

} // namespace EntityModel::UpdateManager
