#include "StoreFixture.h"

namespace {

const std::string deleteA1 = R"({"name": "Delete Cabinet", "cabinet": {"entityID": "a", "entityName": "A1"}})";
const std::string deleteB1 = R"({"name": "Delete Cabinet", "cabinet": {"entityID": "b", "entityName": "B1"}})";

} // namespace

class MergeCommands : public StoreCommands {
protected:
    QJsonArray requests() const
    {
        return call("listChangeRequests", {{"model", QString::fromStdString(modelId)}}).value("requests").toArray();
    }
    /// The versions that the requests are marked as merged into.
    std::vector<std::string> mergedInto() const
    {
        std::vector<std::string> versions;
        for (const QJsonValue& request : requests())
            versions.push_back(request.toObject().value("Merged Version Id").toString().toStdString());
        return versions;
    }
    std::size_t markings() const
    {
        const std::string log = store.log();
        std::size_t count = 0;
        for (std::size_t at = log.find("/api/8/mergedChangeRequest"); at != std::string::npos;
             at = log.find("/api/8/mergedChangeRequest", at + 1))
            ++count;
        return count;
    }
    std::string latestVersionId() const { return latestVersion().value("_id").toString().toStdString(); }
};

TEST_F(MergeCommands, MergesPostedRequestsIntoANewRevisionAndMarksThem)
{
    // Nothing waiting: nothing is locked or fetched.
    EXPECT_THAT(run(0, {command("Merge Changes", storeOptions())}), HasSubstr("No Changes for model"));
    EXPECT_FALSE(exists("Hall A"));

    post(store, seed, modelId, {deleteA1, deleteB1});
    const int before = revision();
    const std::string output = run(0, {command("Merge Changes", storeOptions())});
    EXPECT_THAT(output, HasSubstr("Download and open model"));
    EXPECT_THAT(output, HasSubstr("Merge pending changes."));
    EXPECT_EQ(revision(), before + 1);
    const std::string stored = fetchLatest("merged");
    EXPECT_EQ(printed({"xmllint", "--xpath", "count(//Cabinet)", stored}), "0");
    EXPECT_EQ(printed({"xmllint", "--xpath", "count(//Room)", stored}), "1");
    EXPECT_EQ(mergedInto(), std::vector<std::string>(2, latestVersionId()));
    EXPECT_FALSE(locked());

    // Merged requests are no longer pending.
    EXPECT_THAT(run(0, {command("Merge Changes", storeOptions())}), HasSubstr("No Changes for model"));
    EXPECT_EQ(revision(), before + 1);
}

TEST_F(MergeCommands, AMergeKeptHereIsMarkedOnceAgainstTheUploadThatStoresIt)
{
    post(store, seed, modelId, {deleteA1, deleteB1});
    const int before = revision();
    const std::size_t marked = markings();
    run(0, {command("Merge Changes", storeOptions(", 'uploadChangedModel': false")),
            command("Upload Room Model", storeOptions(", 'comment': 'Merged here', 'unlockModel': true"))});
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(latestVersion().value("Comment").toString().toStdString(), "Merged here");
    EXPECT_EQ(mergedInto(), std::vector<std::string>(2, latestVersionId()));
    EXPECT_EQ(markings(), marked + 2);
    EXPECT_EQ(printed({"xmllint", "--xpath", "count(//Cabinet[@id='b'])", fetchLatest("merged")}), "0");
}

TEST_F(MergeCommands, AMergeThatIsNotStoredLeavesTheRequestsPending)
{
    post(store, seed, modelId, {deleteA1});
    const int before = revision();
    run(0, {command("Merge Changes", storeOptions(", 'uploadChangedModel': false"))});
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(mergedInto(), std::vector<std::string>{""});
    EXPECT_FALSE(locked());
}

