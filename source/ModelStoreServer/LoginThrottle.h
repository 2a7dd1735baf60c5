#pragma once

#include <QString>

#include <chrono>
#include <map>

namespace ModelStoreServer {

/// Slows the guessing of passwords. After a few failed logins of one user from one caller, or from one caller in
/// all, the next attempts of that user from that caller, or from that caller, are refused at once, with no password
/// check, for a wait that doubles with each further failure; and after many failures of one user from any callers,
/// every attempt of that user. Nothing sleeps: a refused attempt costs the server next to nothing, so other clients do
/// not wait. A caller (the `address` of the calls below) is an account of this computer or a remote peer's address
/// (`HttpRequest::caller`): a local account may log in from any address of 127.0.0.0/8.
/// A user's few free failures are counted for each caller: counted for the user alone, another account's five wrong
/// passwords kept the user out, its right password refused, for as long as that account went on.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    struct Settings {
        int freeFailuresPerUser = 5; ///< of one user from one caller
        int freeFailuresPerUserInAll = 50; ///< of one user from all callers together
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
    /// The failures of the user from the address, and of the address, that still count.
    int failures(const QString& user, const QString& address, Clock::time_point now) const;
    /// A right password forgives the user's failures; those of the address stay until they are forgotten.
    void succeeded(const QString& user, const QString& address);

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

    static QString pairOf(const QString& user, const QString& address) { return user + QChar(0) + address; }

    Settings settings_;
    Records pairs_; ///< a user's failures from each caller
    Records users_;
    Records addresses_;
};

} // namespace ModelStoreServer
