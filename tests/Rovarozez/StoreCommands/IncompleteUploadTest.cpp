#include "StoreFixture.h"

// The real store refuses one step after the version is stored, through a trigger in its own database: the run says
// which, and fails, though the version is there.
TEST_F(StoreCommands, AnUploadThatTheStoreTakesOnlyInPartFailsTheCommand)
{
    struct Case {
        const char* name;
        const char* cabinet; ///< whose deletion is merged
        const char* trigger;
        const char* expected;
        bool stillLocked;
    };
    const Case cases[] = {
        {"unlock", "b", "BEFORE DELETE ON locks BEGIN SELECT RAISE(ABORT, 'the lock stays for the test'); END",
         "Error: Failed to unlock the room. ", true},
        {"merge marking", "a",
         "BEFORE INSERT ON documents WHEN NEW.collection = 'changeRequests' AND NEW.json LIKE '%Merged Version Id%' "
         "BEGIN SELECT RAISE(ABORT, 'no marking for the test'); END",
         "as merged into it.", false},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.name);
        const std::string id = refused.cabinet;
        post(store, seed, modelId,
             {R"({"name": "Delete Cabinet", "cabinet": {"entityID": ")" + id + R"(", "entityName": "x"}})"});
        ASSERT_EQ(store.sqlite(std::string("CREATE TRIGGER refusal ") + refused.trigger).exitCode, 0);
        const int before = revision();
        const std::string output =
            run(1, {command("Merge Changes", storeOptions(", 'uploadChangedModel': false")),
                    command("Upload Room Model", storeOptions(", 'unlockModel': true, 'comment': 'Part'"))});
        EXPECT_THAT(output, HasSubstr(refused.expected));
        EXPECT_THAT(output, HasSubstr("End Upload Room Model: Failed"));
        EXPECT_THAT(output, HasSubstr("> Completed 1 of 2 Commands. 1 failed."));
        // The version is stored whole all the same.
        EXPECT_EQ(revision(), before + 1);
        EXPECT_EQ(latestVersion().value("Comment").toString().toStdString(), "Part");
        EXPECT_EQ(printed({"xmllint", "--xpath", "count(//Cabinet[@id='" + id + "'])", fetchLatest("part")}), "0");
        EXPECT_EQ(locked(), refused.stillLocked);

        ASSERT_EQ(store.sqlite("DROP TRIGGER refusal").exitCode, 0);
        if (locked())
            call("unlockModel", {{"model", QString::fromStdString(modelId)}});
    }
}

// The run keeps the lock that it took to the end: an administrator breaks it meanwhile and takes the room (here as soon
// as it is granted), so the store refuses the unlock that ends the run (409). The command that took the lock fails,
// and the run with it; the room and its lock stay as the administrator left them.
TEST_F(StoreCommands, AnUnlockThatTheStoreRefusesAtTheEndOfTheRunFailsTheCommandThatTookTheLock)
{
    ASSERT_EQ(store
                  .sqlite("CREATE TRIGGER broken AFTER INSERT ON locks BEGIN UPDATE locks SET user = 'bob', "
                          "application = 'by an administrator' WHERE model = NEW.model; END")
                  .exitCode,
              0);
    write("in.csv", "Name,Black Box Cabinet Power\nA1,9 kW\n");
    const int before = revision();
    const std::string output =
        run(1, {command("Download Room Model", storeOptions(", 'lockModel': true")),
                command("Import Properties", "'csvFilename': 'in.csv', 'entityType': 'Cabinet'")});
    EXPECT_THAT(output, HasSubstr("End Download Room Model: Completed"));
    EXPECT_THAT(output, HasSubstr("End Import Properties: Completed"));
    EXPECT_THAT(output, HasSubstr("Error: Failed to unlock the room Hall A. Model locked by bob"));
    EXPECT_THAT(output, HasSubstr("> Completed 1 of 2 Commands. 1 failed."));
    EXPECT_EQ(revision(), before);
    EXPECT_TRUE(locked());
    EXPECT_EQ(store.sqlite("SELECT user FROM locks").output, "bob\n");
}

// A command for another store (here another port of this computer) takes the run over to it: the locks that the run
// holds on the first store go back before the client that took them goes. One that the first store does not take
// back fails the command that took it, as at the end of a run that kept to one store.
TEST_F(StoreCommands, ALockOnTheFirstStoreGoesBackWhenTheRunGoesOverToAnother)
{
    ModelStoreTesting::StoreServerRun second;
    ASSERT_EQ(second.addUser("ada", adaPassword, "3,6"), 0);
    second.start();
    ModelServer::ModelStoreRoomRestClient secondClient(QString::fromStdString(second.url()), {}, true);
    QString error;
    ASSERT_TRUE(secondClient.logIn("ada", QString::fromStdString(adaPassword), error)) << error.toStdString();
    const std::string file = seed / "Hall B.xml";
    writeFile(file, hall);
    ModelServer::ModelDatabaseImporter importer(&secondClient);
    ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(file)));
    importer.setModelName("Hall B");
    ASSERT_TRUE(importer.addNewModel({.comment = "First"}, error, true)) << error.toStdString();

    const std::string onSecond = "'modelName': 'Hall B', 'modelStoreServerName': '127.0.0.1', "
                                 "'modelStorePortNumber': " +
                                 std::to_string(second.port()) +
                                 ", 'modelStoreIgnoreSSLErrors': true, 'username': 'ada', 'password': '" + adaPassword +
                                 "', 'lockModel': true";
    // The last command names the second store as the one before did: it keeps that command's client and log-in, so
    // a password that it gives wrong is not used.
    std::string wrongPassword = onSecond;
    wrongPassword.replace(wrongPassword.find(adaPassword), adaPassword.size(), "not the password");
    const std::vector<std::string> commands{command("Download Room Model", storeOptions(", 'lockModel': true")),
                                            command("Download Room Model", onSecond),
                                            command("Upload Room Model", wrongPassword + ", 'unlockModel': true")};
    EXPECT_THAT(run(0, commands), HasSubstr("> Successfully Completed 3 of 3 Commands."));
    EXPECT_FALSE(locked());

    // An administrator breaks the first store's lock as soon as it is granted.
    ASSERT_EQ(store
                  .sqlite("CREATE TRIGGER broken AFTER INSERT ON locks BEGIN UPDATE locks SET user = 'bob', "
                          "application = 'by an administrator' WHERE model = NEW.model; END")
                  .exitCode,
              0);
    const std::string output = run(1, commands);
    EXPECT_THAT(output, HasSubstr("Error: Failed to unlock the room Hall A. Model locked by bob"));
    EXPECT_THAT(output, HasSubstr("> Completed 2 of 3 Commands. 1 failed."));
    EXPECT_TRUE(locked());
    EXPECT_EQ(store.sqlite("SELECT user FROM locks").output, "bob\n");
}
