// Runs a program, and every process and thread that it starts, under ptrace, and kills the process of the thread that
// enters the Nth write or rename of the files that it is given, counted over all of them in the order the calls come:
// the call is not made, as if the power had gone there. Calls on other files, by any thread or process, are not
// counted, so the kill falls at the same call of those files however the program's other writes (its log, its sockets,
// its event loop's wake-ups, the renames of other processes) fall between them. A filter of system calls stops the
// program at those calls alone; the others run untraced.
//
//   KillOnEntry --call write|rename --when N [--path FILE]... [--folder FOLDER]... --trace TRACE -- PROGRAM [ARGUMENT]...
//
// A call is of FILE when the file that it writes (its descriptor's path), or the source or the target of the rename,
// is FILE or a copy of it put aside to take its place: ".<name of FILE>.<tag>.partial" in FILE's folder; it is of
// FOLDER when one of them lies in FOLDER itself. "write" is each of write, writev, pwrite64, pwritev and pwritev2;
// "rename" each of rename, renameat and renameat2. With N 0 no call is killed. TRACE receives a line for each call
// counted, in the system tracer's form: `<thread> <call>("<path>"[, "<target>"])`, with " = ?" after the one killed
// (a quote or a backslash in a path is escaped with a backslash). The exit code is the program's, or 128 plus the
// number of the signal that ended it.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string call;
    long when = -1; // none given
    std::vector<std::string> paths;
    std::vector<std::string> folders;
    std::string trace;
    std::vector<char*> command;
};

[[noreturn]] void usage(const std::string& why)
{
    std::fprintf(stderr,
                 "KillOnEntry: %s\nUsage: KillOnEntry --call write|rename --when N [--path FILE]... [--folder FOLDER]... "
                 "--trace TRACE -- PROGRAM [ARGUMENT]...\n",
                 why.c_str());
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options options;
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; at += 2) {
        if (at + 1 >= argc)
            usage(std::string(argv[at]) + " needs a value");
        const std::string name = argv[at], value = argv[at + 1];
        if (name == "--call")
            options.call = value;
        else if (name == "--when") {
            // A count that is no whole number, or out of range, would read as 0, no kill, and a sweep built on it
            // would pass without killing anything.
            char* end = nullptr;
            errno = 0;
            options.when = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno == ERANGE || options.when < 0)
                usage("--when is a count of calls, 0 or more: " + value);
        }
        else if (name == "--path")
            options.paths.push_back(std::filesystem::path(value).lexically_normal());
        else if (name == "--folder") {
            const std::filesystem::path folder = std::filesystem::path(value).lexically_normal();
            options.folders.push_back(folder.has_filename() ? folder : folder.parent_path());
        }
        else if (name == "--trace")
            options.trace = value;
        else
            usage("unknown option " + name);
    }
    if (options.call != "write" && options.call != "rename")
        usage("--call is write or rename");
    if (options.when < 0 || (options.paths.empty() && options.folders.empty()) || options.trace.empty() ||
        at + 1 >= argc)
        usage("--when, a --path or a --folder, --trace and a program are needed");
    for (++at; at < argc; ++at)
        options.command.push_back(argv[at]);
    options.command.push_back(nullptr);
    return options;
}

/// The path that the link names, "" when it names none.
std::string linkTarget(const std::string& link)
{
    std::error_code error;
    std::string target = std::filesystem::read_symlink(link, error).string();
    if (error)
        return {};
    if (target.ends_with(" (deleted)"))
        target.resize(target.size() - 10);
    return target;
}

/// The path that a descriptor of the thread is open on; for AT_FDCWD, the thread's working folder.
std::string pathOf(pid_t thread, long descriptor)
{
    const std::string proc = "/proc/" + std::to_string(thread);
    return linkTarget(static_cast<int>(descriptor) == AT_FDCWD ? proc + "/cwd"
                                                                : proc + "/fd/" + std::to_string(descriptor));
}

/// The text at `address` in the thread's memory, read a page at most at a time so that no read crosses into a page
/// that is not mapped.
std::string textAt(pid_t thread, unsigned long long address)
{
    std::string text;
    const long page = sysconf(_SC_PAGESIZE);
    while (text.size() < 4096) {
        char part[4096];
        const std::size_t length = page - (address % page);
        iovec local{part, length}, remote{reinterpret_cast<void*>(address), length};
        const ssize_t read = process_vm_readv(thread, &local, 1, &remote, 1, 0);
        if (read <= 0)
            break;
        if (const void* end = std::memchr(part, '\0', read)) {
            text.append(part, static_cast<const char*>(end) - part);
            return text;
        }
        text.append(part, read);
        address += read;
    }
    return text;
}

/// The path named by the text at `address`, relative to the descriptor `folder` when it is not absolute.
std::string pathAt(pid_t thread, long folder, unsigned long long address)
{
    const std::string path = textAt(thread, address);
    if (path.empty() || path.front() == '/')
        return std::filesystem::path(path).lexically_normal();
    return (std::filesystem::path(pathOf(thread, folder)) / path).lexically_normal();
}

