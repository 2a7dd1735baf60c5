#pragma once

#include "EntityModel/CSV.h"
#include "EntityModel/Entity.h"
#include "Rovarozez/CommandResult.h"

// A table of properties has attribute paths as its headings, and a row for each object. A path that ends in
// "EntityType", "EntityID" or "EntityName" describes the object that the rest of it leads to.

namespace CommandProcessor {

/// As CSV text. A property that an object lacks is an empty cell, and is reported once for each type.
std::string exportProperties(const EntityModel::Entities& objects, const std::vector<EntityModel::AttributePath>& paths,
                             CommandResult& result);

/// Writes such a table into a model. The first column finds each row's object; the other cells are its new values, with
/// or without units. Empty cells, results and what only describes an object are passed over.
class PropertyImporter {
public:
    /// For the objects of that type among the targets and below them. The parser must outlive it.
    PropertyImporter(const EntityModel::CSVParser& table, const EntityModel::Entities& targets,
                     EntityModel::TypeRef type);

    /// Reports each heading that is no property of the type.
    bool checkHeadings(CommandResult& result) const;
    /// Finds the objects, and reports the rows that have none. False when no row has one.
    bool mapRows(CommandResult& result);
    /// Sets what it can, and reports the rest.
    bool importData(CommandResult& result) const;

private:
    struct Item {
        std::size_t row;
        EntityModel::Entities objects; ///< more than one is an error
    };

    void importRow(const Item& item, CommandResult& result) const;

    const std::vector<EntityModel::CSVParser::Row>& rows_;
    EntityModel::TypeRef type_;
    std::vector<EntityModel::AttributePath> headings_;
    EntityModel::Entities objects_;
    std::vector<Item> items_;
};

} // namespace CommandProcessor
