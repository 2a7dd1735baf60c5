// Times the queue service: a 1 GiB archive up and back, a 1 GiB progress cache read, and with 1,000 jobs a save of
// the state and "requestCurrentQueueData". The service is the real program, on a free loopback port, with its folders
// in a temporary one; MB/s are 10^6 bytes a second and peak memory is the service's VmHWM.
//
//     build/benchmarks/solver-queue [GiB]
#include "ServiceLayer/ServiceClient.h"
#include "SolverQueue/Manager.h"
#include "SolverQueue/Server.h"

#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QThread>

#include <fmt/core.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include <csignal>

#include <pwd.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

/// Where the queue keeps the copied archive: in the folder of the account that runs the client, whatever its hello
/// says.
QString remoteArchive()
{
    const passwd* account = getpwuid(geteuid());
    return QString::fromStdString("/" + std::string(account ? account->pw_name : std::to_string(geteuid())) +
                                  "@desk/big.zip/v/big.zip");
}

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string peakMemory(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return line.substr(6, line.find_last_not_of(' ') - 5);
    return "?";
}

std::string options(const std::string& values)
{
    return "<Job_Submit_Options>" + values + "</Job_Submit_Options>";
}

class Service {
public:
    explicit Service(const Support::TempDir& root) : root_(root)
    {
        port = Support::reservedPort();
        Support::writeFile(root / "config/Orvix/Services/QuorvaneSolverQueue.ini",
                           "Port=" + std::to_string(port) + "\nLogLevel=5\n");
        process = std::make_unique<Support::Process>(
            std::vector<std::string>{"env", "XDG_CONFIG_HOME=" + (root / "config"), "XDG_DATA_HOME=" + (root / "data"),
                                     "XDG_RUNTIME_DIR=" + root.path(), Support::programPath("QuorvaneSolverQueue")});
        for (int i = 0; i < 200 && !connectClient(); ++i)
            QThread::msleep(50);
        if (!client->isConnected())
            throw std::runtime_error("The service does not answer: " + process->output());
    }
    ~Service()
    {
        process->signal(SIGTERM);
        process->wait();
    }
    bool connectClient()
    {
        client = std::make_unique<ServiceClient>(ClientHello{"bench", "desk", "benchmark", 2, 20230101});
        return client->connectToServer("127.0.0.1", port, 100);
    }

    int port = 0;
    std::unique_ptr<Support::Process> process;
    std::unique_ptr<ServiceClient> client;

private:
    const Support::TempDir& root_;
};

std::string jobIdOf(const ServiceMessage& message)
{
    const std::string xml = message.getStringData();
    const std::size_t at = xml.find("<JobId>");
    return at == std::string::npos ? "" : xml.substr(at + 7, xml.find('<', at + 7) - at - 7);
}

} // namespace

