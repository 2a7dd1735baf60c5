#pragma once

#include <optional>
#include <string>
#include <vector>

namespace FileSystem {

// A variable is set when it is not empty. One named "KV_X" that is not set falls back to "X".

bool hasEnvironmentVariable(const std::string& name);
std::optional<std::string> getOptionalEnvironmentVariable(const std::string& name);
std::string getEnvironmentVariable(const std::string& name, const std::string& defaultValue = {});
/// For this process and those that it starts.
bool setEnvironmentVariable(const std::string& name, const std::string& value);

/// The arguments of this process, the program first. The first call also notes the start directory.
const std::vector<std::string>& getArguments();
std::vector<std::string> getArguments(int argc, const char* const* argv);

/// The full path of the running program.
std::string getApplicationPath();
/// The directory of the running program, beside which lie config/ and the suite's other programs.
std::string getApplicationDirectory();
/// The user's: XDG_CONFIG_HOME, or "~/.config".
std::string getConfigurationFolder();

} // namespace FileSystem
