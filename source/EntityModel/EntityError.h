#pragma once

#include "EntityModel/Entity.h"

namespace EntityModel {

enum class Severity { None = 0, Critical = 1, Error = 2, Warning = 3 };

/// A finding about an entity, or a group of findings. It must not outlive the entity.
class EntityError {
public:
    /// A finding. `label` names its kind: "Overlap".
    EntityError(const Entity* entity, std::string label, Severity severity, std::string message);
    /// A group.
    EntityError(const Entity* entity, std::string label) : EntityError(entity, std::move(label), Severity::None, {}) {}

    const Entity* getEntity() const { return entity_; }
    const std::string& getLabel() const { return label_; }
    Severity getSeverity() const { return severity_; }
    /// `Critical_t`, `Error_t`, `Warning_t` or `Group_t`.
    TypeRef getType() const;
    const std::string& getMessageForReport() const { return message_; }

    /// How its line names the entity, where the entity's own description would not name it as the model file does.
    void setSubject(std::string subject) { subject_ = std::move(subject); }

    const std::vector<EntityError>& getErrors() const { return children_; }
    void addErrors(const std::vector<EntityError>& errors);
    /// A line `Cabinet "A1": message` for each finding of that type, here and below; no line feed ends the last.
    std::string getErrorsOfType(TypeRef type) const;

private:
    friend class EntityErrorFactory;

    const Entity* entity_;
    std::string label_;
    Severity severity_;
    std::string message_;
    std::string subject_;
    std::vector<EntityError> children_;
};

/// The texts of findings that come without a message.
class EntityErrorFactory {
public:
    /// Reads "ModelErrors.csv" (label, message) when the folder has one, and throws when it is damaged.
    static void initialise(const std::string& helpFolder);
    /// Gives a finding without a message that of its label, or else the label itself.
    static void lookupMessageAndPopulateError(EntityError& error);
};

} // namespace EntityModel
