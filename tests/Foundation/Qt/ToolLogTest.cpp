#include "Foundation/Qt/ToolLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using Utilities::ToolLog;

namespace {

ToolLog filledLog()
{
    ToolLog log;
    log.timestamp = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    log.setHeader("Username", "ada");
    log.setHeader("Hostname", "rack-host");
    log.setHeader("Model Revision Number", "4");
    log.setHeader("Username", "grace"); // the last one set wins
    for (int i = 0; i < 3; ++i)
        log.incrementSummary("Change Requests");
    log.incrementSummary("9 Changes");
    log.addMessage("second", "Merge Change", "9");
    log.addMessage("first of ten", "Merge Change", "10");
    log.addMessage("third", "Merge Change", "9");
    log.addError("third", "Merge Change", "9");
    log.addMessage("uploaded", "Merge Change", "");
    log.addError("no store", "Merge Change", "");
    return log;
}

} // namespace

TEST(ToolLog, TextFormSortsKeysAndKeepsTheOrderOfLines)
{
    const ToolLog log = filledLog();
    const QString expected = "Header\n"
                             "Timestamp: " +
                             log.timestamp.toString(Qt::TextDate) +
                             "\n"
                             "Hostname: rack-host\n"
                             "Model Revision Number: 4\n"
                             "Username: grace\n"
                             "Summary\n"
                             "9 Changes: 1\n"
                             "Change Requests: 3\n"
                             "Merge Change  Errors\n"
                             "no store\n"
                             "Merge Change 9 Errors\n"
                             "third\n"
                             "Merge Change \n"
                             "uploaded\n"
                             "Merge Change 10\n"
                             "first of ten\n"
                             "Merge Change 9\n"
                             "second\n"
                             "third\n";
    EXPECT_EQ(log.formatMergeLogText().toStdString(), expected.toStdString());
    EXPECT_EQ(log.formatMergeLogText(), log.formatMergeLogText());
}

TEST(ToolLog, TextFormWithoutHeadersHasNoTimestamp)
{
    ToolLog log;
    EXPECT_EQ(log.formatMergeLogText(), "");
    log.incrementSummary("Change Requests");
    EXPECT_EQ(log.formatMergeLogText(), "Summary\nChange Requests: 1\n");
}

TEST(ToolLog, JsonFormIsCompactWithMembersInKeyOrder)
{
    const ToolLog log = filledLog();
    const QString json = log.formatMergeLogJson();
    const QString stamp = QString::number(log.timestamp.toMSecsSinceEpoch());
    EXPECT_EQ(json.toStdString(),
              ("{\"errors\":[{\"section\":\"Merge Change\",\"subSection\":\"\",\"text\":\"no store\"},"
               "{\"section\":\"Merge Change\",\"subSection\":\"9\",\"text\":\"third\"}],"
               "\"headers\":[{\"key\":\"Hostname\",\"value\":\"rack-host\"},"
               "{\"key\":\"Model Revision Number\",\"value\":\"4\"},{\"key\":\"Username\",\"value\":\"grace\"}],"
               "\"messages\":[{\"section\":\"Merge Change\",\"subSection\":\"\",\"text\":\"uploaded\"},"
               "{\"section\":\"Merge Change\",\"subSection\":\"10\",\"text\":\"first of ten\"},"
               "{\"section\":\"Merge Change\",\"subSection\":\"9\",\"text\":\"second\"},"
               "{\"section\":\"Merge Change\",\"subSection\":\"9\",\"text\":\"third\"}],"
               "\"summary\":[{\"count\":1,\"text\":\"9 Changes\"},{\"count\":3,\"text\":\"Change Requests\"}],"
               "\"timestamp\":" +
               stamp + "}")
                  .toStdString());

    ToolLog empty;
    empty.setTimestampNow();
    const QJsonObject only = QJsonDocument::fromJson(empty.formatMergeLogJson().toUtf8()).object();
    EXPECT_EQ(only.keys(), QStringList{"timestamp"});
    EXPECT_EQ(static_cast<qint64>(only["timestamp"].toDouble()), empty.timestamp.toMSecsSinceEpoch());
}
