#include "CFDGenerator/GridRules.h"

#include "EntityModel/CSV.h"
#include "Foundation/FileSystem/SuiteSettings.h"
#include "Foundation/Text/Strings.h"

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>

namespace CFDGenerator {

namespace {

enum Column { TypeName, LargestCell, LeastCells, Levels, Margin };

constexpr int mostLevels = 6;

} // namespace

GridRules::GridRules(std::string path)
    : path_(path.empty() ? FileSystem::configPath("GridRules/GridRules.csv") : std::move(path))
{
    EntityModel::CSVParser table;
    table.parseFile(path_);
    if (table.getRows().empty() || table.getValue(0, TypeName) != "Type")
        throw std::runtime_error(path_ + ": grid rules start with a row of headings, the first of which is \"Type\".");

    for (std::size_t row = 1; row < table.getRows().size(); ++row) {
        const auto number = [&](Column column, double whenEmpty, double greatest) {
            const std::string text(Utilities::trim(table.getValue(row, column)));
            double value = whenEmpty;
            const char* end = text.data() + text.size();
            if ((!text.empty() && std::from_chars(text.data(), end, value).ptr != end) ||
                !(value >= 0 && value <= greatest))
                throw std::runtime_error(fmt::format("{}, row {}: {} must be a number from 0 to {}, not \"{}\".", path_,
                                                     row + 1, table.getValue(0, column), greatest, text));
            return value;
        };
        rules_[EntityModel::TypeRef(Utilities::trim(table.getValue(row, TypeName)))] = {
            number(LargestCell, 0, 1e3), number(LeastCells, 1, 1e9), static_cast<int>(number(Levels, 0, mostLevels)),
            number(Margin, 0, 1e3)};
    }
}

GridRule GridRules::of(EntityModel::TypeRef type) const
{
    const auto found = rules_.find(type);
    return found == rules_.end() ? GridRule{} : found->second;
}

} // namespace CFDGenerator
