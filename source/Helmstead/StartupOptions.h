#pragma once

#include <string>
#include <vector>

namespace Helmstead {

/// What a start of the program is asked to do.
enum class Mode { None, Show, Stop, Terminate, IsRunning };

struct StartupOptions {
    Mode mode = Mode::None;
    bool testMode = false;       ///< runs beside any instance, and talks to none
    bool siblingProduct = false; ///< "-kq"
};

/// Options match without regard to case; the last mode given wins, and other arguments are passed over.
StartupOptions parseStartupOptions(const std::vector<std::string>& arguments);

} // namespace Helmstead
