#pragma once

#include <string>
#include <string_view>

namespace FileSystem {

/// The path of a file in the config folder beside the programs.
std::string configPath(std::string_view relative);

/// The value of `key` in config/suite.settings. Throws std::runtime_error, naming both, when it has none.
std::string suiteSetting(std::string_view key);

} // namespace FileSystem
