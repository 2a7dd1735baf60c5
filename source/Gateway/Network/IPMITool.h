#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace Gateway {

/// Asked while a run waits: true when the run must stop.
using StopRequested = std::function<bool()>;

/// One run of the ipmiutil program, found on the search path.
struct IPMIToolRun {
    QStringList arguments;
    /// Given to the program in its environment only, as IPMI_PASSWORD, for the "-E" among the arguments: a command
    /// line is readable by every local user.
    QString password;
    StopRequested stop;                 ///< asked every second; may be empty
    std::chrono::milliseconds limit{0}; ///< a run still going after this is killed; 0 for none
};

struct IPMIToolOutput {
    bool finished = false;                            ///< false when it could not start, was stopped or was killed
    std::string failure;                              ///< why it did not finish; empty when stopped
    std::string errorText;                            ///< its error stream, with "\n" line ends
    std::vector<std::string> errorLines, outputLines; ///< the lines that are not empty
};

/// The time that a FRU, LAN or sensor query may take before it is killed.
constexpr std::chrono::milliseconds ipmiQueryLimit{30000};

IPMIToolOutput runIPMITool(const IPMIToolRun& run);

/// The fields between "|", empty ones included.
std::vector<std::string> splitFields(const std::string& line);

} // namespace Gateway
