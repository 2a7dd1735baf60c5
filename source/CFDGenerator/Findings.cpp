#include "CFDGenerator/Findings.h"

namespace CFDGenerator {

using EntityModel::Severity;

void Findings::critical(const Entity& entity, std::string label, std::string message)
{
    list_.emplace_back(&entity, std::move(label), Severity::Critical, std::move(message));
    hasCritical_ = true;
}

void Findings::warn(const Entity& entity, std::string label, std::string message)
{
    list_.emplace_back(&entity, std::move(label), Severity::Warning, std::move(message));
}

void Findings::guard(const Entity& entity, std::string label, const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::runtime_error& error) {
        critical(entity, std::move(label), error.what());
    }
}

} // namespace CFDGenerator
