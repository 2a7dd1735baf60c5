#pragma once

#include <string>
#include <string_view>

/// "Mon Jan 02 2023 12:00:00 1.0  1.0.0.100": the time of the newest commit, the release, and the full version, whose
/// last part counts the commits.
std::string_view buildBanner();

/// The banner's text after its last ".".
std::string buildNumber();
