#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class QProcess;
class QTemporaryFile;

namespace Utilities::ProcessHelpers {

class CoreClaims;

struct ProcessEnvironment {
    bool inheritSystemEnvironment = true;
    std::map<std::string, std::string> variables;

    void setVariable(const std::string& name, const std::string& value) { variables[name] = value; }
    /// Puts `folder` in front of a search path, which starts as this process's.
    void prependToVariable(const std::string& name, const std::string& folder);
};

/// What child process to start.
// One plain value, in place of a tree of definitions that each answer for themselves: every definition is built once
// and read at once to start its process, so the solver's, the site script's and each launcher's are functions that
// fill this value, and nothing is left to ask a definition later. What a launcher wraps stays in its arguments, and
// what must live as long as the process (a converted machine file, the claimed cores) goes with the value.
struct ProcessDefinition {
    std::string program;
    std::vector<std::string> arguments{};
    std::string workingDirectory{}; ///< empty: the current one
    ProcessEnvironment environment{};
    /// A file that an argument names. It goes with the last copy of the definition.
    std::shared_ptr<QTemporaryFile> temporaryFile{};
    /// The cores that the arguments bind the ranks to, held for the job as long as the definition lives.
    std::shared_ptr<const CoreClaims> cores{};

    void applyTo(QProcess& process) const;
    /// For a log; no shell ever sees it.
    std::string commandLine() const;
    /// A relative program is looked for in the working directory.
    bool executableFound() const;
};

bool isExecutable(const std::string& path);

} // namespace Utilities::ProcessHelpers
