#pragma once

#include "Ventrix/Decomposition/Domain.h"

#include <functional>
#include <span>

namespace Ventrix {

class Variable;

// Fields pass through their own variables on the way to and from a domain's store, so that each store of variables
// keeps its one reader and its one writer.

/// Calls `write` while the variables hold only the domain's cells.
void writeDomainFields(const Domain& domain, std::span<Variable* const> variables, const std::function<void()>& write);

/// Calls `read` for each domain, the first one last, and leaves the variables with the values of all of them. A field
/// that no domain has ends up empty; it throws for one that only some have, except for an error field, which is then
/// left empty.
void mergeDomainFields(std::span<const Domain> domains, std::span<Variable* const> variables, int modelCellCount,
                       const std::function<void(const Domain&)>& read);

} // namespace Ventrix
