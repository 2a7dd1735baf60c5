#include "Foundation/Faults/StructuredExceptions.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/ProgramSwitches.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#define FAULT_TEXT(tag)                                                                                                \
    "The software encountered an error and should be closed to avoid data corruption, crashes, or other adverse "      \
    "effects. Please contact support for help to resolve the issue, and include the last steps taken before the "      \
    "error occurred in your support request. " tag

const char* structured_exception::what() const noexcept
{
    return FAULT_TEXT("[Unspecified Structured Exception]");
}

const char* access_violation::what() const noexcept
{
    return FAULT_TEXT("[Access Violation]");
}

const char* divide_by_zero::what() const noexcept
{
    return FAULT_TEXT("[Divide by zero error]");
}

const char* execute_handler::what() const noexcept
{
    return FAULT_TEXT("[DLL load failed]");
}

const char* pure_virtual_exception::what() const noexcept
{
    return FAULT_TEXT("[Pure Virtual Function Exception]");
}

namespace {

constexpr int signalExitBase = 128; // as shells report a signal
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

bool translating = false;
bool reportFaults = false;
/// Each thread that calls the installer has its faults translated, the solver's own as much as the main thread's; a
/// thread that never called it takes the system's default path. The flag lives with the thread, so that a later thread
/// that installs the handling does not take it from an earlier one.
thread_local bool faultsHandledHere = false;
std::terminate_handler previousTerminate = nullptr;

void reportFault()
{
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
}

/// Faults of other threads, and signals that somebody sent, take the system's default path.
bool passedOn(int signal, const siginfo_t& info)
{
    if (faultsHandledHere && info.si_code > 0)
        return false;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return true;
}

void translateStructuredException(int signal, siginfo_t* info, void*)
{
    if (passedOn(signal, *info))
        return;
    if (reportFaults)
        reportFault();
    if (signal == SIGSEGV || signal == SIGBUS)
        throw access_violation(info->si_addr);
    if (signal == SIGFPE && (info->si_code == FPE_INTDIV || info->si_code == FPE_FLTDIV))
        throw divide_by_zero(info->si_addr);
    throw structured_exception(info->si_addr);
}

void reportFaultAndExit(int signal, siginfo_t* info, void*)
{
    if (passedOn(signal, *info))
        return;
    reportFault();
    std::_Exit(signalExitBase + signal);
}

/// The compiler gives landing pads only to calls, so a fault elsewhere in a function with clean-ups ends up here.
void terminateAfterFault()
{
    try {
        if (const auto current = std::current_exception())
            std::rethrow_exception(current);
    } catch (const structured_exception& fault) {
        std::fprintf(stderr, "%s\n", fault.what());
        std::_Exit(EXIT_FAILURE);
    } catch (...) {
    }
    previousTerminate();
}

/// A stack of its own lets the handler run after a stack overflow. Each thread needs one, since two faults at once
/// would overwrite each other's frames; it is given back when the thread ends.
class HandlerStack {
public:
    HandlerStack()
    {
        memory_ = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory_ == MAP_FAILED) {
            memory_ = nullptr;
            return;
        }
        const stack_t stack{.ss_sp = memory_, .ss_flags = 0, .ss_size = size};
        sigaltstack(&stack, nullptr);
    }
    ~HandlerStack()
    {
        if (!memory_)
            return;
        const stack_t none{.ss_sp = nullptr, .ss_flags = SS_DISABLE, .ss_size = 0};
        sigaltstack(&none, nullptr);
        munmap(memory_, size);
    }
    HandlerStack(const HandlerStack&) = delete;
    HandlerStack& operator=(const HandlerStack&) = delete;

private:
    static constexpr std::size_t size = 256 * 1024;
    void* memory_ = nullptr;
};

void handleFaults(void (*handler)(int, siginfo_t*, void*))
{
    thread_local const HandlerStack stack;

    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER; // the handler never returns to unblock the signal
    faultsHandledHere = true;
    for (const int signal : faultSignals)
        sigaction(signal, &action, nullptr);
}

} // namespace

/// Replaces the run time's handler for calls of pure virtual functions.
extern "C" void __cxa_pure_virtual()
{
    if (translating)
        throw pure_virtual_exception();
    std::fputs("pure virtual method called\n", stderr);
    std::abort();
}

void installStructuredExceptionHandling()
{
    reportFaults = ProgramSwitches::instance().reportFaults;
    translating = !FileSystem::hasEnvironmentVariable("KV_ORVIX_DISABLE_STRUCTURED_EXCEPTIONS");
    if (translating) {
        handleFaults(translateStructuredException);
        if (!previousTerminate)
            previousTerminate = std::set_terminate(terminateAfterFault);
    } else if (reportFaults) {
        handleFaults(reportFaultAndExit);
    }
}

void removeStructuredExceptionHandling()
{
    translating = false;
    for (const int signal : faultSignals)
        std::signal(signal, SIG_DFL);
}

void showConsoleIfRequested()
{
    static const bool requested = FileSystem::hasEnvironmentVariable("KV_VELTRANESHOWCONSOLE");
    const int terminal = requested ? open("/dev/tty", O_RDWR) : -1;
    if (terminal < 0)
        return;
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        dup2(terminal, stream);
    if (terminal > STDERR_FILENO)
        close(terminal);
}
