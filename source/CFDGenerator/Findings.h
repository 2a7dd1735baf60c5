#pragma once

#include "EntityModel/EntityError.h"

#include <functional>
#include <map>

namespace CFDGenerator {

/// What is wrong with a model. A message reads on from the name of its entity: "it has no flow." Of one kind of fault
/// only the first `mostOfOneKind` are listed, and a last finding of that kind counts the others: a model of thousands
/// of objects in one place would otherwise fill the memory with a finding for every pair.
class Findings {
public:
    using Entity = EntityModel::Entity;

    static constexpr int mostOfOneKind = 100;
    /// The kind of a part that is turned where it can only be turned in steps of 90 degrees. The overlaps that such
    /// a turn causes are no faults of their own.
    static constexpr const char* turnedLabel = "Turned";

    /// Stops the solve. `label` names the kind of fault; `subject`, when given, names the entity in its line.
    void critical(const Entity& entity, std::string label, std::string message, std::string subject = {});
    void warn(const Entity& entity, std::string label, std::string message);
    /// Runs a step on the entity's behalf: a std::runtime_error from it becomes a critical finding, of the kind
    /// `turnedLabel` when it is a `TurnRefused`.
    void guard(const Entity& entity, std::string label, const std::function<void()>& step);

    /// False when a finding of that kind would only be counted, so that its message need not be made.
    bool listsMore(const std::string& label) const;
    /// Adds that many findings that are only counted.
    void countUnlisted(const Entity& entity, const std::string& label, EntityModel::Severity severity, long long count);

    bool hasCritical() const { return hasCritical_; }
    const std::vector<EntityModel::EntityError>& all() const;

private:
    struct Kind {
        int listed = 0;
        long long unlisted = 0;
        std::size_t summary = 0; ///< its place in the list
        const Entity* model = nullptr;
        EntityModel::Severity severity = EntityModel::Severity::Warning;
    };

    void add(const Entity& entity, std::string label, EntityModel::Severity severity, std::string message,
             std::string subject = {});

    // The counts are written into the list only when it is read.
    mutable std::vector<EntityModel::EntityError> list_;
    mutable bool countsChanged_ = false;
    std::map<std::string, Kind, std::less<>> kinds_;
    bool hasCritical_ = false;
};

/// What a part throws that is turned where it can only be turned in steps of 90 degrees.
struct TurnRefused : std::runtime_error {
    TurnRefused() : std::runtime_error("it can only be turned in steps of 90 degrees.") {}
};

/// For the steps of a translator: throws the message unless the condition holds.
inline void require(bool condition, const char* message)
{
    if (!condition)
        throw std::runtime_error(message);
}

} // namespace CFDGenerator
