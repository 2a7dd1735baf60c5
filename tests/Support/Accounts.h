#pragma once

#include "Support/Process.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace Support {

inline std::string accountName(uid_t uid)
{
    const passwd* entry = getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

/// A system account of the tests' own, made with `useradd` once and kept (its name is fixed, so the runs share it).
/// Another test program that makes accounts at the same moment holds the password file's lock: that is waited for.
/// Empty `why` unless it could not be made (not root, no useradd).
struct TestAccount {
    explicit TestAccount(const std::string& account, const std::string& group = {}) : name(account)
    {
        if (geteuid() != 0) {
            why = "only root makes accounts";
            return;
        }
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (!group.empty() && !getgrnam(group.c_str()))
                run({"groupadd", "--system", group});
            if (!getpwnam(account.c_str())) {
                std::vector<std::string> command{"useradd", "--system", "--no-create-home", "--shell",
                                                 "/usr/sbin/nologin"};
                if (!group.empty())
                    command.insert(command.end(), {"--groups", group});
                command.push_back(account);
                run(command);
            }
            if (const passwd* entry = getpwnam(account.c_str()); entry && (group.empty() || getgrnam(group.c_str()))) {
                uid = entry->pw_uid;
                gid = entry->pw_gid;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        why = "useradd made no account " + account;
    }

    /// The command, run as this account with its groups, for `setpriv`.
    std::vector<std::string> as(std::vector<std::string> command) const
    {
        command.insert(command.begin(),
                       {"setpriv", "--reuid=" + name, "--regid=" + std::to_string(gid), "--init-groups"});
        return command;
    }

    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string why;
};

} // namespace Support
