#pragma once

#include "Foundation/Progress/Progress.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace Log {

using Tools::Progress::LogLevel;

/// One line of a service's log.
struct LogEntry {
    QDateTime time; ///< UTC
    LogLevel level = LogLevel::Informational;
    QString jobId; ///< empty for lines about no job
    QString text;
};

/// The text with its control characters written out ("\\n", "\\r", "\\t", "\\x1b", "\\u2028"): what a peer
/// sends goes into the log as one line of its own, and cannot begin lines, move the cursor or colour a terminal.
QString escapeControls(const QString& text);

/// A name that a peer gives of itself (its user, machine or program in its hello) as a server's log quotes it: at
/// most `longestName` characters, and how many more it held. A host name has at most 253.
constexpr qsizetype longestName = 256;
QString quotedName(const QString& name);

/// What a server's log may hold of the lines about one caller (`CallerBudget::callerOf`: an account, or the network of
/// a peer that proved none): `bytesAMinute` of them in each minute from its first, so that a caller who makes lines as
/// fast as it can (opening connections, sending what is refused) grows the log by so much and no more. When its
/// minute's share is spent one line says so, the caller's further lines of that minute are passed over and counted,
/// and once the minute is out one line tells how many there were (`admits`, `due`).
class CallerShare {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr qint64 bytesAMinute = 256 * 1024;
    static constexpr Clock::duration minute = std::chrono::minutes(1);

    /// Whether a line of `bytes` (as the log writes it, with its time and its end) about `caller` is written; one that
    /// is not is counted. `told` gets the lines to write first: that the caller's share is spent, and the number passed
    /// over of every caller whose minute is out.
    bool admits(const QString& caller, qint64 bytes, QStringList& told, Clock::time_point now = Clock::now());
    /// The lines that tell the numbers passed over of the callers whose minute is out; looked for at most once a
    /// second.
    QStringList due(Clock::time_point now = Clock::now());

private:
    struct Minute {
        Clock::time_point start;
        qint64 bytes = 0;
        qint64 passed = 0;
        qint64 passedBytes = 0;
    };
    static QString toldPassed(const QString& caller, const Minute& minute);

    std::map<QString, Minute> callers_;
    Clock::time_point looked_{};
};

/// While one lives on a thread, every line that an object logs there is about the caller, the one whose request or
/// connection it answers, and is written within that caller's share (`CallerShare::admits`), whichever object of the
/// server logs it: a request's own lines (a queue's job lines, a key's proof) cost its caller's share as its greeting
/// does. Lines of the most detailed level, which an operator chooses in order to see everything, are all written.
class LinesAbout {
public:
    LinesAbout(CallerShare& share, QString caller) : share_(share), caller_(std::move(caller)), outer_(current_)
    {
        current_ = this;
    }
    ~LinesAbout() { current_ = outer_; }
    LinesAbout(const LinesAbout&) = delete;
    LinesAbout& operator=(const LinesAbout&) = delete;

private:
    friend class LogObject;
    CallerShare& share_;
    QString caller_;
    LinesAbout* outer_;
    static thread_local LinesAbout* current_;
};

/// Something that writes to a service's log. Its lines go up to its parent, and the top one keeps the last lines and
/// writes each to standard error. A level is logged when its number is at most the log level (Error 3 is always).
class LogObject {
public:
    LogObject() = default;
    LogObject(const LogObject&) = delete;
    LogObject& operator=(const LogObject&) = delete;
    virtual ~LogObject() = default;

    void setParentLogObject(LogObject* parent) { parent_ = parent; }
    LogObject* parentLogObject() const { return parent_; }

    bool isLoggingLogLevel(LogLevel level) const;
    void setLogLevel(LogLevel level) { logLevel_ = level; }
    LogLevel logLevel() const;

    /// The most characters of a line's text: what a peer names (a file, a job's options) may be megabytes, and the
    /// log keeps its last lines in memory and writes each whole. A longer text is cut there and says how much more
    /// it held. Each line is one line: its text goes through `escapeControls`.
    static constexpr qsizetype longestText = 8192;

    void addToLog(const QString& text, LogLevel level, const QDateTime& time = QDateTime::currentDateTimeUtc());
    void addToLog(const QString& jobId, const QString& text, LogLevel level,
                  const QDateTime& time = QDateTime::currentDateTimeUtc());

    /// The kept lines, oldest first (of the top object).
    std::deque<LogEntry> recentEntries() const;
    static QString format(const LogEntry& entry);

protected:
    /// Sees every line that reaches this object; the default keeps it, when this is the top object.
    virtual void onAddToLog(const LogEntry& entry);

private:
    LogObject* parent_ = nullptr;
    LogLevel logLevel_ = LogLevel::None; ///< None: the parent's, else Informational
    mutable std::mutex mutex_;
    std::deque<LogEntry> recent_;
};

/// The text of a caught failure.
struct FailureData {
    static QString exceptionMessage(const std::exception& failure) { return QString::fromUtf8(failure.what()); }
};

} // namespace Log

/// The line "%1:%2 - %3" with which every slot of a server may begin, built only when Debug_L5 is logged.
#define SERVICE_TRACE(logObject, slotName)                                                                             \
    do {                                                                                                               \
        if ((logObject)->isLoggingLogLevel(Log::LogLevel::Debug_L5))                                                   \
            (logObject)->addToLog(QStringLiteral("%1:%2 - %3").arg(__FILE__).arg(__LINE__).arg(slotName),              \
                                  Log::LogLevel::Debug_L5);                                                            \
    } while (false)
