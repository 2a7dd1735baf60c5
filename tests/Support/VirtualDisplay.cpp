#include "Support/VirtualDisplay.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <stdexcept>
#include <string_view>

namespace Support {
namespace {

constexpr const char* marker = "SUITE_UNDER_XVFB";

} // namespace

bool underXvfb()
{
    const char* value = std::getenv(marker);
    return value && std::string_view(value) == "1";
}

ProcessResult runUnderXvfb(const std::vector<std::string>& variables, const std::string& screen)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        throw std::logic_error("runUnderXvfb is called from a test");
    std::vector<std::string> command = {
        "xvfb-run", "-a", "-s", "-screen 0 " + screen + "x24", "env", "QT_QPA_PLATFORM=xcb", std::string(marker) + "=1"};
    command.insert(command.end(), variables.begin(), variables.end());
    command.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    command.push_back("--gtest_filter=" + std::string(test->test_suite_name()) + "." + test->name());
    return run(command);
}

WindowManager::WindowManager()
{
    // Its theme and settings are the system's, whatever folders the test gives the programs.
    process_ = std::make_unique<Process>(std::vector<std::string>{
        "env", "XDG_DATA_DIRS=/usr/local/share:/usr/share", "XDG_CONFIG_DIRS=/etc/xdg", "XDG_CONFIG_HOME=/nonexistent",
        "openbox", "--sm-disable"});
    // Ready once it has said so on the root window.
    for (int tries = 0; tries < 100 && !process_->hasEnded(); ++tries) {
        if (run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).output.find("window id") != std::string::npos)
            return;
        usleep(100000);
    }
    throw std::runtime_error("the window manager did not start: " + process_->output());
}

WindowManager::~WindowManager() = default;

bool isPng(const std::filesystem::path& file)
{
    if (!std::filesystem::is_regular_file(file))
        return false;
    const std::string bytes = readFile(file.string());
    return bytes.size() > 16 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n" && bytes.substr(12, 4) == "IHDR";
}

} // namespace Support
