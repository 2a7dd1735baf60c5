#pragma once

#include "EntityModel/EntityError.h"

#include <functional>

namespace CFDGenerator {

/// What is wrong with a model. A message reads on from the name of its entity: "it has no flow."
class Findings {
public:
    using Entity = EntityModel::Entity;

    /// Stops the solve. `label` names the kind of fault.
    void critical(const Entity& entity, std::string label, std::string message);
    void warn(const Entity& entity, std::string label, std::string message);
    /// Runs a step on the entity's behalf: a std::runtime_error from it becomes a critical finding.
    void guard(const Entity& entity, std::string label, const std::function<void()>& step);

    bool hasCritical() const { return hasCritical_; }
    const std::vector<EntityModel::EntityError>& all() const { return list_; }

private:
    std::vector<EntityModel::EntityError> list_;
    bool hasCritical_ = false;
};

/// For the steps of a translator: throws the message unless the condition holds.
inline void require(bool condition, const char* message)
{
    if (!condition)
        throw std::runtime_error(message);
}

} // namespace CFDGenerator
