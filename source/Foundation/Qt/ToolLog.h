#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

namespace Utilities {

/// The record that a merge of change requests or a maintenance run of a stored model fills: headers, a time stamp,
/// named counters, and messages and errors filed by section and sub-section. Rovarozez and Stowhaven pass it to each
/// other, so its members and their order are part of that interface. Rendering walks the maps in key order.
class ToolLog {
public:
    using Filed = QMap<QString, QMap<QString, QStringList>>;

    ToolLog() : timestamp(QDateTime::currentDateTime()) {}

    void addMessage(const QString& text, const QString& section, const QString& subSection);
    /// Only among the errors: a caller that wants it among the messages too adds it there as well.
    void addError(const QString& text, const QString& section, const QString& subSection);
    /// A counter that is not there yet starts at 0.
    void incrementSummary(const QString& text);
    void setHeader(const QString& key, const QString& value);
    void setTimestampNow() { timestamp = QDateTime::currentDateTime(); }

    /// Header (with the time stamp), summary, errors, then messages; empty for an empty log.
    QString formatMergeLogText() const;
    /// Compact JSON; the members that are empty are left out, the time stamp never.
    QString formatMergeLogJson() const;

    Filed messages;
    QMap<QString, int> summary;
    Filed errors;
    QMap<QString, QString> headers;
    QDateTime timestamp; ///< local time: when the work started
};

} // namespace Utilities
