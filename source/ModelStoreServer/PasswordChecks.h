#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <map>

namespace ModelStoreServer {

/// Checks login passwords on worker threads, so that the server's thread serves other clients while a check costs
/// its time (`passwordMatches`). Of the attempts that wait, the one whose user and caller (`Attempt::address`, an
/// account of this computer or a remote peer's address) have the fewest recent
/// failures and other attempts waiting or running goes first, the oldest of those: a flood of wrong passwords holds
/// up the login of a user whose name and address are in no such flood by a few checks at most. Each attempt is looked
/// at again when its turn comes, so that one that has come to wait meanwhile costs no check.
class PasswordChecks {
public:
    struct Attempt {
        QString user;
        QString address;
        QString password;
        /// On the server's thread: the recent failed logins of the attempt's user and address.
        std::function<int()> failures;
        /// On the server's thread when the attempt's turn comes: the hash to check the password against, or empty
        /// when the attempt needs no check (it has been answered otherwise).
        std::function<QByteArray()> prepare;
        /// On the server's thread, with the verdict.
        std::function<void(bool right)> finish;
    };

    /// `threads` checks at a time; each holds 64 MiB while it runs.
    explicit PasswordChecks(int threads);
    /// Waits for the checks that run; the attempts that wait are dropped unanswered.
    ~PasswordChecks();

    void submit(Attempt attempt);
    /// Attempts that wait or are being checked.
    int pending() const { return pending_; }

private:
    void dispatch();
    /// What puts the attempt behind others: its user's and address's failures and their other attempts.
    int weight(const Attempt& attempt) const;
    void count(const Attempt& attempt, int change);

    std::deque<Attempt> waiting_;    ///< in the order that they came
    std::map<QString, int> perUser_; ///< attempts waiting or running
    std::map<QString, int> perAddress_;
    int running_ = 0;
    int pending_ = 0;
    int threads_;
    QObject context_;  ///< where the verdicts come back to the server's thread
    QThreadPool pool_; ///< last, so that it is the first to go: it waits for the running checks
};

} // namespace ModelStoreServer
