#pragma once

#include "Rovarozez/CommandResult.h"

namespace CommandProcessor {

/// Runs a program of the suite, from and in our own folder, to its end. Its output becomes the result's messages and
/// errors as it comes, and a request to stop is passed on to it. True when it ends with the exit code 0.
bool runTool(const std::string& program, const std::vector<std::string>& arguments, CommandResult& result);

} // namespace CommandProcessor
