#include "Foundation/Zip/ZipArchive.h"
#include "Support/SolvedModel.h"
#include "Ventrix/Store/CheckPointStore.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

namespace {

using namespace CFDSolveJob;
using namespace Support;
using ProjectData::CheckPointInfo;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;
namespace fs = std::filesystem;

constexpr const char* duct = R"(<Room_Project>
  <Solution_Control Maximum_Cell_Size="0.125 m" Refinement_Levels="0" Gravity="No" Ambient_Temperature="18 C"
                    Number_of_Iterations="35" Termination_Factor="1e-20"/>
  <Room Name="Duct" Width="2 m" Height="0.5 m" Depth="0.5 m">
    <Vent Name="Inlet" Height="0.5" Depth="0.5" Flow_Rate="0.25 m3/s" Temperature="18 C"/>
    <Vent Name="Outlet" X_Location="2" Height="0.5" Depth="0.5"/>
    <Heat_Source Name="Heater" X_Location="0.5" Width="0.25" Height="0.5" Depth="0.5" Heat_Dissipated="1 kW"/>
    <Sensor Name="Probe" X_Location="1.55" Y_Location="0.2" Z_Location="0.2"/>
  </Room>
</Room_Project>)";

class Checkpoints : public testing::Test, protected SolvedModel {
protected:
    Checkpoints() : SolvedModel(duct)
    {
        settings.numberOfCheckPoints = 3;
        settings.checkPointIterationInterval = 10;
    }

    ProjectData::CheckPointStore checkPoints() const
    {
        const std::string& directory = settings.checkPointDirectory;
        return {store, directory.empty() ? store.getTopLevelDirectoryName() : directory};
    }

    /// Their iterations, or their time steps.
    std::vector<int> listed() const
    {
        std::vector<CheckPointInfo> list;
        ProjectData::CheckPointInfoFileReaderWriter::readCheckPoints(list, checkPoints().getInfoFileName());
        std::vector<int> numbers;
        for (const CheckPointInfo& entry : list)
            numbers.push_back(entry.transient ? entry.transient->timeStep : entry.iteration);
        return numbers;
    }

    /// The iteration that each archive says it holds.
    std::vector<int> archived() const
    {
        std::vector<int> iterations;
        for (int number = 0; fs::exists(checkPoints().checkPointProjectFile(number)); ++number) {
            FileSystem::ZipArchive archive(checkPoints().checkPointProjectFile(number),
                                           FileSystem::ZipArchive::OpenMode::Read);
            CheckPointInfo entry;
            archive.extractFileFromZip("Baseline.checkpoint.checkpoint.info", dir / "entry");
            EXPECT_TRUE(ProjectData::CheckPointInfoFileReaderWriter::readCheckPoint(dir / "entry", entry));
            iterations.push_back(entry.iteration);
        }
        return iterations;
    }

    std::map<std::string, std::string> storeBytes() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(store.getStoreDirectoryName()))
            if (entry.is_regular_file())
                files[entry.path()] = readFile(entry.path());
        return files;
    }

    void expectFailure(const std::string& text)
    {
        EXPECT_THAT([&] { run(); }, ThrowsMessage<std::runtime_error>(HasSubstr(text)));
    }

    const ProjectData::ProjectStore store = job.projectStore();
};

