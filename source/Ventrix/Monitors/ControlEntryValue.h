#pragma once

namespace Ventrix {

class AttributeContext;
struct ControlEntry;

/// Evaluates `AttributeContext::regionValue` on the project's own regions and variables. Collective.
float controlEntryValue(const AttributeContext& context, const ControlEntry& entry, bool exact);

} // namespace Ventrix
