// Times Trailwick's archive (topology, report and zip) of a computer whose server lists name 0 or 10 servers that
// refuse connections or accept and never answer, and of one whose journal holds a million entries, with the peak
// memory of each run.

#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QTcpServer>

#include <fmt/core.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

namespace {

struct Figures {
    double seconds = 0;
    long peakKiB = 0;
    int exitCode = -1;
};

Figures runMeasured(const std::vector<std::string>& command)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& part : command)
            argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

Figures archive(const Support::TempDir& dir, const std::string& list, const std::string& path)
{
    Support::writeFile(dir / "config/Orvix/1.0/QuorvaneSolverQueueList.csv", list);
    std::filesystem::remove(dir / "d.zip");
    return runMeasured({"/usr/bin/env", "HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir / "config",
                        "XDG_DATA_HOME=" + dir / "data", "XDG_DATA_DIRS=" + dir / "none", "QT_QPA_PLATFORM=offscreen",
                        "PATH=" + path, Support::programPath("Trailwick"), "-archive", dir / "d.zip"});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const Support::TempDir dir;
    Support::writeFile(dir / "data/Orvix/installations/Orvix.ini",
                       "[Installation]\nPublisher=Veltrane Ltd\nDisplayName=Veltrane Orvix\nInstallLocation=" +
                           dir / "bin" + "/\n");
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::copy_file("/bin/true", dir / "bin/Helmstead");
    Support::writeFile(dir / "bin/shared/EntityModel/ProductVersion.json",
                       "'MajorVersion': '2023'\n'MinorVersion': '1'\n'SPVersion': '1'\n");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";

    const auto report = [](const char* name, const Figures& f) {
        std::cout << fmt::format("{:<34} {:8.2f} s {:8.1f} MiB peak (exit {})", name, f.seconds, f.peakKiB / 1024.0,
                                 f.exitCode)
                  << std::endl;
    };
    report("no server", archive(dir, "", path));

    std::string refusing;
    for (int i = 0; i < 10; ++i)
        refusing += fmt::format("127.0.0.{},{},0\n", i + 1, Support::reservedPort());
    report("10 servers that refuse", archive(dir, refusing, path));

    // Listening sockets that are never accepted from: the connection stands, and nothing ever answers.
    std::vector<std::unique_ptr<QTcpServer>> silent;
    std::string silentList;
    for (int i = 0; i < 10; ++i) {
        auto& server = silent.emplace_back(std::make_unique<QTcpServer>());
        server->listen(QHostAddress::LocalHost, 0);
        silentList += fmt::format("127.0.0.1,{},0\n", server->serverPort());
    }
    report("10 servers that never answer", archive(dir, silentList, path));

    // A journal of a million entries, a tenth of which name the suite.
    Support::writeFile(dir / "journal/journalctl",
                       "#!/usr/bin/python3\nimport sys\nout = sys.stdout\n"
                       "for i in range(1000000):\n"
                       "    m = 'Orvix job %d started' % i if i % 10 == 0 else 'kernel: event %d' % i\n"
                       "    out.write('{\"MESSAGE\":\"%s\",\"PRIORITY\":\"6\",\"__REALTIME_TIMESTAMP\":\"%d\"}\\n' % "
                       "(m, 1672531200000000 + i))\n");
    std::filesystem::permissions(dir / "journal/journalctl", std::filesystem::perms::owner_all);
    report("a journal of 10^6 entries", archive(dir, "", dir / "journal" + ":" + path));
}
