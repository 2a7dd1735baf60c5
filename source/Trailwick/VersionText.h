#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The release numbers that an installation, a server or a file carries.
namespace Trailwick {

struct ReleaseNumbers {
    int major = 0;
    int minor = 0;
    int servicePack = 0;
    int build = 0;
};

/// A product version file: lines such as "MajorVersion = '2023'," give each number the decimal between the first two
/// single quotes of its line. None when the file cannot be read or no "MajorVersion" line carries a quoted value.
std::optional<ReleaseNumbers> parseVersionFile(const std::string& path);

struct VersionIdParts {
    int a = 0;
    int b = 0;
    int c = 0;
};

/// A compact release id is split by its length: 2 as 1+1 (c is 0), 4 as 2+1+1, 5 as 2+2+1, 6 as 2+2+2, 7 as 2+2+3 and
/// 8 digits as 4+2+2 ("20230101" is 2023.1.1). A piece that is not a number reads as 0. Other lengths are no id.
std::optional<VersionIdParts> parseVersionId(std::string_view id);
/// "a.b.c" of an id, the text itself otherwise.
std::string versionIdToText(std::string_view text);
/// The compact id of a release: "%.2d%.2d%.2d" from major 12 on, "%d%d%d" before.
std::string versionIdOf(int major, int minor, int third);

/// The version of a shared library, from its real name; empty for other files.
std::string getFileVersionString(const std::string& path);

} // namespace Trailwick

namespace Trailwick {
/// The version of a suite program: "a.b.c.d" of its installation's product version file beside it, else empty.
std::string getProgramVersionString(const std::string& path);
} // namespace Trailwick
