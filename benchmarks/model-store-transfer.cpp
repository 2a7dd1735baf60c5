// The model store's transfer of a large result archive: the REST client uploads it and downloads it again over
// HTTPS from a real server on loopback, and both processes must stay below 200 MB resident however large the file.
//
//     build/benchmarks/model-store-transfer [GiB]      (2 by default)
//
// It prints the rate of each direction and the peak resident memory (VmHWM) of the client and of the server.

#include "ModelStore/ModelStoreRestClient.h"
#include "Support/Environment.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>

namespace {

double peakResidentMegabytes(const std::string& statusFile)
{
    std::ifstream status(statusFile);
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

void writeArchive(const std::string& path, std::uint64_t bytes)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (std::uint64_t written = 0; written < bytes;) {
        for (std::uint64_t& word : block)
            word = (state = state * 6364136223846793005ull + 1442695040888963407ull);
        const std::uint64_t n = std::min<std::uint64_t>(bytes - written, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

bool sameFiles(const std::string& a, const std::string& b)
{
    return Support::run({"cmp", "-s", a, b}).exitCode == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const double gib = argc > 1 ? std::stod(argv[1]) : 2.0;
    const auto bytes = static_cast<std::uint64_t>(gib * 1024 * 1024 * 1024);

    Support::TempDir dir;
    const Support::ScopedVariable config("XDG_CONFIG_HOME", dir / "config");
    const Support::ScopedVariable data("XDG_DATA_HOME", dir / "data");
    if (Support::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir / "key.pem", "-out",
                      dir / "cert.pem", "-days", "1", "-subj", "/CN=127.0.0.1"})
            .exitCode != 0)
        return 1;
    const std::string server = Support::programPath("ModelStoreServer");
    FILE* admin = ::popen((server + " --data " + (dir / "store") + " add-user bench --roles 3,6").c_str(), "w");
    std::fputs("bench password\n", admin);
    if (::pclose(admin) != 0)
        return 1;
    Support::Process store(
        {server, "--data", dir / "store", "--cert", dir / "cert.pem", "--key", dir / "key.pem", "--port", "0"});
    std::smatch port;
    std::string output;
    Support::waitUntil([&] {
        output = store.output();
        return store.hasEnded() || std::regex_search(output, port, std::regex("Listening on 127\\.0\\.0\\.1:(\\d+)\n"));
    });
    if (port.empty())
        return 1;

    fmt::print("Writing a {:.1f} GiB archive...\n", gib);
    writeArchive(dir / "results.zip", bytes);

    ModelServer::ModelStoreRestClient client(QString("https://127.0.0.1:") + QString::fromStdString(port[1]), {}, true);
    QString error;
    if (!client.logIn("bench", "bench password", error))
        return fmt::print(stderr, "{}\n", error.toStdString()), 1;

    using Clock = std::chrono::steady_clock;
    QString id;
    auto start = Clock::now();
    if (!client.uploadFile(QString::fromStdString(dir / "results.zip"), "results.zip", "ResultFiles", id, error))
        return fmt::print(stderr, "{}\n", error.toStdString()), 1;
    const double up = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    if (!client.downloadFile(id, "ResultFiles", QString::fromStdString(dir / "back.zip"), error))
        return fmt::print(stderr, "{}\n", error.toStdString()), 1;
    const double down = std::chrono::duration<double>(Clock::now() - start).count();

    const double clientPeak = peakResidentMegabytes("/proc/self/status");
    const double serverPeak = peakResidentMegabytes(fmt::format("/proc/{}/status", store.id()));
    const bool same = sameFiles(dir / "results.zip", dir / "back.zip");
    const double mib = static_cast<double>(bytes) / (1024 * 1024);
    fmt::print("upload    {:8.1f} s  {:7.1f} MiB/s\n", up, mib / up);
    fmt::print("download  {:8.1f} s  {:7.1f} MiB/s\n", down, mib / down);
    fmt::print("peak resident: client {:.0f} MB, server {:.0f} MB (limit 200 MB each)\n", clientPeak, serverPeak);
    fmt::print("the download is {}the upload\n", same ? "" : "NOT ");
    return same && clientPeak < 200 && serverPeak < 200 ? 0 : 2;
}
