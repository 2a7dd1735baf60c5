#include "Trailwick/VersionText.h"

#include "Foundation/FileSystem/FileMetaData.h"
#include "Foundation/FileSystem/Path.h"

#include <fmt/format.h>

#include <charconv>
#include <fstream>

namespace Trailwick {

namespace {

int number(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

} // namespace

std::optional<ReleaseNumbers> parseVersionFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    ReleaseNumbers numbers;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        const std::size_t open = line.find('\'');
        const std::size_t close = open == std::string::npos ? open : line.find('\'', open + 1);
        if (close == std::string::npos)
            continue;
        // As atoi reads it: leading digits, 0 without.
        const std::string quoted = line.substr(open + 1, close - open - 1);
        const int value = std::atoi(quoted.c_str());
        if (line.find("MajorVersion") != std::string::npos) {
            numbers.major = value;
            found = true;
        }
        if (line.find("MinorVersion") != std::string::npos)
            numbers.minor = value;
        if (line.find("SPVersion") != std::string::npos)
            numbers.servicePack = value;
        if (line.find("BuildNumber") != std::string::npos)
            numbers.build = value;
    }
    return found ? std::optional(numbers) : std::nullopt;
}

std::optional<VersionIdParts> parseVersionId(std::string_view id)
{
    const auto piece = [&](std::size_t first, std::size_t count) { return number(id.substr(first, count)); };
    switch (id.size()) {
    case 2: return VersionIdParts{piece(0, 1), piece(1, 1), 0};
    case 4: return VersionIdParts{piece(0, 2), piece(2, 1), piece(3, 1)};
    case 5: return VersionIdParts{piece(0, 2), piece(2, 2), piece(4, 1)};
    case 6: return VersionIdParts{piece(0, 2), piece(2, 2), piece(4, 2)};
    case 7: return VersionIdParts{piece(0, 2), piece(2, 2), piece(4, 3)};
    // The releases named by their year, such as 2023.1.1. All digits, so that "17.1.0.1" stays a text.
    case 8:
        if (id.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        return VersionIdParts{piece(0, 4), piece(4, 2), piece(6, 2)};
    default: return std::nullopt;
    }
}

std::string versionIdToText(std::string_view text)
{
    const std::optional<VersionIdParts> parts = parseVersionId(text);
    return parts ? fmt::format("{}.{}.{}", parts->a, parts->b, parts->c) : std::string(text);
}

std::string versionIdOf(int major, int minor, int third)
{
    return major > 11 ? fmt::format("{:02d}{:02d}{:02d}", major, minor, third)
                      : fmt::format("{}{}{}", major, minor, third);
}

std::string getFileVersionString(const std::string& path)
{
    if (FileSystem::Path::getLastToken(path).find(".so") == std::string::npos)
        return {};
    const FileSystem::FileMetaData data(path);
    return data.hasMetaData() ? data.getFileVersion().toString() : std::string();
}

} // namespace Trailwick

namespace Trailwick {

std::string getProgramVersionString(const std::string& path)
{
    const std::optional<ReleaseNumbers> numbers =
        parseVersionFile(FileSystem::Path::stripLastToken(path) + "/shared/EntityModel/ProductVersion.json");
    return numbers ? fmt::format("{}.{}.{}.{}", numbers->major, numbers->minor, numbers->servicePack, numbers->build)
                   : std::string();
}

} // namespace Trailwick