int main(int argc, char** argv)
{
    const double gibibytes = argc > 1 ? std::atof(argv[1]) : 1.0;
    const auto size = static_cast<qint64>(gibibytes * (1u << 30));
    QCoreApplication application(argc, argv);
    const Support::TempDir root;
    {
        // The archive up, checked (it is no solve archive, so its job fails), and back.
        Service service(root);
        ServiceClient& client = *service.client;
        {
            std::ofstream archive(root / "big.zip", std::ios::binary);
            std::string block(1 << 20, '\0');
            std::mt19937_64 random(1);
            for (auto& byte : block)
                byte = static_cast<char>(random());
            for (qint64 written = 0; written < size; written += static_cast<qint64>(block.size()))
                archive.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        client.sendMessage(ServiceMessage::bytes(
            "addJob",
            {options("<Original_File_Name>/b/big.zip</Original_File_Name><Remote_File_Name>big.zip"
                     "</Remote_File_Name><Version_Folder>v</Version_Folder><File_Transfer_Options><Copy_to_Server>Yes"
                     "</Copy_to_Server></File_Transfer_Options><Manual_Submit>Yes</Manual_Submit>")}));
        const std::optional<ServiceMessage> added = client.waitForResponse("JobAdded");
        if (!added || added->getId() != "JobAdded")
            throw std::runtime_error("The job was not added");
        const std::string job = jobIdOf(*added);
        const auto up = Clock::now();
        client.connection()->sendFileInThread(QString::fromStdString(root / "big.zip"), remoteArchive());
        while (true) {
            const std::optional<ServiceMessage> state = client.waitForResponse("JobReceiveState", 600, 1000);
            if (!state || state->getData().contains("File Received"))
                break;
        }
        const double upTime = seconds(up);
        const Support::TempDir fetched;
        client.connection()->setFileReceiveLocation(QString::fromStdString(fetched.path()));
        const auto back = Clock::now();
        client.sendMessage(ServiceMessage::text("retreiveJob", QString::fromStdString(job)));
        const bool received = client.waitForFile(remoteArchive(), 600000);
        const double backTime = seconds(back);
        fmt::print("archive of {:.2f} GiB up: {:.0f} MB/s, back: {:.0f} MB/s{}, service peak memory {}\n", gibibytes,
                   size / upTime / 1e6, size / backTime / 1e6, received ? "" : " (not received)",
                   peakMemory(service.process->id()));
        std::filesystem::remove(root / "big.zip");
    }
    {
        // A progress cache of that size, read back in answers of 16 MiB.
        std::string cacheFile;
        {
            Service service(root);
            for (const auto& entry :
                 std::filesystem::directory_iterator(root / "data/Orvix/SolverServer/20230101/ProgressCache"))
                cacheFile = entry.path();
        }
        const std::string header = Support::readFile(cacheFile).substr(0, Support::readFile(cacheFile).find('\n') + 1);
        {
            std::ofstream cache(cacheFile, std::ios::binary | std::ios::trunc);
            cache << header;
            const std::string line = "1798569246731 37 64 " + std::string(60, 'p') + "\n";
            for (qint64 written = 0; written < size; written += static_cast<qint64>(line.size()))
                cache << line;
        }
        const auto load = Clock::now();
        Service service(root);
        const double loadTime = seconds(load);
        ServiceClient& client = *service.client;
        const std::string job = std::filesystem::path(cacheFile).stem();
        const auto read = Clock::now();
        qint64 at = 0, total = 1;
        while (at < total) {
            client.sendMessage(ServiceMessage::text("requestProgressCache",
                                                    QString::fromStdString(job + "|" + std::to_string(at) + "|-1")));
            const std::optional<ServiceMessage> reply = client.waitForResponse("ProgressCache", 60, 1000);
            if (!reply)
                break;
            const std::string& data = reply->items().at(0);
            const QList<QByteArray> header = QByteArray::fromStdString(data.substr(0, 200)).split('|');
            const qint64 length = header.value(2).toLongLong();
            total = header.value(3).toLongLong();
            if (length == 0)
                break;
            at += length;
        }
        fmt::print("progress cache of {:.2f} GiB: start with it {:.1f} s, read {:.0f} MB/s, service peak memory {}\n",
                   gibibytes, loadTime, at / seconds(read) / 1e6, peakMemory(service.process->id()));
    }
    std::filesystem::remove_all(root / "data");
    {
        // 1,000 jobs, each added as a client does.
        Service service(root);
        ServiceClient& client = *service.client;
        Support::writeFile(root / "model.zip", "a model");
        client.sendMessage(ServiceMessage::integer("setProjectFlags", 1));
        const auto adding = Clock::now();
        for (int i = 0; i < 1000; ++i) {
            client.sendMessage(ServiceMessage::bytes(
                "addJob",
                {options("<Original_File_Name>" + (root / "model.zip") + "</Original_File_Name><Remote_File_Name>" +
                         (root / "model.zip") + "</Remote_File_Name><Version_Folder>v" + std::to_string(i) +
                         "</Version_Folder><Manual_Submit>Yes</Manual_Submit>")}));
            client.waitForResponse("JobAdded", 60, 1000);
        }
        const double addTime = seconds(adding);
        const auto asking = Clock::now();
        const std::optional<ServiceMessage> queue = [&] {
            client.sendMessage(ServiceMessage("requestCurrentQueueData"));
            return client.waitForResponse("CurrentQueueData", 60, 1000);
        }();
        const double askTime = seconds(asking);
        fmt::print("1,000 jobs: added in {:.1f} s ({:.1f} ms each, each saving the state), "
                   "\"requestCurrentQueueData\" {:.0f} ms for {} jobs\n",
                   addTime, addTime, askTime * 1e3, queue ? queue->items().size() : 0);
    }
    {
        // A save of that state, in this process.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root / "config"));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root / "data"));
        SolverManager::Server server(SolverManager::ServerType::QueueService);
        constexpr int saves = 5;
        const auto saving = Clock::now();
        for (int i = 0; i < saves; ++i)
            server.manager()->slot_saveSolverServerState();
        fmt::print("a save of 1,000 jobs: {:.0f} ms\n", seconds(saving) / saves * 1e3);
    }
    return 0;
}
