#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Support {

/// The path of a file of the repository, such as "examples/data-hall.xml".
std::string sourcePath(std::string_view relative);
/// The path of a built program, such as "Ventrix".
std::string programPath(std::string_view name);
/// The path of a tool of the tests, such as "KillOnEntry".
std::string toolPath(std::string_view name);
/// The Python that has VTK and SciPy.
std::string pythonPath();

struct ProcessResult {
    int exitCode = 0;   ///< 128 plus the signal's number when a signal ended it
    std::string output; ///< standard output and standard error together
};

/// Runs a program with its arguments to its end.
ProcessResult run(const std::vector<std::string>& command);

/// Sets an environment variable, or removes it, until the end of the scope.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void assign(const std::optional<std::string>& value) const;

    std::string name_;
    std::optional<std::string> previous_;
};

/// False in the sanitizers' build, whose shadow memory and checks make a server's resident memory and processor time
/// no measure of its code: tests that bound them check the bound in the optimised build only, and still run there.
#ifdef __SANITIZE_ADDRESS__
constexpr bool measuresResources = false;
/// How much slower the sanitizers' build runs a program.
constexpr int sanitizerSlowdown = 4;
#else
constexpr bool measuresResources = true;
constexpr int sanitizerSlowdown = 1;
#endif

} // namespace Support
