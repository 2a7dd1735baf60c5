#pragma once

#include "EntityModel/ChangeManager.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/EntityLoader.h"
#include "HPCServices/ModelVersionImporterExporter.h"
#include "HPCServices/SolveArchive.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"
#include "Support/UntilStopped.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gmock/gmock.h>

#include <filesystem>

/// The real queue service as a child process, on a free loopback port, with its settings, data and sockets in a
/// folder of the test's own; the client is Debian's Python, which knows only the frame's description.
class QueueService : public testing::Test {
protected:
    /// The duct's air enters at 18 °C, and 0.25 m³/s of it take up 1 kW.
    static constexpr double knownRise = 1000 / (0.25 * 1.19 * 1005);

    std::string config() const { return root / "config"; }
    std::string data() const { return root / "data"; }
    std::string store() const { return data() + "/Orvix/SolverServerFiles"; }
    std::string stateFile() const { return data() + "/Orvix/SolverServer/20230101/SolverServerState.xml"; }
    std::string cacheFolder() const { return data() + "/Orvix/SolverServer/20230101/ProgressCache"; }
    /// Where the files copied by this account's client from "desk7" go: the queue names the folder after the account
    /// that owns the client's socket, whatever the hello says.
    std::string clientFolder() const { return store() + "/" + Support::accountName(geteuid()) + "@desk7"; }

    void writeSettings(const std::string& extra = {}, int logLevel = 37) const
    {
        Support::writeFile(config() + "/Orvix/Services/QuorvaneSolverQueue.ini",
                           "Port=" + std::to_string(port) + "\nLogLevel=" + std::to_string(logLevel) + "\n" + extra);
    }

    /// Starts the service, on the given cores when there are some ("0-3"), under the given command ("prlimit", ...).
    void start(const std::string& cores = {}, const std::vector<std::string>& environment = {},
               const std::vector<std::string>& under = {})
    {
        if (!std::filesystem::exists(config() + "/Orvix/Services/QuorvaneSolverQueue.ini"))
            writeSettings();
        std::filesystem::create_directories(root / "run");
        std::vector<std::string> command{"env", "XDG_CONFIG_HOME=" + config(), "XDG_DATA_HOME=" + data(),
                                         "XDG_RUNTIME_DIR=" + (root / "run")};
        command.insert(command.end(), environment.begin(), environment.end());
        command.insert(command.end(), under.begin(), under.end());
        if (!cores.empty())
            command.insert(command.end(), {"taskset", "-c", cores});
        command.push_back(program);
        service = std::make_unique<Support::Process>(command);
        ASSERT_TRUE(service->waitForOutput("Listening on 127.0.0.1")) << service->output();
    }

    /// Runs a scenario of the Python client; its last line is what it found.
    Support::ProcessResult python(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command{"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py",
                                         std::to_string(port)};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return Support::run(command);
    }

    /// A solve archive of the heated duct, or of another model.
    std::string
    makeArchive(const std::string& name,
                const std::string& xml = Support::readFile(Support::sourcePath("examples/heated-duct.xml"))) const
    {
        const std::string model = work / (name + ".xml");
        Support::writeFile(model, xml);
        EntityModel::ModelFile file = EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(model);
        EntityModel::ChangeManager changes(EntityModel::modelDataFactory(), *file.root, model);
        const std::string archive = work / (name + ".zip");
        HPCServices::CurrentModelVersionImporterExporter(changes).exportCurrentVersion(archive, {.withResults = false});
        std::filesystem::remove(model);
        return archive;
    }

    /// The same of the heated duct as a model whose solve only a stop ends, with a folder of its own for its exchange,
    /// named from the model's folder: so in its working folder, which a shared job of another account may name too.
    std::string makeEndlessArchive(const std::string& name) const
    {
        return makeArchive(name,
                           Support::untilStopped(Support::readFile(Support::sourcePath("examples/heated-duct.xml")),
                                                 name + "-exchange"));
    }

    /// The model that the archive holds, by the suite's reader.
    static EntityModel::EntityPtr modelIn(const std::string& archive)
    {
        const Support::TempDir unpacked;
        const std::string file =
            HPCServices::ExportedNestrelZipFile(archive).unpackModel(unpacked / "m").modelVersionFile;
        return EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file).root;
    }

    static std::string solveStatusIn(const std::string& archive)
    {
        return EntityModel::EntityFetcher::getSolutionControl(modelIn(archive).get())
            ->text("Simulation Results.Solve Status");
    }

    static double riseIn(const std::string& archive)
    {
        const EntityModel::EntityPtr model = modelIn(archive);
        for (const EntityModel::Entity* entity : model->getSubtree())
            if (entity->getName() == "Outlet")
                return entity->number("Simulation Results.Air Temperature") - 18;
        throw std::runtime_error("The model has no outlet.");
    }

    /// The key ("account:secret") that the running queue issues to the account (this process's when none), asked for
    /// on this computer by the queue's own command.
    std::string issueKey(const Support::TestAccount* account = nullptr) const
    {
        const std::vector<std::string> command{"env", "XDG_CONFIG_HOME=" + (work / "issuer"),
                                               Support::programPath("QuorvaneSolverQueue"), "issue-key",
                                               std::to_string(port)};
        const Support::ProcessResult issued = Support::run(account ? account->as(command) : command);
        EXPECT_EQ(issued.exitCode, 0) << issued.output << service->output();
        return issued.output.substr(0, issued.output.find('\n'));
    }

    /// The JSON object of the last line of a scenario's output.
    static QJsonObject lastLineJson(const std::string& output)
    {
        const std::size_t end = output.find_last_not_of('\n');
        const std::size_t start = output.rfind('\n', end);
        return QJsonDocument::fromJson(
                   QByteArray::fromStdString(output.substr(start == std::string::npos ? 0 : start + 1, end - start)))
            .object();
    }
    static QJsonObject lastLineJson(const Support::ProcessResult& result) { return lastLineJson(result.output); }

    int stop(int signal = SIGTERM)
    {
        service->signal(signal);
        return service->wait().exitCode;
    }

    Support::TempDir root;
    Support::TempDir work;
    std::string program = Support::programPath("QuorvaneSolverQueue"); ///< the service's program, which `start` runs
    int port = Support::reservedPort();
    std::unique_ptr<Support::Process> service;
};
