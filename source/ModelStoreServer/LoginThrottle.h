#pragma once

#include <QString>

#include <chrono>
#include <map>

namespace ModelStoreServer {

/// Slows the guessing of passwords. After a few failed logins of one user, or from one caller, the next attempts
/// of that user or from that caller are refused at once, with no password check, for a wait that doubles with each
/// further failure. Nothing sleeps: a refused attempt costs the server next to nothing, so other clients do not wait.
/// A caller (the `address` of the calls below) is an account of this computer or a remote peer's address
/// (`HttpRequest::caller`): a local account may log in from any address of 127.0.0.0/8.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        int freeFailuresPerUser = 5;
        int freeFailuresPerAddress = 10;
        std::chrono::milliseconds firstWait{1000};
        std::chrono::milliseconds longestWait{300'000};
        std::chrono::milliseconds forgetAfter{900'000}; ///< failures older than this no longer count
    };

    LoginThrottle() = default;
    explicit LoginThrottle(const Settings& settings) : settings_(settings) {}

    /// How long this user, from this address, must wait before a login is tried; zero when it may be now.
    std::chrono::milliseconds waitFor(const QString& user, const QString& address, Clock::time_point now) const;
    void failed(const QString& user, const QString& address, Clock::time_point now);
    /// The failures of the user and of the address that still count.
    int failures(const QString& user, const QString& address, Clock::time_point now) const;
    /// A right password forgives the user's failures; those of the address stay until they are forgotten.
    void succeeded(const QString& user);

private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
        Clock::time_point until;
    };
    struct Records {
        std::map<QString, Failures> byKey;
        std::size_t pruneAt = 1024; ///< forgotten failures go when there are this many, so that pruning stays cheap
    };

    std::chrono::milliseconds waitOf(const Records& records, const QString& key, Clock::time_point now) const;
    int countOf(const Records& records, const QString& key, Clock::time_point now) const;
    void count(Records& records, const QString& key, int free, Clock::time_point now);

    Settings settings_;
    Records users_;
    Records addresses_;
};

} // namespace ModelStoreServer
