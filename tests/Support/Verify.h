#pragma once

#include <source_location>
#include <string_view>

namespace Support {

/// Prints "VERIFY <name> measured=<x> reference=<y> tolerance=<t>" and fails the test unless the figure lies within
/// the absolute `tolerance` of its reference. `name` has no blanks.
void verify(std::string_view name, double measured, double reference, double tolerance,
            std::source_location where = std::source_location::current());

/// The same with the tolerance as a fraction of the reference.
void verifyRelative(std::string_view name, double measured, double reference, double fraction,
                    std::source_location where = std::source_location::current());

} // namespace Support
