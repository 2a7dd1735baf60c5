#pragma once

#include <optional>
#include <string>
#include <vector>

namespace FileSystem {

// One named "KV_X" that is not there falls back to "X".

/// Whether the variable is defined, whatever its value: a switch that is defined empty is set. Here a shell keeps a
/// variable given no value (`export NAME=`), and that is how a switch is commonly turned on, so it must not read as
/// off; the value readers below still take an empty value for none.
bool hasEnvironmentVariable(const std::string& name);
/// The value, when it is not empty: an empty folder or name is none.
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
