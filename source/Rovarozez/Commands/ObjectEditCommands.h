#pragma once

#include "EntityModel/CSV.h"
#include "Rovarozez/Commands/ModelCommand.h"

// The commands that add, attach, convert and delete objects of a model. Each runs its edits as one undo step, which is
// taken back when it fails, so that a later command never saves half of it.

namespace CommandProcessor {

/// Deletes the objects that search options find, or that each data row of a CSV file finds, and saves the model.
class DeleteObjectsCommand final : public Creatable<DeleteObjectsCommand, ModelCommand> {
public:
    explicit DeleteObjectsCommand(const QJsonObject& options) : Creatable("Delete Objects", options) {}

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
    bool deleteFound(const EntityModel::Entities& found, CommandResult& result) const;
};

/// Adds an object of one type under one parent for each row of a CSV file, with the ID of its first column, then sets
/// the other columns as "Import Properties" does, and saves the model.
class AddObjectsCommand final : public Creatable<AddObjectsCommand, ModelCommand> {
public:
    explicit AddObjectsCommand(const QJsonObject& options) : Creatable("Add Objects", options) {}

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
    bool addObjectRows(EntityModel::Entity& root, const EntityModel::CSVParser& table, EntityModel::Entity& parent,
                       EntityModel::Entities& created, CommandResult& result) const;
};

/// Puts objects of the model into a list of one parent, and saves the model.
class AddAttachmentsCommand final : public Creatable<AddAttachmentsCommand, ModelCommand> {
public:
    explicit AddAttachmentsCommand(const QJsonObject& options) : Creatable("Add Attachments", options) {}

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
    bool attachObjects(EntityModel::Entity& parent, const EntityModel::Entities& objects, CommandResult& result) const;
};

/// Replaces solid obstructions by objects of another type in the same place, and saves the model.
class ConvertObjectsToCommand final : public Creatable<ConvertObjectsToCommand, ModelCommand> {
public:
    explicit ConvertObjectsToCommand(const QJsonObject& options) : Creatable("Convert Objects To", options) {}

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
    bool convertObjects(const EntityModel::Entities& objects, CommandResult& result) const;
};

} // namespace CommandProcessor
