#include "Foundation/FileSystem/SuiteSettings.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/Strings.h"

#include <fmt/core.h>

#include <stdexcept>

namespace FileSystem {

std::string configPath(std::string_view relative)
{
    return Path::join(Path::join(getApplicationDirectory(), "config"), relative);
}

std::string suiteSetting(std::string_view key)
{
    const std::string path = configPath("suite.settings");
    Kvifstream file(path);
    for (std::string text; CustomStreams::getlineWithoutCR(file, text);) {
        const std::string_view line = text;
        const std::size_t equals = line.find('=');
        if (equals == line.npos || Utilities::trim(line.substr(0, equals)) != key)
            continue;
        if (const std::string_view value = Utilities::trim(line.substr(equals + 1)); !value.empty())
            return std::string(value);
    }
    throw std::runtime_error(fmt::format("The setting {} is missing from {}", key, path));
}

} // namespace FileSystem