TEST_F(StoreCommands, MaintenanceReplacesApproximatedEquipmentAndConnectsItsCords)
{
    const Support::ScopedVariable library("KV_ORVIX_LIBRARY_FOLDER",
                                          Support::sourcePath("tests/Stowhaven/ChangeRequests/data/library"));
    const std::string room = R"(<Room_Project>
        <Room Name="Hall" Width="12" Height="3" Depth="12"><Raised_Floor id="floor" Name="Floor" Height="0.6">
          <Cabinet id="cab-1" Name="C1">
            <Slot Slot_Number="10">
              <IT_Equipment id="eq-1" Name="Web 1" Height="2 U" Name_Plate_Power="500 W" Power_Cords="2"
                            Manufacturer="Acme" Model="S1" Approximated_Device="Yes"/>
            </Slot>
            <Power_Strip id="ps-1" Name="Strip 1" Phase_Type="3 Phase" Number_of_Circuits="1" PowerSupplyLink="pdu-1"/>
          </Cabinet>
          <PDU id="pdu-1" Name="PDU 1"/>
        </Raised_Floor></Room></Room_Project>)";
    const std::string id = addRoom("Hall M", room);
    std::string options = storeOptions(", 'replaceApproximatedIT': true, 'autoConnectIT': true");
    options.replace(options.find("Hall A"), 6, "Hall M");
    const std::string output = run(0, {command("Model Maintenance", options)});
    EXPECT_THAT(output, HasSubstr("Perform model maintenance."));
    EXPECT_THAT(output, HasSubstr("Replaced Web 1"));
    EXPECT_THAT(output, HasSubstr("Auto connected Web 1 to Power Strips."));
    EXPECT_EQ(latestVersionOf(id).value("Revision Number").toInt(), 2);
    const std::string stored = fetchLatestOf(id, "maintained");
    const auto value = [&](const std::string& path) {
        return printed({"xmllint", "--xpath", "string(//IT_Equipment[@id='eq-1']/" + path + ")", stored});
    };
    EXPECT_EQ(value("/Power/Name_Plate_Power"), "300 W");
    EXPECT_THAT(stored, Not(HasSubstr("Approximated")));
    EXPECT_EQ(value("/Power/Power_Cord_1/Power_Connection"), "Strip 1");
    EXPECT_EQ(value("/Power/Power_Cord_1/PowerSupplyLink"), "pdu-1");
}

TEST_F(MergeCommands, AStoreThatCannotListItsRequestsFailsTheMerge)
{
    post(store, seed, modelId, {deleteB1});
    const int before = revision();
    // The store keeps its change requests in a table of its own, which goes.
    ASSERT_EQ(store.sqlite("DROP TABLE documents").exitCode, 0);
    const std::string output = run(1, {command("Merge Changes", storeOptions())});
    EXPECT_THAT(output, HasSubstr("Error: Failed to list the change requests. "));
    EXPECT_THAT(output, Not(HasSubstr("No Changes for model")));
    EXPECT_EQ(revision(), before);
    EXPECT_FALSE(locked());
    EXPECT_FALSE(exists("Hall A"));
}

/// The log names each change's item and unit, says what it did not find, and heads itself with the revision merged.
TEST_F(MergeCommands, TheLogNamesWhatEachChangeAskedForAndTheRevisionItMerged)
{
    // Posted by curl, as the guide shows: an SI value without a unit, and an item named by its id alone.
    call("addChangeRequest", {{"model", QString::fromStdString(modelId)},
                              {"document", QJsonDocument::fromJson(R"({"ChangeNumber": "1042", "changes": [
        {"name": "Edit Property", "entity": {"entityID": "a", "entityName": "A01"},
         "properties": [{"propertyName": "Black_Box_Cabinet_Power", "siValue": 7000}]},
        {"name": "Delete Cabinet", "cabinet": {"entityID": "gone"}},
        {"name": "Delete Cabinet", "cabinet": {"entityID": "b"}}]})")
                                               .object()}});
    const std::string output = run(0, {command("Merge Changes", storeOptions())});
    EXPECT_THAT(output, HasSubstr("\tSet Black Box Cabinet Power = 7000 W\n"));
    EXPECT_THAT(output, HasSubstr("Delete Cabinet gone\n"));
    EXPECT_THAT(output, HasSubstr("Delete Cabinet b\n"));
    EXPECT_THAT(output, HasSubstr("Error: Failed to map entity: gone\n"));
    EXPECT_THAT(output, Not(HasSubstr("(, )")));
    EXPECT_EQ(revision(), 2);
    const std::string comment = latestVersion().value("Comment").toString().toStdString();
    EXPECT_THAT(comment, HasSubstr("\nModel Revision Number: 1\n"));
    EXPECT_THAT(comment, HasSubstr("\nDelete Cabinet gone\nFailed to map entity: gone\n"));
    const std::string stored = fetchLatest("merged");
    EXPECT_EQ(power(stored, "A1"), "7000 W");
    EXPECT_EQ(printed({"xmllint", "--xpath", "count(//Cabinet)", stored}), "1");
}
