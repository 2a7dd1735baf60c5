#pragma once

#include "Support/Environment.h"
#include "Support/Process.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Support {

/// True in the run that runUnderXvfb starts: there the test draws on the virtual display itself.
bool underXvfb();

/// Runs the current test once more, alone, in a new run of this test program under a virtual X display of 1280x900
/// (or `screen`, "WIDTHxHEIGHT") on Qt's xcb platform, with SUITE_UNDER_XVFB=1 and the given variables ("NAME=value")
/// set.
ProcessResult runUnderXvfb(const std::vector<std::string>& variables = {}, const std::string& screen = "1280x900");

/// Under the virtual display: a window manager that frames and places the windows as a desktop does, for as long as
/// the object lives.
class WindowManager {
public:
    WindowManager();
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    std::unique_ptr<Process> process_;
};

/// True when the file is a PNG picture: the signature, then the header chunk.
bool isPng(const std::filesystem::path& file);

} // namespace Support
