#pragma once

#include "Support/Environment.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Support {

/// True in the run that runUnderXvfb starts: there the test draws on the virtual display itself.
bool underXvfb();

/// Runs the current test once more, alone, in a new run of this test program under a virtual X display of 1280x900
/// on Qt's xcb platform, with SUITE_UNDER_XVFB=1 and the given variables ("NAME=value") set.
ProcessResult runUnderXvfb(const std::vector<std::string>& variables = {});

/// True when the file is a PNG picture: the signature, then the header chunk.
bool isPng(const std::filesystem::path& file);

} // namespace Support
