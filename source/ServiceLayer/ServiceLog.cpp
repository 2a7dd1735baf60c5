#include "ServiceLayer/ServiceLog.h"

#include <algorithm>
#include <cstdio>

namespace Log {

namespace {
constexpr std::size_t keptEntries = 2000;
}

thread_local LinesAbout* LinesAbout::current_ = nullptr;

QString quotedName(const QString& name)
{
    return name.size() <= longestName
               ? name
               : name.left(longestName) + QStringLiteral("... (%1 characters more)").arg(name.size() - longestName);
}

bool CallerShare::admits(const QString& caller, qint64 bytes, QStringList& told, Clock::time_point now)
{
    told = due(now);
    Minute& minute = callers_[caller];
    if (minute.start == Clock::time_point{} || now - minute.start >= CallerShare::minute) {
        if (minute.passed > 0)
            told << toldPassed(caller, minute);
        minute = Minute{now};
    }
    if (minute.passed == 0 && minute.bytes + bytes <= bytesAMinute) {
        minute.bytes += bytes;
        return true;
    }
    if (minute.passed++ == 0)
        told << QStringLiteral("The lines about %1 pass the %2 KiB of the log that a caller may have in a minute: "
                               "those of the rest of this minute are passed over, and counted")
                    .arg(caller)
                    .arg(bytesAMinute / 1024);
    minute.passedBytes += bytes;
    return false;
}

QStringList CallerShare::due(Clock::time_point now)
{
    QStringList told;
    if (now - looked_ < std::chrono::seconds(1))
        return told;
    looked_ = now;
    for (auto found = callers_.begin(); found != callers_.end();) {
        if (now - found->second.start < minute) {
            ++found;
            continue;
        }
        if (found->second.passed > 0)
            told << toldPassed(found->first, found->second);
        found = callers_.erase(found);
    }
    return told;
}

QString CallerShare::toldPassed(const QString& caller, const Minute& minute)
{
    return QStringLiteral("Passed over %1 lines (%2 bytes) about %3 in the minute from its first: more than the %4 KiB "
                          "of the log that a caller may have in a minute")
        .arg(minute.passed)
        .arg(minute.passedBytes)
        .arg(caller)
        .arg(bytesAMinute / 1024);
}

LogLevel LogObject::logLevel() const
{
    if (logLevel_ != LogLevel::None)
        return logLevel_;
    return parent_ ? parent_->logLevel() : LogLevel::Informational;
}

bool LogObject::isLoggingLogLevel(LogLevel level) const
{
    return static_cast<int>(level) <= static_cast<int>(logLevel()) || level == LogLevel::Error;
}

void LogObject::addToLog(const QString& text, LogLevel level, const QDateTime& time)
{
    addToLog(QString(), text, level, time);
}

QString escapeControls(const QString& text)
{
    const auto isControl = [](char16_t c) {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
    };
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!isControl(code))
            escaped += c;
        else if (code == '\n')
            escaped += QLatin1String("\\n");
        else if (code == '\r')
            escaped += QLatin1String("\\r");
        else if (code == '\t')
            escaped += QLatin1String("\\t");
        else if (code <= 0xff)
            escaped += QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
        else
            escaped += QStringLiteral("\\u%1").arg(int(code), 4, 16, QLatin1Char('0'));
    }
    return escaped;
}

void LogObject::addToLog(const QString& jobId, const QString& text, LogLevel level, const QDateTime& time)
{
    if (!isLoggingLogLevel(level))
        return;
    // Cut before it is escaped, so that a long text costs no more than a short one; the line stays within a few
    // times the limit.
    const QString cut = text.size() <= longestText
                            ? text
                            : text.left(longestText) +
                                  QStringLiteral("... (%1 characters more)").arg(text.size() - longestText);
    const LogEntry entry{time.toUTC(), level, escapeControls(jobId.left(longestText)), escapeControls(cut)};
    if (LinesAbout* about = LinesAbout::current_; about && level != LogLevel::Debug_L5) {
        // The lines that the share itself tells are the server's, not the caller's.
        LinesAbout::current_ = nullptr;
        QStringList told;
        const bool admitted = about->share_.admits(about->caller_, format(entry).size() + 1, told);
        for (const QString& line : told)
            addToLog(line, LogLevel::Warning, time);
        LinesAbout::current_ = about;
        if (!admitted)
            return;
    }
    LogObject* top = this;
    while (top->parent_)
        top = top->parent_;
    if (top != this)
        onAddToLog(entry);
    top->onAddToLog(entry);
}

void LogObject::onAddToLog(const LogEntry& entry)
{
    if (parent_)
        return;
    std::lock_guard lock(mutex_);
    recent_.push_back(entry);
    if (recent_.size() > keptEntries)
        recent_.pop_front();
    const QByteArray line = format(entry).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
}

std::deque<LogEntry> LogObject::recentEntries() const
{
    const LogObject* top = this;
    while (top->parent_)
        top = top->parent_;
    std::lock_guard lock(top->mutex_);
    return top->recent_;
}

namespace {

/// The level as a reader of the log knows it: its number read as a thread's.
QString levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Error: return QStringLiteral("Error");
    case LogLevel::Warning: return QStringLiteral("Warning");
    case LogLevel::Message: return QStringLiteral("Message");
    case LogLevel::Informational: return QStringLiteral("Info");
    case LogLevel::LogInformational: return QStringLiteral("Detail");
    case LogLevel::Debug_L1:
    case LogLevel::Debug_L2:
    case LogLevel::Debug_L3:
    case LogLevel::Debug_L4:
    case LogLevel::Debug_L5:
        return QStringLiteral("Debug %1").arg(static_cast<int>(level) - static_cast<int>(LogLevel::Debug_L1) + 1);
    default: return QString::number(static_cast<int>(level));
    }
}

} // namespace

QString LogObject::format(const LogEntry& entry)
{
    QString line = entry.time.toString(Qt::ISODateWithMs) + QStringLiteral(" [%1] ").arg(levelName(entry.level));
    if (!entry.jobId.isEmpty())
        line += QStringLiteral("Job %1: ").arg(entry.jobId);
    return line + entry.text;
}

} // namespace Log
