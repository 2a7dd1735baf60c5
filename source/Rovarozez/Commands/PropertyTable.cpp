#include "Rovarozez/Commands/PropertyTable.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "Foundation/Text/Strings.h"

#include <fmt/core.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace CommandProcessor {

using namespace EntityModel;
using Utilities::trim;

namespace {

using Describe = std::string (*)(const Entity&);

/// Null for the path of a real attribute.
Describe pseudoProperty(const AttributePath& path)
{
    static const std::pair<TypeRef, Describe> properties[] = {
        {TypeRef("EntityType"), [](const Entity& entity) { return entity.getType().getName(); }},
        {TypeRef("EntityID"), [](const Entity& entity) { return entity.getID(); }},
        {TypeRef("EntityName"), [](const Entity& entity) { return entity.getName(); }}};
    for (const auto& [name, describe] : properties)
        if (path.endsWith(name))
            return describe;
    return nullptr;
}

/// The entity that a pseudo-property's prefix names: the object itself, an entity below it, or the one entity that a
/// link of it leads to ("MaterialLink.EntityName" is the name of the material), which in this model is held by the
/// link and is no attribute of the object's own. Anything else names none, and the property is missing.
const Entity* entityAt(const Entity& object, const AttributePath& path)
{
    const Attribute* found = path.empty() ? &object : object.findAttribute(path);
    if (found && found->getDefinition().holdsOneEntity())
        return found->getLink()->getEntity();
    return dynamic_cast<const Entity*>(found);
}

std::optional<std::string> propertyText(const Entity& object, AttributePath path)
{
    if (const Describe describe = pseudoProperty(path)) {
        path.removeLast();
        const Entity* entity = entityAt(object, path);
        return entity ? std::optional(describe(*entity)) : std::nullopt;
    }
    const Attribute* attribute = path.empty() ? nullptr : object.findAttribute(path);
    return attribute ? std::optional(attribute->toString()) : std::nullopt;
}

std::string lacksProperty(TypeRef type, const AttributePath& path)
{
    return type.getName() + " does not have a property called " + path.toString();
}

void importCell(Entity& object, const AttributePath& path, const std::string& text)
{
    if (trim(text).empty() || pseudoProperty(path))
        return;
    // A value that comes back as it was exported keeps its last digits and its unit.
    if (const Attribute& attribute = object[path]; !attribute.isReadOnly() && attribute.toString() != text)
        EntityEditor::setValue(object, path, text);
}

} // namespace

std::string exportProperties(const Entities& objects, const std::vector<AttributePath>& paths, CommandResult& result)
{
    CSVExporter csv;
    for (const AttributePath& path : paths)
        csv.addValue(path.toString());
    csv.newLine();

    std::set<std::pair<TypeRef, AttributePath>> reported;
    for (const Entity* object : objects) {
        for (const AttributePath& path : paths) {
            const std::optional<std::string> text = propertyText(*object, path);
            if (!text && reported.emplace(object->getType(), path).second)
                result.addError(lacksProperty(object->getType(), path));
            csv.addValue(text.value_or(""));
        }
        csv.newLine();
    }
    return csv.getCSV();
}

PropertyImporter::PropertyImporter(const CSVParser& table, const Entities& targets, TypeRef type)
    : rows_(table.getRows()), type_(type)
{
    if (!rows_.empty())
        for (const std::string& heading : rows_.front())
            headings_.emplace_back(trim(heading));
    // Spreadsheets leave separators at the ends of lines.
    while (!headings_.empty() && headings_.back().empty())
        headings_.pop_back();

    std::unordered_set<const Entity*> seen;
    for (const Entity* target : targets)
        for (Entity* entity : target->getSubtree())
            if (entity->is(type) && seen.insert(entity).second)
                objects_.push_back(entity);
}

bool PropertyImporter::checkHeadings(CommandResult& result) const
{
    const EntityPtr sample = modelDataFactory().createNewEntity(type_);
    bool allKnown = true;
    for (std::size_t column = 0; column < headings_.size(); ++column) {
        const AttributePath& path = headings_[column];
        const auto has = [&](const Entity* object) { return propertyText(*object, path).has_value(); };
        if (!pseudoProperty(path) && !has(sample.get()) && std::ranges::none_of(objects_, has))
            allKnown = result.fail(lacksProperty(type_, path));
        else if (const Attribute* attribute = sample->findAttribute(path);
                 column > 0 && attribute && attribute->isReadOnly())
            result.addMessage(path.toString() + " is read-only, and is not imported.");
    }
    return allKnown;
}

bool PropertyImporter::mapRows(CommandResult& result)
{
    if (headings_.empty())
        return false;
    std::unordered_map<std::string, Entities> byKey;
    for (Entity* object : objects_)
        if (const std::string key(trim(propertyText(*object, headings_.front()).value_or(""))); !key.empty())
            byKey[key].push_back(object);

    for (std::size_t row = 1; row < rows_.size(); ++row) {
        const std::string key(trim(rows_[row].front()));
        if (const auto found = byKey.find(key); found != byKey.end())
            items_.push_back({row, found->second});
        else if (!std::ranges::all_of(rows_[row], &std::string::empty))
            result.addError(fmt::format("Row {}: no {} has the {} \"{}\".", row + 1, type_.getName(),
                                        headings_.front().toString(), key));
    }
    return !items_.empty();
}

bool PropertyImporter::importData(CommandResult& result) const
{
    const std::size_t errorsBefore = result.errors.size();
    for (const Item& item : items_)
        importRow(item, result);
    return result.errors.size() == errorsBefore;
}

void PropertyImporter::importRow(const Item& item, CommandResult& result) const
{
    const auto report = [&](std::string_view why) { result.addError(fmt::format("Row {}: {}", item.row + 1, why)); };
    const CSVParser::Row& cells = rows_[item.row];
    const std::size_t columns = std::min(cells.size(), headings_.size());
    if (item.objects.size() > 1)
        return report(fmt::format("\"{}\" names {} objects. Use EntityID as the first column.", cells.front(),
                                  item.objects.size()));
    // Such as from a decimal comma, which would shift every value after it.
    if (!std::ranges::all_of(std::span(cells).subspan(columns), &std::string::empty))
        return report("it has more cells than there are headings.");

    for (std::size_t column = 1; column < columns; ++column)
        try {
            importCell(*item.objects.front(), headings_[column], cells[column]);
        } catch (const ModelError& error) {
            report(error.what());
        }
}

} // namespace CommandProcessor