TEST_F(Checkpoints, RotateAndLeaveNothingTemporary)
{
    ASSERT_TRUE(run());
    EXPECT_THAT(listed(), ElementsAre(30, 20, 10));
    EXPECT_THAT(archived(), ElementsAre(30, 20, 10));
    EXPECT_EQ(std::distance(fs::directory_iterator(checkPoints().getDirectoryName()), {}), 5); // with list and store

    settings.numberOfCheckPoints = 4;
    control().setValue("Number of Iterations", "8");
    ASSERT_TRUE(run());
    EXPECT_THAT(archived(), ElementsAre(40, 30, 20, 10)) << "a continued run extends the list";

    // A solve from the start deletes none of those of the one before for one of its own that has solved no further:
    // its early one, of its second iteration, nor that of its tenth takes the place of the oldest, and that of its
    // twentieth does.
    settings.tryContinue = false;
    settings.checkPointIterationInterval = 0;
    ASSERT_TRUE(run());
    EXPECT_THAT(listed(), ElementsAre(40, 30, 20, 10));
    settings.checkPointIterationInterval = 10;
    control().setValue("Number of Iterations", "25");
    ASSERT_TRUE(run());
    EXPECT_THAT(listed(), ElementsAre(20, 40, 30, 20));
    EXPECT_THAT(archived(), ElementsAre(20, 40, 30, 20));

    // An hour of wall-clock time between them: only the early one of the run comes in so short a solve, and a list
    // with room takes it.
    settings.numberOfCheckPoints = 5;
    settings.checkPointIterationInterval.reset();
    settings.checkPointElapsedTimeInterval = 3600;
    ASSERT_TRUE(run());
    EXPECT_THAT(listed(), ElementsAre(2, 20, 40, 30, 20));
}

TEST_F(Checkpoints, ARestoredOneBringsItsModelAndEndsWhereItsRunWouldHave)
{
    settings.checkPointDirectory = store.getStoreDirectoryName() + "/kept/here";
    ASSERT_TRUE(run());
    const double unbroken = result("Probe", "Temperature");
    const auto archiveSize = [&](int number) { return fs::file_size(checkPoints().checkPointProjectFile(number)); };
    EXPECT_LT(archiveSize(0), 1.5 * archiveSize(2)) << "it must not hold the others";

    writeFile(store.getStoreDirectoryName() + "/GridRules.csv", "mine");
    (*this)["Heater"].setValue("Heat Dissipated", "5 kW");
    settings.continueFromCheckPoint = "Baseline.1.checkpoint";
    ASSERT_TRUE(run());
    EXPECT_EQ(observer.iterations, 35); // 20 of them replayed
    EXPECT_NEAR(result("Probe", "Temperature"), unbroken, 0.01);
    EXPECT_EQ((*this)["Heater"].number("Heat Dissipated"), 1000);
    EXPECT_THAT(readFile(checkPoints().getFileName("replaced.modelversion")), HasSubstr("5 kW"));
    EXPECT_THAT(readFile(store.getFileName("convergence")), HasSubstr("restored to iteration 21 !"));
    EXPECT_EQ(readFile(store.getStoreDirectoryName() + "/GridRules.csv"), "mine");
    // Its own of iteration 30 replaces that of the run that went on from the same point before.
    EXPECT_THAT(listed(), ElementsAre(30, 20, 10));
    EXPECT_THAT(archived(), ElementsAre(30, 20, 10));
}

TEST_F(Checkpoints, OneThatCannotBeUsedFailsAndLeavesTheStoreAsItWas)
{
    settings.continueFromCheckPoint = 0;
    expectFailure("No checkpoints available");
    settings.tryContinue = false; // a restart takes no checkpoint
    ASSERT_TRUE(run()) << observer.texts;
    EXPECT_THAT(observer.texts, testing::Not(HasSubstr("Restoring Checkpoint")));
    settings.tryContinue = true;
    settings.continueFromCheckPoint.reset();
    ASSERT_TRUE(run());

    std::string bytes = readFile(checkPoints().checkPointProjectFile(0));
    writeFile(dir / "cut", bytes.substr(0, bytes.size() / 2));
    bytes[bytes.find("model.fields") + 100] ^= 0x55;
    writeFile(dir / "damaged", bytes);
    const auto before = storeBytes();
    const std::pair<CheckPointChoice, std::string> cases[] = {{-1, "Invalid CheckPoint ID : -1"},
                                                              {3, "Unavailable CheckPoint ID : 3. Maximum ID :2"},
                                                              {"absent", "Checkpoint file does not exist."},
                                                              {dir / "cut", "Failed to open checkpoint"},
                                                              {dir / "damaged", "Failed to extract checkpoint"}};
    for (const auto& [choice, text] : cases) {
        settings.continueFromCheckPoint = choice;
        expectFailure(text);
        EXPECT_THAT(observer.texts, testing::Not(HasSubstr("Checkpoint Restored")));
    }
    settings.continueFromCheckPoint = 0;
    settings.numberOfCores = parseNumCores("2");
    expectFailure("Distributed Data Has 1 cores");
    EXPECT_TRUE(storeBytes() == before);
}

