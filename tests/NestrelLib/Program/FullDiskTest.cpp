#include "Support/FullDisk.h"
#include "Support/SmallDisk.h"

#include "NestrelProgram.h"

namespace {

using namespace Support;
namespace fs = std::filesystem;

/// Solves a solved model on, with ever more room, so that the disk fills at one write after another.
class OnAFullDisk : public NestrelProgram {
protected:
    void SetUp() override
    {
        NestrelProgram::SetUp();
        editModel("0.05 m", "0.1 m");
        // A VTM export needs the multi-level grid, and the runs that ask for one must go on from the solved fields.
        editModel("<Solution_Control ", "<Solution_Control Grid_Type='Multi Level' ");
    }

    static Arguments iterations(int count)
    {
        return {"-solutionControlModifications", "Number of Iterations=" + std::to_string(count),
                "-solutionControlModifications", "Termination Factor=1e-30", "-noCSVProgress"};
    }

    /// Returns the output of the runs that failed.
    std::string solveWithEverMoreRoom(const std::string& file, const Arguments& options = {}) const
    {
        expectExit(0, {"-model", file});
        fs::copy(folder, root / "solved", fs::copy_options::recursive);
        std::string failures;
        for (rlim_t room = 0; room < plenty && !HasFailure(); room = room * 5 / 4 + firstStep) {
            fs::remove_all(folder);
            fs::copy(root / "solved", folder, fs::copy_options::recursive);
            const ProcessResult result = [&] {
                const FullDisk disk(room);
                return Support::run(command(Arguments{"-model", file} + options)); // its output is no file
            }();
            SCOPED_TRACE("with " + std::to_string(room) + " bytes:\n" + result.output);
            expectNothingLost(file);
            if (result.exitCode == 0)
                return failures;
            EXPECT_LT(result.exitCode, 128);
            EXPECT_THAT(result.output, HasSubstr("Error"));
            EXPECT_THAT(result.output, Not(HasSubstr("not UTF-8")))
                << "the system's reason is in the locale's encoding";
            failures += result.output;
        }
        ADD_FAILURE() << "No run succeeded.";
        return failures;
    }

private:
    static constexpr rlim_t firstStep = 4000, plenty = 10'000'000;

    void expectNothingLost(const std::string& file) const
    {
        EXPECT_NEAR(riseIn(file), knownRise, 0.01 * knownRise);
        const std::string output = expectExit(0, Arguments{"-model", file} + converging);
        EXPECT_THAT(output, Not(HasSubstr("Iteration=  1\n"))) << "it must go on from the stored fields";
        EXPECT_NEAR(riseIn(file), knownRise, 0.01 * knownRise);
    }
};

TEST_F(OnAFullDisk, ASolveFailsAndTheEarlierResultsStay)
{
    // Its history outgrows every file that generation writes.
    EXPECT_THAT(solveWithEverMoreRoom(model, iterations(300)), HasSubstr("duct.convergence"));
}

TEST_F(OnAFullDisk, SoDoesTheWritingOfTheSolvedFields)
{
    // On the finer grid the fields outgrow the history of a few iterations, and the solve alone writes no grid.
    editModel("0.1 m", "0.05 m");
    // With the system's reason, which for a file past the limit of its size is this one.
    EXPECT_THAT(solveWithEverMoreRoom(model, Arguments{"-resumeSolve"} + iterations(3)),
                HasSubstr("Failed to properly write .fields output file! The system's reason: File too large."));
}

TEST_F(OnAFullDisk, SoDoesACheckpoint)
{
    const Arguments checkpoints = {"-numberOfCheckPoints", "2", "-checkPointInterval", "1", "-noCheckPointCompress"};
    EXPECT_THAT(solveWithEverMoreRoom(model, checkpoints + iterations(4)), HasSubstr("Failed to write checkpoint"));
}

TEST_F(OnAFullDisk, SoDoesTheFinalSave)
{
    editModel("<Room ", "<Material Name='" + std::string(300'000, 'x') + "'/><Room ");
    EXPECT_THAT(solveWithEverMoreRoom(model), HasSubstr("Failed to save Model"));
}

TEST_F(OnAFullDisk, SoDoesThePackingOfAnArchive)
{
    makeArchive();
    const Arguments growing = {"-vtk", "-vtm", "-numberOfCheckPoints", "9", "-checkPointInterval", "1"};
    EXPECT_THAT(solveWithEverMoreRoom(archive, growing), HasSubstr("Packing Failed"));
}

/// A model edited since its solve, whose new inputs the generation cannot write on a disk that is really full.
TEST_F(NestrelProgram, AGenerationThatFillsTheDiskSaysSoAndTheModelKeepsItsEditAndNoLongerSaysConverged)
{
    expectExit(0, Arguments{"-model", model} + converging);
    const SmallDisk disk(root / "disk");
    if (!disk.isMounted())
        GTEST_SKIP() << "This process may not mount a file system.";
    const std::string copy = root / "disk/jobs", edited = copy + "/duct.xml";
    int generationFailures = 0;
    for (std::uintmax_t room = 0;; room += 16'000) {
        ASSERT_LT(room, 4'000'000u) << "No run succeeded.";
        fs::remove_all(copy);
        fs::remove(root / "disk/filler");
        fs::copy(folder, copy, fs::copy_options::recursive);
        std::string xml = readFile(edited);
        writeFile(edited, xml.replace(xml.find(">1 kW<"), 6, ">3 kW<")); // as the solve wrote it
        disk.leave(room);
        const ProcessResult result = Support::run(command(Arguments{"-model", edited, "-np", "2"} + converging));
        SCOPED_TRACE("with " + std::to_string(room) + " bytes:\n" + result.output);
        if (result.exitCode == 0) {
            EXPECT_EQ(record(edited, "Solve Status"), "Converged");
            EXPECT_NEAR(riseIn(edited), 3 * knownRise, 0.01 * 3 * knownRise);
            break;
        }
        EXPECT_THAT(result.output, Not(HasSubstr("Completed Successfully")));
        if (result.output.find("/Generating/") == std::string::npos)
            continue;
        ++generationFailures;
        EXPECT_EQ(result.exitCode, 113);
        EXPECT_THAT(result.output, testing::ContainsRegex("Failed to write file [^\n]*/Generating/[^\n]*! The disk is "
                                                          "full \\(No space left on device\\)\\."));
        // The edit and the earlier results are both kept, and the results are not called a converged solution of it.
        EXPECT_THAT(readFile(edited), HasSubstr(">3 kW<"));
        EXPECT_NEAR(riseIn(edited), knownRise, 0.01 * knownRise);
        EXPECT_EQ(record(edited, "Solve Status"), "Not Converged");
    }
    EXPECT_GT(generationFailures, 0);
}

/// A disk too full for the lock file of the model: the run says why, and changes nothing.
TEST_F(NestrelProgram, ALockThatAFullDiskCannotTakeSaysWhy)
{
    const SmallDisk disk(root / "disk");
    if (!disk.isMounted())
        GTEST_SKIP() << "This process may not mount a file system.";
    const std::string copy = root / "disk/duct.xml", xml = readFile(model);
    writeFile(copy, xml);
    disk.leave(0);
    const std::string output = expectExit(102, {"-model", copy});
    EXPECT_THAT(output, HasSubstr("The lock file " + copy +
                                  "~ cannot be written. The disk is full (No space left on device)."));
    EXPECT_EQ(readFile(copy), xml);
    EXPECT_EQ(namesIn(root / "disk"), (Names{"duct.xml", "filler"}));
}

} // namespace
