#pragma once

#include <string>

namespace Tools {
class ToolProgress;
}

namespace CFDSolveJob {

struct CFDJobSettings;

/// Tells `progress`, which may be null, the settings that decide a run, one on each line.
void logJobSettings(Tools::ToolProgress* progress, const CFDJobSettings& settings, const std::string& modelPath,
                    const std::string& version, const std::string& outputModelPath);

} // namespace CFDSolveJob
