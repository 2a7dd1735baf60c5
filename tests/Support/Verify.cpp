#include "Support/Verify.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cmath>

namespace Support {

void verify(std::string_view name, double measured, double reference, double tolerance, std::source_location where)
{
    const auto line = fmt::format("VERIFY {} measured={:.7g} reference={:.7g} tolerance={:.3g}", name, measured,
                                  reference, tolerance);
    fmt::print("{}\n", line);
    if (!(std::abs(measured - reference) <= tolerance)) // written so that NaN fails
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << name << " misses its reference";
}

void verifyRelative(std::string_view name, double measured, double reference, double fraction,
                    std::source_location where)
{
    verify(name, measured, reference, std::abs(reference) * fraction, where);
}

} // namespace Support
