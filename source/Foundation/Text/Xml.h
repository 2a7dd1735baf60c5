#pragma once

#include <string>
#include <string_view>

namespace Utilities {

/// The text fit for an element or for an attribute in either kind of quotes.
std::string escapeXml(std::string_view text);

} // namespace Utilities
