#include "Sandbox.h"

#include "Foundation/Zip/ZipStream.h"
#include "Support/Process.h"

#include <execinfo.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>

namespace Fuzz {
namespace {

namespace fs = std::filesystem;
using namespace Support;

constexpr int processorSeconds = 10;
constexpr int sanitizerSlowdown = 4;
constexpr long megabytes = 2000;
constexpr int signalExitBase = 128;

std::string findProgram(const std::string& name)
{
    const char* folder = std::getenv("FUZZ_PROGRAMS");
    return folder ? fs::absolute(fs::path(folder) / name).string() : programPath(name);
}

/// The address sanitizer reserves terabytes of addresses, so it has to keep to the limit by itself.
Command limits()
{
    static const bool sanitized = run({"grep", "-q", "__asan_init", findProgram("Nestrel")}).exitCode == 0;
    const auto time = [](int seconds) {
        return "--cpu=" + std::to_string(seconds) + ':' + std::to_string(seconds + 1);
    };
    if (!sanitized)
        return {"prlimit", "--core=0", time(processorSeconds), "--as=" + std::to_string(megabytes << 20)};
    const std::string memory = std::to_string(megabytes);
    return {"ASAN_OPTIONS=detect_leaks=0:handle_abort=1:max_allocation_size_mb=" + memory +
                ":hard_rss_limit_mb=" + memory,
            "UBSAN_OPTIONS=print_stacktrace=1", "prlimit", "--core=0", time(processorSeconds * sanitizerSlowdown)};
}

void limitThisProcess()
{
    const auto limit = [](auto resource, rlim_t soft) {
        const rlimit value{soft, soft + 1};
        setrlimit(resource, &value);
    };
    limit(RLIMIT_CORE, 0);
    alarm(processorSeconds * sanitizerSlowdown * 3); // for a wait that never ends
#ifdef __SANITIZE_ADDRESS__
    limit(RLIMIT_CPU, processorSeconds * sanitizerSlowdown);
#else
    limit(RLIMIT_CPU, processorSeconds);
    limit(RLIMIT_AS, megabytes << 20);
    std::set_new_handler([] {
        std::cerr << "bad_alloc" << std::endl;
        std::abort();
    });
    for (const int fatal : {SIGSEGV, SIGABRT, SIGFPE, SIGXCPU})
        std::signal(fatal, [](int number) {
            void* frames[12];
            backtrace_symbols_fd(frames, backtrace(frames, std::size(frames)), STDERR_FILENO);
            std::_Exit(signalExitBase + number);
        });
#endif
}

} // namespace

Sandbox::Sandbox(const Files& files)
{
    fs::create_directories(folder());
    for (const auto& [name, bytes] : files)
        writeFile(*this / name, bytes);
}

Files Sandbox::files() const
{
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(folder()))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder())] = readFile(entry.path());
    return files;
}

std::string Sandbox::content(const std::string& name) const
{
    return FileSystem::readZippedFile(*this / name).value_or(readFile(*this / name));
}

void Sandbox::setContent(const std::string& name, const std::string& bytes) const
{
    if (!FileSystem::readZippedFile(*this / name))
        writeFile(*this / name, bytes);
    else if (!FileSystem::writeZippedFile(*this / name, bytes))
        throw std::runtime_error("Cannot write " + name);
}

ProcessResult Sandbox::run(const Command& command) const
{
    // The programs would turn a crash into an ordinary failure.
    Command words = {"env",
                     "-C",
                     folder(),
                     "KV_ORVIX_DISABLE_STRUCTURED_EXCEPTIONS=1",
                     "MALLOC_ARENA_MAX=1",
                     "OMPI_MCA_mpi_yield_when_idle=1",
                     "XDG_CONFIG_HOME=" + root_ / "user",
                     "KV_ORVIX_KEY_FILE=" + root_ / "user/keys"};
    std::ranges::copy(limits(), std::back_inserter(words));
    words.push_back(findProgram(command.front()));
    words.insert(words.end(), command.begin() + 1, command.end());
    return Process(words).wait();
}

ProcessResult Sandbox::call(const std::function<bool()>& function) const
{
    const std::string output = root_ / "output";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("Cannot fork.");
    if (child == 0) {
        try {
            std::ignore = std::freopen(output.c_str(), "w", stderr);
            dup2(fileno(stderr), STDOUT_FILENO);
            fs::current_path(folder());
            limitThisProcess();
            std::_Exit(function() ? 0 : 1);
        } catch (const std::exception& error) {
            std::cerr << error.what() << std::endl;
        }
        std::_Exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : signalExitBase + WTERMSIG(status), readFile(output)};
}

std::string faultOf(const ProcessResult& result)
{
    for (const char* sign : {"Sanitizer", "runtime error:", "bad_alloc", "Insufficient memory", "bad_array_new_length",
                             "max_size()", "_M_default_append", "vector::reserve", "_M_create"})
        if (result.output.find(sign) != std::string::npos)
            return sign;
    const int signal = result.exitCode - signalExitBase;
    if (signal == SIGXCPU || signal == SIGALRM || signal == SIGKILL)
        return "hang";
    return signal > 0 && signal < NSIG ? "signal " + std::to_string(signal) : "";
}

} // namespace Fuzz

/// For `Sandbox::call`.
extern "C" const char* __asan_default_options()
{
    return "handle_abort=1:max_allocation_size_mb=2000";
}
