#include "CFDGenerator/Findings.h"

#include <fmt/format.h>

#include <utility>

namespace CFDGenerator {

using EntityModel::Severity;

void Findings::critical(const Entity& entity, std::string label, std::string message, std::string subject)
{
    add(entity, std::move(label), Severity::Critical, std::move(message), std::move(subject));
    hasCritical_ = true;
}

void Findings::warn(const Entity& entity, std::string label, std::string message)
{
    add(entity, std::move(label), Severity::Warning, std::move(message));
}

void Findings::add(const Entity& entity, std::string label, Severity severity, std::string message, std::string subject)
{
    Kind& kind = kinds_[label];
    if (kind.listed < mostOfOneKind) {
        ++kind.listed;
        list_.emplace_back(&entity, std::move(label), severity, std::move(message)).setSubject(std::move(subject));
        return;
    }
    countUnlisted(entity, label, severity, 1);
}

void Findings::countUnlisted(const Entity& entity, const std::string& label, Severity severity, long long count)
{
    if (count <= 0)
        return;
    Kind& kind = kinds_[label];
    if (kind.unlisted == 0) {
        kind.summary = list_.size();
        kind.model = &entity.getRootOwner();
        list_.emplace_back(kind.model, label, severity, std::string());
    }
    kind.unlisted += count;
    if (severity == Severity::Critical) {
        kind.severity = severity;
        hasCritical_ = true;
    }
    countsChanged_ = true;
}

bool Findings::listsMore(const std::string& label) const
{
    const auto found = kinds_.find(label);
    return found == kinds_.end() || found->second.listed < mostOfOneKind;
}

const std::vector<EntityModel::EntityError>& Findings::all() const
{
    if (!std::exchange(countsChanged_, false))
        return list_;
    for (const auto& [label, kind] : kinds_)
        if (kind.unlisted > 0)
            list_[kind.summary] = EntityModel::EntityError(
                kind.model, label, kind.severity,
                fmt::format("{} more findings \"{}\" like those above are not listed.", kind.unlisted, label));
    return list_;
}

void Findings::guard(const Entity& entity, std::string label, const std::function<void()>& step)
{
    try {
        step();
    } catch (const TurnRefused& error) {
        critical(entity, turnedLabel, error.what());
    } catch (const std::runtime_error& error) {
        critical(entity, std::move(label), error.what());
    }
}

} // namespace CFDGenerator