bool isOf(const std::string& path, const std::string& file)
{
    if (path == file)
        return true;
    const std::filesystem::path candidate(path), wanted(file);
    const std::string name = candidate.filename(), prefix = '.' + wanted.filename().string() + '.';
    return candidate.parent_path() == wanted.parent_path() && name.starts_with(prefix) && name.ends_with(".partial") &&
           name.size() > prefix.size() + 8;
}

bool isCounted(const std::string& path, const Options& options)
{
    for (const std::string& file : options.paths)
        if (isOf(path, file))
            return true;
    for (const std::string& folder : options.folders)
        if (std::filesystem::path(path).parent_path() == folder)
            return true;
    return false;
}

std::string quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

/// The calls that the kill counts, as numbers.
std::vector<unsigned> callsOf(const std::string& call)
{
    if (call == "write")
        return {SYS_write, SYS_writev, SYS_pwrite64, SYS_pwritev, SYS_pwritev2};
    return {SYS_rename, SYS_renameat, SYS_renameat2};
}

/// The paths that the call names: the file that it writes, or the source and the target of the rename.
std::vector<std::string> pathsOf(pid_t thread, unsigned long long nr, const __uint64_t* args)
{
    if (nr == SYS_rename)
        return {pathAt(thread, AT_FDCWD, args[0]), pathAt(thread, AT_FDCWD, args[1])};
    if (nr == SYS_renameat || nr == SYS_renameat2)
        return {pathAt(thread, static_cast<long>(args[0]), args[1]), pathAt(thread, static_cast<long>(args[2]), args[3])};
    return {pathOf(thread, static_cast<long>(args[0]))};
}

/// Stops the process, through its tracer, on entry to each of the calls, and lets every other call run.
bool stopAt(const std::vector<unsigned>& calls)
{
#if defined(__x86_64__)
    constexpr unsigned arch = AUDIT_ARCH_X86_64;
#else
#error "the architecture's number for the filter of system calls is not known here"
#endif
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (std::size_t i = 0; i < calls.size(); ++i)
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, calls[i], static_cast<unsigned char>(calls.size() - i), 0));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0)
        return true;
    // Without the right to administer the system, a filter needs the promise that no program gains privileges.
    return errno == EACCES && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    std::ofstream trace(options.trace, std::ios::trunc);
    if (!trace)
        usage("cannot write " + options.trace);

    const pid_t program = fork();
    if (program < 0)
        usage(std::string("cannot start the program: ") + std::strerror(errno));
    if (program == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP); // for the tracer to set its options before the filter stops anything
        if (!stopAt(callsOf(options.call))) {
            std::fprintf(stderr, "KillOnEntry: cannot filter the calls: %s\n", std::strerror(errno));
            _exit(127);
        }
        execvp(options.command[0], options.command.data());
        std::fprintf(stderr, "KillOnEntry: cannot run %s: %s\n", options.command[0], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    if (waitpid(program, &status, 0) != program || !WIFSTOPPED(status))
        usage("the program did not start");
    // Every thread and process of the program is followed, and ends with the tracer.
    ptrace(PTRACE_SETOPTIONS, program, nullptr,
           PTRACE_O_TRACESECCOMP | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
               PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, program, nullptr, nullptr);

    std::set<pid_t> known{program};
    long counted = 0;
    int exitCode = 0;
    while (true) {
        const pid_t thread = waitpid(-1, &status, __WALL);
        if (thread < 0) {
            if (errno == EINTR)
                continue;
            break; // none is left
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            known.erase(thread);
            if (thread == program)
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            continue;
        }
        if (!WIFSTOPPED(status))
            continue;
        const int signal = WSTOPSIG(status);
        const int event = status >> 16;
        int passOn = 0;
        if (event == PTRACE_EVENT_SECCOMP) {
            __ptrace_syscall_info call{};
            if (ptrace(PTRACE_GET_SYSCALL_INFO, thread, sizeof call, &call) > 0 &&
                call.op == PTRACE_SYSCALL_INFO_SECCOMP) {
                const std::vector<std::string> paths = pathsOf(thread, call.seccomp.nr, call.seccomp.args);
                bool counts = false;
                for (const std::string& path : paths)
                    counts |= isCounted(path, options);
                if (counts) {
                    trace << thread << ' ' << options.call << '(';
                    for (std::size_t i = 0; i < paths.size(); ++i)
                        trace << (i > 0 ? ", " : "") << quoted(paths[i]);
                    trace << ')';
                    if (++counted == options.when) {
                        trace << " = ?" << std::endl;
                        // Woken by the kill, the thread leaves its stop without making the call.
                        kill(thread, SIGKILL);
                        continue;
                    }
                    trace << std::endl;
                }
            }
        } else if (event != 0) {
            // A new thread or process, or an exec: the new one reports its own first stop.
        } else if (signal == SIGSTOP && !known.contains(thread)) {
            // The first stop of a thread or process that the program started.
        } else {
            passOn = signal;
        }
        known.insert(thread);
        ptrace(PTRACE_CONT, thread, nullptr, passOn);
    }
    return exitCode;
}
