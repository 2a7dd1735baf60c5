#include "NestrelProgram.h"
#include "Support/SmallDisk.h"

namespace {

using namespace Support;
namespace fs = std::filesystem;

class ExportOnAFullDisk : public NestrelProgram {};

/// The solve goes on from the stored fields, so that only its fields and its export need room.
TEST_F(ExportOnAFullDisk, FailsAndLeavesNoExportOfTheEarlierSolve)
{
    const Arguments goOn = {"-vtk",
                            "-resumeSolve",
                            "-noCSVProgress",
                            "-solutionControlModifications",
                            "Number of Iterations=3",
                            "-solutionControlModifications",
                            "Termination Factor=1e-30"};
    expectExit(0, {"-model", model, "-vtk"});
    const std::string oldVtk = readFile(path("duct/Baseline/duct.vtk"));
    const std::string oldFields = readFile(path("duct/Baseline/duct.fields"));

    const SmallDisk disk(root / "disk");
    if (!disk.isMounted())
        GTEST_SKIP() << "This process may not mount a file system.";
    const std::string copy = root / "disk/duct";
    const std::string vtk = copy + "/duct/Baseline/duct.vtk";
    int exportFailures = 0;
    for (std::uintmax_t room = 0;; room += oldVtk.size() / 4) {
        fs::remove_all(copy);
        fs::remove(root / "disk/filler");
        fs::copy(folder, copy, fs::copy_options::recursive);
        disk.leave(room);
        const ProcessResult result = Support::run(command(Arguments{"-model", copy + "/duct.xml"} + goOn));
        SCOPED_TRACE("with " + std::to_string(room) + " bytes:\n" + result.output);

        // The model keeps the results of the solve before while the store holds their fields; once the run has
        // replaced those, it holds none, and the next run takes those of the stored fields.
        if (result.exitCode == 0 || readFile(copy + "/duct/Baseline/duct.fields") == oldFields) {
            EXPECT_NEAR(riseIn(copy + "/duct.xml"), knownRise, 0.01 * knownRise);
        } else {
            EXPECT_EQ(record(copy + "/duct.xml", "Solve Status"), "Not Solved");
        }
        if (result.exitCode == 0) {
            ASSERT_TRUE(fs::exists(vtk));
            EXPECT_NE(readFile(vtk), oldVtk);
            break;
        }
        EXPECT_THAT(result.output, Not(HasSubstr("Completed Successfully")));
        if (result.output.find("The export file " + vtk + " could not be written") != std::string::npos) {
            ++exportFailures;
            EXPECT_FALSE(fs::exists(vtk)) << "the export of the earlier solve would pass for this one's";
        }
        ASSERT_LT(room, 64'000'000u) << "No run succeeded.";
    }
    EXPECT_GT(exportFailures, 0);
}

} // namespace
