#pragma once

#include "EntityModel/Entity.h"

#include <memory>
#include <string>
#include <vector>

namespace EntityModel {

/// Keeps a kind of data that belongs to a model but is stored apart from its file.
class ExternalDataHandler {
public:
    virtual ~ExternalDataHandler() = default;
    virtual std::string getName() const = 0;
    /// Saves its data of the model in the file named by `stem` and its own extension. Throws when it cannot.
    virtual void saveExternalData(const Entity& root, const std::string& stem) const = 0;
};

/// The process's handlers of data kept apart from the models, each owned here from its registration on.
class ExternalDataManager {
public:
    static ExternalDataManager& instance();

    /// In the place of one of the same name.
    void addExternalDataHandler(std::unique_ptr<ExternalDataHandler> handler);
    /// Null when there is none of that name.
    const ExternalDataHandler* findHandler(const std::string& name) const;
    std::size_t handlerCount() const;
    /// Has each handler save its data, in the order of registration.
    void saveExternalData(const Entity& root, const std::string& stem) const;

private:
    ExternalDataManager() = default;

    std::vector<std::unique_ptr<ExternalDataHandler>> handlers_;
};

} // namespace EntityModel
