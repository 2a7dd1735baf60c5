#pragma once

#include "ServiceGUI/StatusPage.h"
#include "Support/GatewayProject.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace SuiteTesting {

/// A user of the model store, added before it starts, as the README says.
struct StoreUser {
    std::string name, password, roles;
};

/// Every server of the suite, started as the README says, each at the port of its own settings file, which is all
/// that the user's folders hold. The store has a self-signed certificate for localhost.
class SuiteServers {
public:
    explicit SuiteServers(const Support::TempDir& home, const std::vector<StoreUser>& storeUsers = {}) : home_(home)
    {
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        const Support::ProcessResult made =
            Support::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", home / "key.pem",
                          "-out", home / "cert.pem", "-days", "2", "-subj", "/CN=localhost", "-addext",
                          "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        EXPECT_EQ(made.exitCode, 0) << made.output;
        for (const StoreUser& user : storeUsers)
            addStoreUser(user);
        start("QuorvaneSolverQueue", {}, "Listening on 127.0.0.1");
        start("ModelStoreServer", {"--data", home / "store", "--cert", certificate(), "--key", home / "key.pem"},
              "Listening on 127.0.0.1");
        start("LibraryService", {}, "Listening on port");
        start("SchedulerServer", {}, "Listening on port");
        Support::writeFile(home / "config/Orvix/Services/GatewayServer.ini",
                           "Port=" + std::to_string(Support::reservedPort()) + "\n");
        const int webServices = Support::giveGatewayAWebServicesPortOfItsOwn(home / "data");
        start("GatewayServer", {}, "Listening on port");
        EXPECT_TRUE(servers_["GatewayServer"]->waitForOutput("Web services listening on port " +
                                                              std::to_string(webServices) + "\n"))
            << servers_["GatewayServer"]->output();
    }
    ~SuiteServers()
    {
        for (auto& [name, server] : servers_)
            server->signal(SIGTERM);
        for (auto& [name, server] : servers_)
            server->wait();
    }

    /// The store's certificate, which a user trusts through SSL_CERT_FILE.
    std::string certificate() const { return home_ / "cert.pem"; }

    /// The port of the program's settings file, "Port=N\n" as written here.
    static int portOf(const std::string& configHome, const std::string& program)
    {
        return std::stoi(Support::readFile(configHome + "/Orvix/Services/" + program + ".ini").substr(5));
    }
    int portOf(const std::string& program) const { return portOf(home_ / "config", program); }

    /// A second queue, which the user adds by hand; its port.
    int startAnotherQueue()
    {
        const int port = Support::reservedPort();
        const std::filesystem::path other = home_ / "other";
        Support::writeFile(other / "config/Orvix/Services/QuorvaneSolverQueue.ini",
                           "Port=" + std::to_string(port) + "\n");
        std::filesystem::create_directories(other / "run");
        std::filesystem::permissions(other / "run", std::filesystem::perms::owner_all);
        auto queue = std::make_unique<Support::Process>(std::vector<std::string>{
            "env", "XDG_CONFIG_HOME=" + (other / "config").string(), "XDG_DATA_HOME=" + (other / "data").string(),
            "XDG_RUNTIME_DIR=" + (other / "run").string(), Support::programPath("QuorvaneSolverQueue")});
        EXPECT_TRUE(queue->waitForOutput("Listening on 127.0.0.1")) << queue->output();
        servers_["other queue"] = std::move(queue);
        return port;
    }

    /// What the server wrote so far.
    std::string output(const std::string& program) const
    {
        const auto found = servers_.find(program);
        return found == servers_.end() ? std::string() : found->second->output();
    }

private:
    void addStoreUser(const StoreUser& user)
    {
        const std::string line = Support::programPath("ModelStoreServer") + " --data '" + (home_ / "store") +
                                 "' add-user " + user.name + " --roles " + user.roles + " > '" +
                                 (home_ / "add-user.log") + "' 2>&1";
        FILE* pipe = ::popen(line.c_str(), "w");
        ASSERT_NE(pipe, nullptr);
        std::fputs((user.password + "\n").c_str(), pipe);
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Support::readFile(home_ / "add-user.log");
    }

    void start(const std::string& program, const std::vector<std::string>& arguments, const std::string& ready)
    {
        const std::string ini = home_ / ("config/Orvix/Services/" + program + ".ini");
        if (!std::filesystem::exists(ini))
            Support::writeFile(ini, "Port=" + std::to_string(Support::reservedPort()) + "\n");
        // The store's certificate is trusted as a user trusts a private authority for the programs of their session.
        std::vector<std::string> command{"env",
                                         "XDG_CONFIG_HOME=" + home_ / "config",
                                         "XDG_DATA_HOME=" + home_ / "data",
                                         "XDG_RUNTIME_DIR=" + home_ / "run",
                                         "SSL_CERT_FILE=" + certificate(),
                                         Support::programPath(program)};
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto server = std::make_unique<Support::Process>(command);
        EXPECT_TRUE(server->waitForOutput(ready)) << program << ": " << server->output();
        servers_[program] = std::move(server);
    }

    const Support::TempDir& home_;
    std::map<std::string, std::unique_ptr<Support::Process>> servers_;
};

/// The rows of Helmstead's status page, "Service/server" to state.
inline std::map<std::string, std::string> statusRows(const ServiceGUI::StatusPage& page)
{
    std::map<std::string, std::string> rows;
    for (int top = 0; top < page.tree()->topLevelItemCount(); ++top) {
        const QTreeWidgetItem* kind = page.tree()->topLevelItem(top);
        if (kind->childCount() == 0)
            rows[kind->text(0).toStdString()] = kind->text(1).toStdString();
        for (int child = 0; child < kind->childCount(); ++child)
            rows[kind->text(0).toStdString() + "/" + kind->child(child)->text(0).toStdString()] =
                kind->child(child)->text(1).toStdString();
    }
    return rows;
}

/// The five servers of SuiteServers, as the status page lists them when it has found them by their settings files.
inline std::map<std::string, std::string> fiveReady(const std::string& configHome)
{
    const auto at = [&](const std::string& program) {
        return "localhost:" + std::to_string(SuiteServers::portOf(configHome, program));
    };
    return {{"Solver Queues/" + at("QuorvaneSolverQueue"), "Ready"},
            {"Model Store/" + at("ModelStoreServer"), "Ready"},
            {"Library/" + at("LibraryService"), "Ready"},
            {"Gateway/" + at("GatewayServer"), "Ready"},
            {"Scheduler/" + at("SchedulerServer"), "Ready"}};
}

} // namespace SuiteTesting
