#pragma once

#include <string>
#include <string_view>

/// "Mon Jan 02 2023 12:00:00 1.0  1.0.0.100": the time of the newest commit, the release, and the full version, whose
/// last part counts the commits. The full version names the settings folder and the versioned variables, and so
/// stays as it is; what a user is shown is `versionStatement`.
std::string_view buildBanner();

/// The banner's text after its last ".".
std::string buildNumber();

/// The suite's release, "2023.1.1": the release label "2023.1 HF1" of the servers' names and settings, in figures.
inline constexpr std::string_view releaseVersion = "2023.1.1";

/// "2023.1.1, build 100 of Mon Jan 02 2023 12:00:00": the release and this build, as every program states its
/// version.
std::string versionStatement();