TEST_F(Checkpoints, OneThatCannotBeCopiedIsNotReportedAsStored)
{
    observer.cancelWhen = [&] {
        if (observer.iterations == 5 && !fs::is_symlink(store.getFileName("lost")))
            fs::create_symlink(dir / "nowhere", store.getFileName("lost"));
        return false;
    };
    expectFailure("Failed to store checkpoint in");
    EXPECT_THAT(listed(), ElementsAre(2));
    EXPECT_FALSE(fs::exists(checkPoints().temporaryStore().getStoreDirectoryName()));
}

// The logs of the processes and of the coupling with the flow networks are of the run that writes them.
TEST_F(Checkpoints, LeaveTheLogsOfTheRunOut)
{
    observer.cancelWhen = [&] {
        if (observer.iterations == 1)
            for (const char* log : {"1d3dlog", "parallellog"})
                writeFile(store.getFileName(log), "of this run\n");
        return false;
    };
    ASSERT_TRUE(run());
    const FileSystem::ZipArchive archive(checkPoints().checkPointProjectFile(0), FileSystem::ZipArchive::OpenMode::Read);
    const std::vector<std::string> names = archive.fileNames();
    EXPECT_THAT(names, testing::Contains(testing::EndsWith(".convergence")));
    for (const char* log : {"1d3dlog", "parallellog"})
        EXPECT_THAT(names, testing::Not(testing::Contains(testing::EndsWith(log))));
}

