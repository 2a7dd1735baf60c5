#include "EntityModel/EntityError.h"

#include "EntityModel/CSV.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"

#include <map>

namespace EntityModel {

namespace {

std::map<std::string, std::string>& messagesByLabel()
{
    static std::map<std::string, std::string> messages;
    return messages;
}

} // namespace

EntityError::EntityError(const Entity* entity, std::string label, Severity severity, std::string message)
    : entity_(entity), label_(std::move(label)), severity_(severity), message_(std::move(message))
{
}

TypeRef EntityError::getType() const
{
    constexpr TypeRef types[] = {Group_t, Critical_t, Error_t, Warning_t};
    return types[static_cast<int>(severity_)];
}

void EntityError::addErrors(const std::vector<EntityError>& errors)
{
    children_.insert(children_.end(), errors.begin(), errors.end());
}

std::string EntityError::getErrorsOfType(TypeRef type) const
{
    std::string text;
    if (getType() == type) {
        const std::string subject = !subject_.empty() ? subject_ : entity_ ? entity_->describe() : "";
        text = (subject.empty() ? "" : subject + ": ") + (message_.empty() ? label_ : message_);
    }
    for (const EntityError& child : children_)
        if (const std::string lines = child.getErrorsOfType(type); !lines.empty())
            text.append(text.empty() ? "" : "\n").append(lines);
    return text;
}

void EntityErrorFactory::initialise(const std::string& helpFolder)
{
    CSVParser table;
    if (const std::string path = FileSystem::Path::join(helpFolder, "ModelErrors.csv"); FileSystem::File::exists(path))
        table.parseFile(path);
    messagesByLabel().clear();
    for (std::size_t row = 0; row < table.getRows().size(); ++row)
        messagesByLabel()[table.getValue(row, 0)] = table.getValue(row, 1);
}

void EntityErrorFactory::lookupMessageAndPopulateError(EntityError& error)
{
    if (!error.message_.empty())
        return;
    const auto found = messagesByLabel().find(error.label_);
    error.message_ = found == messagesByLabel().end() ? error.label_ : found->second;
}

} // namespace EntityModel
