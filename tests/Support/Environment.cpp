#include "Support/Environment.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>

namespace Support {
namespace {

std::string shellQuoted(std::string_view word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::string sourcePath(std::string_view relative)
{
    return SOURCE_DIR "/" + std::string(relative);
}

std::string programPath(std::string_view name)
{
    return BIN_DIR "/" + std::string(name);
}

std::string toolPath(std::string_view name)
{
    return TOOLS_DIR "/" + std::string(name);
}

std::string pythonPath()
{
    return PYTHON;
}

ProcessResult run(const std::vector<std::string>& command)
{
    std::string line = "exec";
    for (const auto& word : command)
        line += ' ' + shellQuoted(word);
    FILE* pipe = popen((line + " 2>&1 </dev/null").c_str(), "r");
    if (!pipe)
        throw std::runtime_error("Cannot run " + line);

    ProcessResult result;
    char buffer[4096];
    while (const size_t size = fread(buffer, 1, sizeof buffer, pipe))
        result.output.append(buffer, size);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
{
    if (const char* previous = std::getenv(name_.c_str()))
        previous_ = previous;
    assign(value);
}

ScopedVariable::~ScopedVariable()
{
    assign(previous_);
}

void ScopedVariable::assign(const std::optional<std::string>& value) const
{
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

} // namespace Support
