#pragma once

#include "Support/Process.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Support {

/// The last line that a program printed, read as JSON.
inline QJsonObject lastJsonLine(const std::string& output)
{
    const std::size_t end = output.find_last_not_of('\n');
    const std::size_t start = output.rfind('\n', end);
    return QJsonDocument::fromJson(QByteArray::fromStdString(output.substr(start == std::string::npos ? 0 : start + 1)))
        .object();
}

/// Runs a Python client's scenario, `script port arguments...`, with Debian's python3, and gives the last line that it
/// printed, read as JSON. A scenario that fails fails the test, with its output and `context` (the server's, say).
inline QJsonObject runJsonScenario(const std::string& script, int port, const std::vector<std::string>& arguments,
                                   const std::string& context)
{
    std::vector<std::string> command{"/usr/bin/python3", script, std::to_string(port)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProcessResult result = run(command);
    EXPECT_EQ(result.exitCode, 0) << result.output << context;
    return lastJsonLine(result.output);
}

} // namespace Support
