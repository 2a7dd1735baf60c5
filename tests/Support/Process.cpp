#include "Support/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace Support {

namespace {

/// Whether the running process has a handler of its own for the signal, as the kernel tells in /proc.
bool catchesSignal(pid_t process, int signal)
{
    const std::string status = readFile("/proc/" + std::to_string(process) + "/status");
    const std::size_t field = status.find("SigCgt:");
    if (field == std::string::npos)
        return false;
    const unsigned long long caught = std::stoull(status.substr(field + 7), nullptr, 16);
    return (caught >> (signal - 1) & 1) != 0;
}

} // namespace

bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

Process::Process(const std::vector<std::string>& command)
{
    std::vector<char*> arguments;
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    const std::string outputFile = dir_ / "output";
    writeFile(outputFile, "");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_APPEND, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int error = posix_spawnp(&id_, arguments.front(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("Cannot start " + command.front());
}

Process::~Process()
{
    signal(SIGKILL);
    if (!exitCode_)
        waitpid(id_, nullptr, 0);
}

bool Process::hasEnded()
{
    int status = 0;
    if (!exitCode_ && waitpid(id_, &status, WNOHANG) == id_)
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode_.has_value();
}

bool Process::waitForOutput(std::string_view text)
{
    const auto isWritten = [&] { return output().find(text) != std::string::npos; };
    waitUntil([&] { return hasEnded() || isWritten(); });
    return isWritten();
}

void Process::signal(int number)
{
    if (!hasEnded())
        kill(id_, number);
}

ProcessResult Process::wait()
{
    while (!waitUntil([&] { return hasEnded(); }))
        signal(SIGKILL);
    return {*exitCode_, output()};
}

bool Process::catchesFaults()
{
    constexpr int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
    // Every one, not the first: a sanitizer catches some of them itself before the program's own start-up runs.
    const auto catchesAll = [&] {
        return std::ranges::all_of(faults, [&](int fault) { return catchesSignal(id_, fault); });
    };
    waitUntil([&] { return catchesAll() || hasEnded(); });
    return !hasEnded() && catchesAll();
}

} // namespace Support

double Support::Process::peakResidentMiB() const
{
    std::istringstream status(readFile("/proc/" + std::to_string(id_) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024;
    return 0;
}
