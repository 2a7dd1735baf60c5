#include "EntityModel/Definition.h"

#include <algorithm>

namespace EntityModel {

namespace {

/// In the order of `Kind`.
constexpr std::string_view kindNames[] = {"text", "password", "yesno",     "integer",    "number", "choice",
                                          "date", "colour",   "file",      "curve",      "group",  "counted",
                                          "link", "list",     "reference", "references", "entity"};
static_assert(std::size(kindNames) == static_cast<std::size_t>(Kind::Entity) + 1);

} // namespace

std::string_view kindName(Kind kind)
{
    return kindNames[static_cast<std::size_t>(kind)];
}

std::optional<Kind> findKind(std::string_view name)
{
    const auto found = std::ranges::find(kindNames, name);
    return found == std::end(kindNames) ? std::nullopt : std::optional(static_cast<Kind>(found - kindNames));
}

bool Definition::allows(TypeRef option) const
{
    return std::ranges::find(options, option) != options.end();
}

} // namespace EntityModel
