#include "Foundation/Qt/ToolLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Utilities {

void ToolLog::addMessage(const QString& text, const QString& section, const QString& subSection)
{
    messages[section][subSection].append(text);
}

void ToolLog::addError(const QString& text, const QString& section, const QString& subSection)
{
    errors[section][subSection].append(text);
}

void ToolLog::incrementSummary(const QString& text)
{
    ++summary[text];
}

void ToolLog::setHeader(const QString& key, const QString& value)
{
    headers[key] = value;
}

namespace {

void appendFiled(QString& text, const ToolLog::Filed& filed, const QString& suffix)
{
    for (auto section = filed.begin(); section != filed.end(); ++section)
        for (auto sub = section->begin(); sub != section->end(); ++sub) {
            text += section.key() + ' ' + sub.key() + suffix + '\n';
            for (const QString& line : *sub)
                text += line + '\n';
        }
}

QJsonArray filedArray(const ToolLog::Filed& filed)
{
    QJsonArray array;
    for (auto section = filed.begin(); section != filed.end(); ++section)
        for (auto sub = section->begin(); sub != section->end(); ++sub)
            for (const QString& line : *sub)
                array.append(QJsonObject{{"text", line}, {"section", section.key()}, {"subSection", sub.key()}});
    return array;
}

} // namespace

QString ToolLog::formatMergeLogText() const
{
    QString text;
    if (!headers.isEmpty()) {
        text += "Header\n";
        text += "Timestamp: " + timestamp.toString(Qt::TextDate) + '\n';
        for (auto header = headers.begin(); header != headers.end(); ++header)
            text += header.key() + ": " + header.value() + '\n';
    }
    if (!summary.isEmpty()) {
        text += "Summary\n";
        for (auto entry = summary.begin(); entry != summary.end(); ++entry)
            text += entry.key() + ": " + QString::number(entry.value()) + '\n';
    }
    appendFiled(text, errors, " Errors");
    appendFiled(text, messages, "");
    return text;
}

QString ToolLog::formatMergeLogJson() const
{
    QJsonObject object{{"timestamp", static_cast<double>(timestamp.toMSecsSinceEpoch())}};
    if (!headers.isEmpty()) {
        QJsonArray array;
        for (auto header = headers.begin(); header != headers.end(); ++header)
            array.append(QJsonObject{{"key", header.key()}, {"value", header.value()}});
        object["headers"] = array;
    }
    if (!summary.isEmpty()) {
        QJsonArray array;
        for (auto entry = summary.begin(); entry != summary.end(); ++entry)
            array.append(QJsonObject{{"text", entry.key()}, {"count", entry.value()}});
        object["summary"] = array;
    }
    if (!errors.isEmpty())
        object["errors"] = filedArray(errors);
    if (!messages.isEmpty())
        object["messages"] = filedArray(messages);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace Utilities
