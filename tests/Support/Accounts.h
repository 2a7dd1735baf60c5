#pragma once

#include "Support/Process.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Support {

inline std::string accountName(uid_t uid)
{
    const passwd* entry = getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

/// A system account of one test alone, made with `useradd` and removed, with its group, by that test when it ends.
/// The name is the stem followed by a mark of this process and of the account, so that the runs of other worktrees
/// and programs, which may make the same stem at the same moment, neither share it nor remove it; `name` and `group`
/// are what the test gives to the programs. The account's comment names the process that made it: one left behind
/// by a killed test program is removed by the next account made, once that process is gone. Another test program
/// that makes accounts at the same moment holds the password file's lock: that is waited for. Empty `why` unless it
/// could not be made (not root, no useradd).
struct TestAccount {
    explicit TestAccount(const std::string& stem, const std::string& groupStem = {})
    {
        static std::atomic<int> made{0};
        const std::string mark = std::to_string(::getpid()) + "x" + std::to_string(made++);
        name = stem + mark;
        if (!groupStem.empty())
            group = groupStem + mark;
        if (geteuid() != 0) {
            why = "only root makes accounts";
            return;
        }
        removeLeftOvers();
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (!group.empty() && !getgrnam(group.c_str()))
                run({"groupadd", "--system", group});
            if (!getpwnam(name.c_str())) {
                std::vector<std::string> command{"useradd",  "--system", "--no-create-home", "--shell",
                                                 "/usr/sbin/nologin", "--comment", commentMark + std::to_string(::getpid()) +
                                                                                        " " + group};
                if (!group.empty())
                    command.insert(command.end(), {"--groups", group});
                command.push_back(name);
                run(command);
            }
            if (const passwd* entry = getpwnam(name.c_str()); entry && (group.empty() || getgrnam(group.c_str()))) {
                uid = entry->pw_uid;
                gid = entry->pw_gid;
                made_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        why = "useradd made no account " + name;
    }

    ~TestAccount()
    {
        if (!made_)
            return;
        for (int attempt = 0; attempt < 50 && getpwnam(name.c_str()); ++attempt)
            if (run({"userdel", name}).exitCode != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100)); // another holds the password file
        for (int attempt = 0; attempt < 50 && !group.empty() && getgrnam(group.c_str()); ++attempt)
            if (run({"groupdel", group}).exitCode != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    TestAccount(const TestAccount&) = delete;
    TestAccount& operator=(const TestAccount&) = delete;

    /// The command, run as this account with its groups, for `setpriv`.
    std::vector<std::string> as(std::vector<std::string> command) const
    {
        command.insert(command.begin(),
                       {"setpriv", "--reuid=" + name, "--regid=" + std::to_string(gid), "--init-groups"});
        return command;
    }

    std::string name;
    std::string group; ///< the group of which it is a member, when one was asked for
    uid_t uid = 0;
    gid_t gid = 0;
    std::string why;

private:
    static constexpr const char* commentMark = "ventrix test account of process ";

    /// The accounts, and their groups, of test programs that ended without removing them.
    static void removeLeftOvers()
    {
        std::vector<std::pair<std::string, std::string>> orphans;
        setpwent();
        while (const passwd* entry = getpwent()) {
            const std::string comment = entry->pw_gecos ? entry->pw_gecos : "";
            if (!comment.starts_with(commentMark))
                continue;
            std::istringstream words(comment.substr(std::string(commentMark).size()));
            pid_t maker = 0;
            std::string group;
            words >> maker >> group;
            if (maker > 0 && ::kill(maker, 0) != 0 && errno == ESRCH)
                orphans.emplace_back(entry->pw_name, group);
        }
        endpwent();
        for (const auto& [account, group] : orphans) {
            run({"userdel", account});
            if (!group.empty())
                run({"groupdel", group});
        }
    }

    bool made_ = false;
};

} // namespace Support
