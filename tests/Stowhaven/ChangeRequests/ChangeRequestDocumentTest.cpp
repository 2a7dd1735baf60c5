#include "Stowhaven/ChangeRequests/JSONModelVersion.h"
#include "Support/TempDir.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <fstream>

using ModelServer::JSONModelVersion;

namespace {

QJsonObject parsed(const JSONModelVersion& request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.getData())).object();
}

qint64 msecs(const QDateTime& instant)
{
    return instant.toMSecsSinceEpoch();
}

} // namespace

TEST(ChangeRequestDocument, HeaderTextsAndUnknownKeysSurvive)
{
    JSONModelVersion request;
    request.initFromData(std::string(R"({"_id": "s1", "CR": {"TrackingID": "CR-9", "Project": "Hall", "Username": 5,
        "Description": "d", "AlternateCR": "a", "ExternalID1": "x1", "ExternalID2": "x2", "PreviousVersion": "v3"}})") +
                         '\0' + "garbage after the NUL");
    EXPECT_EQ(request.getCRName(), "CR-9");
    EXPECT_EQ(request.getProject(), "Hall");
    EXPECT_EQ(request.getUsername(), ""); // not a string
    EXPECT_EQ(request.getDescription() + request.getAlternateCR() + request.getExternalID1() +
                  request.getExternalID2() + request.getPreviousVersion(),
              "dax1x2v3");
    request.updateCRName("CR-17");
    EXPECT_EQ(parsed(request)["_id"].toString(), "s1");
    EXPECT_EQ(parsed(request)["CR"].toObject()["TrackingID"].toString(), "CR-17");

    JSONModelVersion empty;
    EXPECT_EQ(empty.getData(), "");
    empty.updateCRName("CR-17");
    EXPECT_EQ(parsed(empty).keys(), QStringList{"CR"});

    JSONModelVersion broken;
    broken.initFromData("{not json");
    EXPECT_EQ(broken.getData(), "");
    EXPECT_EQ(broken.getCRName(), "");
}

TEST(ChangeRequestDocument, DatesReadNowForMissingOrBadValuesAndAreStampedBack)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (const char* entry : {"", R"("EntryDate": 0)", R"("EntryDate": -5)", R"("EntryDate": "01/02/2020")"}) {
        JSONModelVersion request;
        request.initFromData(std::string(R"({"CR": {)") + entry + "}}");
        EXPECT_EQ(request.getEntryDate(), now.toString("dd/MM/yyyy").toStdString()) << entry;
        const qint64 stamped = static_cast<qint64>(parsed(request)["CR"].toObject()["EntryDate"].toDouble());
        EXPECT_NEAR(static_cast<double>(stamped), static_cast<double>(msecs(now)), 60e3) << entry;
    }
    JSONModelVersion noHeader;
    noHeader.initFromData("{}");
    EXPECT_EQ(noHeader.getEntryDate(), now.toString("dd/MM/yyyy").toStdString());
    EXPECT_TRUE(parsed(noHeader)["CR"].toObject().contains("EntryDate"));

    const QDateTime instant(QDate(2025, 6, 7), QTime(8, 9, 10));
    JSONModelVersion request;
    request.initFromData(R"({"CR": {"EntryTime": )" + std::to_string(msecs(instant)) + ".7}}");
    EXPECT_EQ(request.getEntryTime(), "08:09:10");
    EXPECT_EQ(static_cast<qint64>(parsed(request)["CR"].toObject()["EntryTime"].toDouble()), msecs(instant));
}

TEST(ChangeRequestDocument, CompletionIsInTheFutureFromTomorrowOn)
{
    const QDate today = QDate::currentDate();
    const auto completion = [](const QDateTime& instant) {
        JSONModelVersion request;
        request.initFromData(R"({"CR": {"CompletionDate": )" + std::to_string(msecs(instant)) + "}}");
        return request.isCompletionDateInFuture();
    };
    EXPECT_TRUE(completion(QDateTime(today.addDays(1), QTime(0, 0, 1))));
    EXPECT_FALSE(completion(QDateTime(today, QTime(23, 59, 59))));
    JSONModelVersion missing;
    missing.initFromData("{}");
    EXPECT_FALSE(missing.isCompletionDateInFuture());
}

TEST(ChangeRequestDocument, AFileThatCannotBeReadKeepsTheDocument)
{
    Support::TempDir folder;
    std::ofstream(folder / "cr.json") << R"({"CR": {"TrackingID": "first"}})";
    JSONModelVersion request;
    ASSERT_TRUE(request.initFromFile(folder / "cr.json"));
    EXPECT_FALSE(request.initFromFile(folder / "missing.json"));
    EXPECT_FALSE(request.initFromFile(""));
    EXPECT_EQ(request.getCRName(), "first");

    // A path in the suite's form is normalised before it is opened: a folder that it passes through and leaves need
    // not be there.
    std::ofstream(folder / "second.json") << R"({"CR": {"TrackingID": "second"}})";
    ASSERT_TRUE(request.initFromFile(folder / "gone/../second.json"));
    EXPECT_EQ(request.getCRName(), "second");
}
