#include "EntityModel/ExternalDataManager.h"

#include <stdexcept>

namespace EntityModel {

ExternalDataManager& ExternalDataManager::instance()
{
    static ExternalDataManager manager;
    return manager;
}

void ExternalDataManager::addExternalDataHandler(std::unique_ptr<ExternalDataHandler> handler)
{
    if (!handler)
        throw std::invalid_argument("No external data handler was given.");
    // A program that sets up again registers its handlers again: each kind of data is saved once all the same.
    for (auto& registered : handlers_)
        if (registered->getName() == handler->getName()) {
            registered = std::move(handler);
            return;
        }
    handlers_.push_back(std::move(handler));
}

const ExternalDataHandler* ExternalDataManager::findHandler(const std::string& name) const
{
    for (const auto& handler : handlers_)
        if (handler->getName() == name)
            return handler.get();
    return nullptr;
}

std::size_t ExternalDataManager::handlerCount() const
{
    return handlers_.size();
}

void ExternalDataManager::saveExternalData(const Entity& root, const std::string& stem) const
{
    for (const auto& handler : handlers_)
        handler->saveExternalData(root, stem);
}

} // namespace EntityModel