/// Killed while it added the archive of iteration 30 to those of 20, 10 and 2: each time the next run restores the
/// archive of the entry that the list shows, and then finishes the addition.
TEST_F(Checkpoints, ARotationThatWasInterruptedIsSeenThroughAndFinished)
{
    const auto names = checkPoints();
    const auto move = [](const std::string& from, const std::string& to) { fs::rename(from, to); };
    struct Case {
        std::string when;
        bool listedAnew;
        std::function<void()> moves;
    };
    const Case cases[] = {
        {"after the two oldest had moved, before that of 30 was in its place", false,
         [&] {
             move(names.checkPointProjectFile(0), names.checkPointTempProjectFile());
             move(names.checkPointProjectFile(1), names.checkPointProjectFile(0));
         }},
        {"after all had moved, before the list was written anew", false, [] {}},
        {"after the list was written anew, before the one being written was removed", true, [] {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.when);
        fs::remove_all(store.getStoreDirectoryName());
        for (const std::string& file :
             {names.getInfoFileName(), names.getInfoTempFileName(), names.checkPointTempProjectFile()})
            fs::remove(file);
        for (int number = 0; number < 5; ++number)
            fs::remove(names.checkPointProjectFile(number));
        settings.numberOfCheckPoints = 4;
        settings.checkPointIterationInterval = 10;
        settings.continueFromCheckPoint.reset();
        ASSERT_TRUE(run());
        ASSERT_THAT(listed(), ElementsAre(30, 20, 10, 2));
        fs::copy_file(names.getInfoFileName(), names.getInfoTempFileName());
        if (!test.listedAnew) {
            std::ostringstream older;
            ProjectData::CheckPointInfoFileReaderWriter::writeCheckPoints(
                {{.iteration = 20}, {.iteration = 10}, {.iteration = 2}}, older);
            writeFile(names.getInfoFileName(), older.str());
        }
        test.moves();

        settings.continueFromCheckPoint = static_cast<int>(listed().size()) - 1; // the entry of iteration 2
        settings.checkPointIterationInterval = 33;
        ASSERT_TRUE(run());
        EXPECT_THAT(readFile(store.getFileName("convergence")), HasSubstr("restored to iteration 3 !"));
        EXPECT_THAT(listed(), ElementsAre(33, 30, 20, 10));
        EXPECT_THAT(archived(), ElementsAre(33, 30, 20, 10));
    }
}

/// Killed while a run that went on from iteration 10 took out the entries of 30 and 20 from those of 30, 20, 10 and 2:
/// after each step, the next run restores the archive of the entry that the list shows, and its own checkpoints take
/// their places beside those of 10 and 2, which the user kept.
TEST_F(Checkpoints, ADropOfTheNewestThatWasInterruptedIsSeenThroughAndFinished)
{
    const auto names = checkPoints();
    const std::function<void()> steps[] = {
        [&] {
            std::ostringstream shorter;
            ProjectData::CheckPointInfoFileReaderWriter::writeCheckPoints({{.iteration = 10}, {.iteration = 2}},
                                                                          shorter);
            writeFile(names.getInfoFileName(), shorter.str());
        },
        [&] { fs::remove(names.checkPointProjectFile(0)); },
        [&] { fs::remove(names.checkPointProjectFile(1)); },
        [&] { fs::rename(names.checkPointProjectFile(2), names.checkPointProjectFile(0)); },
        [&] { fs::rename(names.checkPointProjectFile(3), names.checkPointProjectFile(1)); },
    };
    const std::pair<int, int> cases[] = {{0, 10}, {1, 10}, {2, 2}, {3, 10}, {4, 10}, {4, 2}, {5, 2}};
    for (const auto& [done, restored] : cases) {
        SCOPED_TRACE(testing::Message() << "killed after " << done << " steps, restoring that of " << restored);
        fs::remove_all(store.getStoreDirectoryName());
        for (const std::string& file : {names.getInfoFileName(), names.getInfoBeforeDropFileName()})
            fs::remove(file);
        for (int number = 0; number < 5; ++number)
            fs::remove(names.checkPointProjectFile(number));
        settings.numberOfCheckPoints = 4;
        settings.checkPointIterationInterval = 10;
        settings.continueFromCheckPoint.reset();
        ASSERT_TRUE(run());
        ASSERT_THAT(listed(), ElementsAre(30, 20, 10, 2));
        fs::copy_file(names.getInfoFileName(), names.getInfoBeforeDropFileName());
        for (int step = 0; step < done; ++step)
            steps[step]();

        const std::vector<int> shown = listed();
        settings.continueFromCheckPoint = static_cast<int>(std::ranges::find(shown, restored) - shown.begin());
        ASSERT_TRUE(run());
        const std::string history = readFile(store.getFileName("convergence"));
        const std::size_t note = history.find("restored to");
        EXPECT_EQ(history.substr(note, history.find('!', note) + 1 - note),
                  fmt::format("restored to iteration {} !", restored + 1));
        EXPECT_THAT(listed(), ElementsAre(30, 20, 10, 2));
        EXPECT_THAT(archived(), ElementsAre(30, 20, 10, 2));
        EXPECT_FALSE(fs::exists(names.checkPointProjectFile(4)));
        EXPECT_FALSE(fs::exists(names.getInfoBeforeDropFileName()));
    }
}

TEST_F(Checkpoints, ATransientRunListsItsSavedStepsAndDropsThoseAfterTheOneItGoesOnFrom)
{
    for (const auto& [name, value] : {std::pair("Time Varying", "Yes"),
                                      {"End Time", "4 s"},
                                      {"Time Step", "0.5 s"},
                                      {"Save Interval", "1 s"},
                                      {"Termination Factor", "1"}})
        control().setValue(name, value);
    ASSERT_TRUE(run());
    EXPECT_THAT(listed(), ElementsAre(8, 6, 4));
    EXPECT_TRUE(archived().empty());

    control().setValue("End Time", "3 s");
    settings.continueFromCheckPoint = 2;
    ASSERT_TRUE(run());
    EXPECT_THAT(listed(), ElementsAre(6, 4));
    EXPECT_THAT(readFile(store.getFileName("convergence")),
                HasSubstr("\nCheckpoint has been restored to time step 4 Time 2 s !\n\n"));
    EXPECT_TRUE(fs::exists(store.getFieldsFileName(2)));
    EXPECT_FALSE(fs::exists(store.getFieldsFileName(8)));
}

} // namespace
