#include "ServiceLayer/Authorization.h"

#include "ServiceLayer/ServiceConnection.h"
#include "ServiceLayer/ServiceMessage.h"

#include <algorithm>

namespace Authorization {

QString nameOf(Caller caller)
{
    switch (caller) {
    case Caller::Owner: return "owner";
    case Caller::Administrator: return "administrator";
    case Caller::LocalAccount: return "local account";
    case Caller::ProvedRemote: return "remote, proved";
    case Caller::Unproved: return "remote, unproved";
    }
    return {};
}

Table::Table(std::initializer_list<Row> rows)
{
    for (const Row& row : rows) {
        rows_[row.request] = row;
        largest_ = std::max(largest_, row.largestFrame);
    }
}

void Table::add(const Table& other)
{
    for (const auto& [request, row] : other.rows_)
        rows_[request] = row;
    largest_ = std::max(largest_, other.largest_);
}

const Row* Table::find(const std::string& request) const
{
    const auto found = rows_.find(request);
    return found == rows_.end() ? nullptr : &found->second;
}

bool Table::allows(const std::string& request, Caller caller) const
{
    const Row* row = find(request);
    return row && (row->allowed & bit(caller)) != 0;
}

std::vector<std::string> Table::requests() const
{
    std::vector<std::string> names;
    names.reserve(rows_.size());
    for (const auto& [request, row] : rows_)
        names.push_back(request);
    return names;
}

std::uint32_t Table::largestFrame(const std::string* request, bool proved) const
{
    std::uint32_t largest = largest_;
    if (request) {
        const Row* row = find(*request);
        const bool mayCome = row && (proved || (row->allowed & unproved));
        largest = mayCome ? row->largestFrame : largestUnprovedFrame;
    }
    return proved ? largest : std::min(largest, largestUnprovedFrame);
}

namespace {

/// The heading and rule of a table whose first columns are given, followed by a column for each kind of caller.
QString tableHead(QString text, QString rule)
{
    for (const Caller caller : callers) {
        text += " " + nameOf(caller) + " |";
        rule += ":-:|";
    }
    return text + "\n" + rule + "\n";
}

} // namespace

QString Table::markdown() const
{
    QString text = tableHead("| request |", "|---|");
    for (const auto& [request, row] : rows_) {
        text += "| `" + QString::fromStdString(request) + "`" +
                (row.subject == Subject::Named ? QStringLiteral(" (of the one named)") : QString()) + " |";
        for (const Caller caller : callers)
            text += (row.allowed & bit(caller)) ? " yes |" : " - |";
        text += "\n";
    }
    return text;
}

QString noticesMarkdown(const Table& table, const std::map<std::string, std::string>& notices)
{
    QString text = tableHead("| notice | read as |", "|---|---|");
    for (const auto& [notice, readBy] : notices) {
        const Row* row = table.find(readBy);
        text += "| `" + QString::fromStdString(notice) + "` | `" + QString::fromStdString(readBy) + "` |";
        for (const Caller caller : callers)
            text += row && (row->allowed & bit(caller)) ? " yes |" : " - |";
        text += "\n";
    }
    return text;
}

void refuseWithError(ServiceConnection& connection, const ServiceMessage& /*request*/, const QString& why)
{
    connection.sendMessage(ServiceMessage::text("Error:", why));
}

} // namespace Authorization
