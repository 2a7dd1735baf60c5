#pragma once

#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Support/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

namespace ModelStoreTesting {

/// The real store server as a child process on a free loopback port, with a self-signed certificate made by
/// openssl and the XDG folders in a temporary folder. It is ended at the end of the scope.
class StoreServerRun {
public:
    StoreServerRun()
        : config_("XDG_CONFIG_HOME", dir_ / "config"), data_("XDG_DATA_HOME", dir_ / "data"),
          runtime_("XDG_RUNTIME_DIR", dir_ / "runtime")
    {
        const Support::ProcessResult made = Support::run(
            {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key(), "-out", certificate(),
             "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        if (made.exitCode != 0)
            throw std::runtime_error("openssl failed: " + made.output);
    }
    ~StoreServerRun() { stop(); }

    const Support::TempDir& dir() const { return dir_; }
    std::string dataFolder() const { return dir_ / "store"; }
    std::string certificate() const { return dir_ / "cert.pem"; }
    std::string key() const { return dir_ / "key.pem"; }
    int port() const { return port_; }
    bool catchesFaults() const { return server_ && server_->catchesFaults(); }
    pid_t pid() const { return server_ ? server_->id() : 0; }
    /// The most memory that the running store has held, in MiB.
    double peakResidentMiB() const { return server_ ? server_->peakResidentMiB() : 0; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

    /// By the administrator's command, with the password on standard input. Returns its exit code.
    int addUser(const std::string& name, const std::string& password, const std::string& roles)
    {
        return admin("add-user " + name + " --roles " + roles, password + "\n");
    }
    /// One of the set-... commands, with its JSON on standard input.
    int admin(const std::string& command, const std::string& input)
    {
        const std::string line = Support::programPath("ModelStoreServer") + " --data " + dataFolder() + " " + command +
                                 " > " + (dir_ / "admin.log") + " 2>&1";
        FILE* pipe = ::popen(line.c_str(), "w");
        if (!pipe)
            return -1;
        std::fwrite(input.data(), 1, input.size(), pipe);
        const int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /// The server's settings file, read when it starts.
    void writeSettings(const std::string& text) const
    {
        std::filesystem::create_directories(dir_ / "config/Orvix/Services");
        Support::writeFile(dir_ / "config/Orvix/Services/ModelStoreServer.ini", text);
    }

    /// Under `prefix`, such as prlimit and its options, when one is given.
    void start(std::vector<std::string> prefix = {})
    {
        for (const std::string& word :
             {Support::programPath("ModelStoreServer"), std::string("--data"), dataFolder(), std::string("--cert"),
              certificate(), std::string("--key"), key(), std::string("--port"), std::string("0")})
            prefix.push_back(word);
        server_ = std::make_unique<Support::Process>(prefix);
        // The whole line, with the port that the system chose.
        std::smatch match;
        std::string output;
        ASSERT_TRUE(Support::waitUntil([&] {
            output = server_->output();
            return server_->hasEnded() || std::regex_search(output, match, std::regex("Listening on [^:\n]+:(\\d+)\n"));
        }));
        ASSERT_FALSE(match.empty()) << output;
        port_ = std::stoi(match[1]);
    }
    /// By SIGTERM, which must end it with 0.
    int stop()
    {
        if (!server_)
            return 0;
        server_->signal(SIGTERM);
        return wait();
    }
    /// Sends the signal, and returns at once.
    void signal(int number) { server_->signal(number); }
    /// The server's exit code, once it has ended by itself (after `signal`).
    int wait()
    {
        if (!server_)
            return 0;
        const int code = server_->wait().exitCode;
        log_ += server_->output();
        server_.reset();
        return code;
    }
    void kill()
    {
        server_->signal(SIGKILL);
        server_->wait();
        log_ += server_->output();
        server_.reset();
    }
    /// All that the server wrote, over all its runs.
    std::string log() const { return log_ + (server_ ? server_->output() : std::string()); }

    /// curl against the server, trusting only its certificate.
    Support::ProcessResult curl(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {"curl", "-s", "--cacert", certificate()});
        return Support::run(arguments);
    }
    Support::ProcessResult sqlite(const std::string& statement) const
    {
        return Support::run({"sqlite3", dataFolder() + "/store.sqlite", statement});
    }

private:
    Support::TempDir dir_;
    Support::ScopedVariable config_;
    Support::ScopedVariable data_;
    Support::ScopedVariable runtime_;
    std::unique_ptr<Support::Process> server_;
    std::string log_;
    int port_ = 0;
};

/// A client of the store, logged in as the user, that takes the test's self-signed certificate.
inline std::unique_ptr<ModelServer::ModelStoreRoomRestClient>
loggedIn(const StoreServerRun& store, const std::string& user, const std::string& password, const QString& application)
{
    auto made = std::make_unique<ModelServer::ModelStoreRoomRestClient>(
        QString::fromStdString(store.url()), std::set<ModelServer::ModelStoreUserRole>{}, true);
    made->setApplicationName(application);
    QString error;
    EXPECT_TRUE(made->logIn(QString::fromStdString(user), QString::fromStdString(password), error))
        << error.toStdString();
    return made;
}

} // namespace ModelStoreTesting
