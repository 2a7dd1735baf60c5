#include "NestrelProgram.h"
#include "Support/ModelUnderTest.h"

#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace Support;

/// Models that no memory holds are refused before they take it, with what they would need: here the address space is
/// 1 GiB, which the duct's solve fits in.
class TooBigForMemory : public NestrelProgram {
protected:
    static std::string hallWith(const std::string& controlAttributes, const std::string& roomContents = "")
    {
        std::string hall = exampleText("data-hall.xml");
        hall.replace(hall.find("<Solution_Control/>"), 19, "<Solution_Control " + controlAttributes + "/>");
        return hall.insert(hall.find("</Room>"), roomContents);
    }

    ProcessResult runIn1GiB(const std::string& file) const
    {
        return Support::run(Arguments{"sh", "-c", "ulimit -v 1048576 && exec \"$@\"", "sh"} +
                            command({"-model", file, "-noCSVProgress"}));
    }
};

TEST_F(TooBigForMemory, IsRefusedWithTheEstimateBeforeItTakesTheMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "The address sanitizer reserves terabytes of address space, which no limit of 1 GiB allows";
#endif
    std::string cabinets;
    for (int i = 0; i < 10'000; ++i)
        cabinets += "<Cabinet Name='K" + std::to_string(i) + "' X_Location='1.2' Z_Location='1.2'/>\n";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"fine.xml", hallWith("Maximum_Cell_Size='0.02 m'"), "at least 51.8 million cells"},
        {"deep.xml", hallWith("Maximum_Cell_Size='0.05 m' Refinement_Levels='6'"), " million cells, which need about"},
        {"crowded.xml", hallWith("", cabinets), "49994900 more findings \"Overlap\" like those above are not listed"}};
    for (const auto& [name, xml, estimate] : cases) {
        SCOPED_TRACE(name);
        writeFile(path(name), xml);
        const ProcessResult result = runIn1GiB(path(name));
        EXPECT_EQ(result.exitCode, 113) << result.output;
        EXPECT_THAT(result.output, HasSubstr(estimate));
        EXPECT_THAT(result.output, Not(HasSubstr("bad_alloc")));
        EXPECT_LT(std::ranges::count(result.output, '\n'), 150) << "at most 100 findings of one kind are listed";
    }
    // In the terms of the model file, whose control has no ID of its own.
    EXPECT_THAT(runIn1GiB(path("fine.xml")).output,
                testing::ContainsRegex("\nError: Solution_Control: the grid would have at least 51.8 million cells, "
                                       "which need about [0-9.]+ GiB of memory, but this computer has [0-9.]+ [GM]iB "
                                       "free, and the limit of this process's memory \\(ulimit -v\\) allows 1\\.0 GiB, "
                                       "of which [0-9.]+ MiB are taken: raise Maximum_Cell_Size or lower "
                                       "Refinement_Levels\\.\n"));

    const ProcessResult duct = runIn1GiB(model);
    EXPECT_EQ(duct.exitCode, 0) << duct.output;
}

TEST_F(TooBigForMemory, CountsTheCoresTogether)
{
    // Each of a thousand ranks would have a process of its own.
    writeFile(path("hall.xml"), hallWith("Maximum_Cell_Size='0.1 m'"));
    const std::string output = expectExit(
        113, {"-model", path("hall.xml"), "-np", "1000", "-solutionControlModifications", "Number of Iterations=1"});
    EXPECT_THAT(output, testing::ContainsRegex(
                            "(thousand|million) cells, which need about [0-9]+ GiB of memory on 1000 cores"));
}

} // namespace

namespace {

/// Limits about what the data hall's run takes, on one core and on two.
class AtTheLimit : public TooBigForMemory {
protected:
    ProcessResult runUnder(int mebibytes, const Arguments& arguments) const
    {
        return Support::run(Arguments{"prlimit", "--as=" + std::to_string(mebibytes << 20)} + command(arguments));
    }
};

TEST_F(AtTheLimit, EveryFailureSaysThatMemoryRanOutAndWhatTheLimitAllows)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "The address sanitizer reserves terabytes of address space";
#endif
    writeFile(path("hall.xml"), exampleText("data-hall.xml"));
    int failures = 0;
    for (const int mebibytes : {120, 130, 140, 160, 170, 180, 190, 200, 210, 220, 240}) {
        SCOPED_TRACE(std::to_string(mebibytes) + " MiB");
        std::filesystem::remove_all(path("hall"));
        const ProcessResult result = runUnder(mebibytes, {"-model", path("hall.xml"), "-noCSVProgress"});
        if (result.exitCode == 0)
            continue;
        ++failures;
        // Also where the libraries' start-up takes nearly all of it: an abort would end with 134.
        EXPECT_EQ(result.exitCode == 106 || result.exitCode == 113, true) << result.output;
        EXPECT_THAT(result.output, Not(testing::ContainsRegex(" 0\\.0 ")));
        EXPECT_THAT(result.output, Not(HasSubstr("bad_alloc")));
        EXPECT_THAT(result.output, Not(HasSubstr("Failed to write file")));
        EXPECT_THAT(result.output, testing::ContainsRegex("(Memory ran out: .*|the grid would have at least .*)"
                                                          "limit of this process's memory \\(ulimit -v\\) allows " +
                                                          std::to_string(mebibytes) + " MiB"));
    }
    EXPECT_GT(failures, 2) << "the limits lie about what the run takes";
}

/// A model edited since its solve, whose generation runs out of memory: it keeps its edit and its earlier results, and
/// no longer calls them converged.
TEST_F(AtTheLimit, AGenerationThatRunsOutLeavesNoConvergenceOfOtherInputs)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "The address sanitizer reserves terabytes of address space";
#endif
    expectExit(0, Arguments{"-model", model} + converging);
    std::filesystem::copy(folder, root / "solved", std::filesystem::copy_options::recursive);
    int generationFailures = 0;
    for (int mebibytes = 140; mebibytes <= 300; mebibytes += 5) {
        SCOPED_TRACE(std::to_string(mebibytes) + " MiB");
        std::filesystem::remove_all(folder);
        std::filesystem::copy(root / "solved", folder, std::filesystem::copy_options::recursive);
        std::string xml = readFile(model);
        writeFile(model, xml.replace(xml.find(">1 kW<"), 6, ">3 kW<"));
        const ProcessResult result = runUnder(mebibytes, Arguments{"-model", model, "-noCSVProgress"} + converging);
        if (result.exitCode == 0)
            break;
        // Before generation, a model that is not read is not saved either.
        if (result.exitCode != 113 || result.output.find("Generating CFD project data") == std::string::npos)
            continue;
        ++generationFailures;
        EXPECT_THAT(result.output, HasSubstr("Memory ran out"));
        EXPECT_THAT(readFile(model), HasSubstr(">3 kW<"));
        EXPECT_NEAR(riseIn(model), knownRise, 0.01 * knownRise);
        EXPECT_EQ(record(model, "Solve Status"), "Not Converged");
    }
    EXPECT_GT(generationFailures, 0) << "no limit lets the model be read but not generated";
}

TEST_F(AtTheLimit, TheSolversOwnRefusalSaysWhatWasAskedAndWhatTheLimitAllows)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "The address sanitizer reserves terabytes of address space";
#endif
    // Between the limits at which the grid is refused and those at which the solve fits, the solver itself runs out.
    writeFile(path("hall.xml"), exampleText("data-hall.xml"));
    bool found = false;
    for (int mebibytes = 196; mebibytes <= 252 && !found; mebibytes += 4) {
        SCOPED_TRACE(std::to_string(mebibytes) + " MiB");
        std::filesystem::remove_all(path("hall"));
        const ProcessResult result = runUnder(mebibytes, {"-model", path("hall.xml"), "-noCSVProgress"});
        if (result.output.find("Insufficient memory to solve CFD project data.") == std::string::npos)
            continue;
        found = true;
        EXPECT_EQ(result.exitCode, 113) << result.output;
        EXPECT_THAT(result.output, testing::ContainsRegex(
                                       "Contact support for further advice\\. Memory ran out: [0-9.]+ (bytes|KiB|MiB) "
                                       "more could not be had\\. The limit of this process's memory \\(ulimit -v\\) "
                                       "allows " +
                                       std::to_string(mebibytes) + " MiB, of which [0-9]+ MiB are taken"));
    }
    EXPECT_TRUE(found) << "no limit at which the solver itself runs out";
}

TEST_F(AtTheLimit, ARankThatEndsEndsTheRunInTimeWithItsReason)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "The address sanitizer reserves terabytes of address space";
#endif
    writeFile(path("hall.xml"), exampleText("data-hall.xml"));
    for (const int mebibytes : {220, 226, 232}) {
        SCOPED_TRACE(std::to_string(mebibytes) + " MiB");
        std::filesystem::remove_all(path("hall"));
        const auto start = std::chrono::steady_clock::now();
        const ProcessResult result = runUnder(mebibytes, {"-model", path("hall.xml"), "-np", "2", "-noCSVProgress"});
        // Within the start-up limit (three minutes or more, as long as the check of the computers may take) and a
        // minute: a run whose launch never ends is stopped by that limit at the latest.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300)) << result.output;
        if (result.exitCode == 0)
            continue;
        EXPECT_EQ(result.exitCode, 113) << result.output;
        // MPI may itself run out as its ranks start: its shared memory cannot be mapped, and on a computer whose
        // only network is the loopback no other way between the ranks is left, so it says why and stops them. Its
        // own words for that name no memory, so the run's do.
        EXPECT_THAT(result.output, testing::ContainsRegex("Memory ran out|the grid would have at least|"
                                                          "Insufficient memory|solver process|"
                                                          "Rank [0-9]+ of the solver .*by signal|"
                                                          "mmap\\(2\\)\nError: +Error: +Cannot allocate memory"));
        // What each rank says alike is told once, and the reason stands first in the run's last error.
        if (result.output.find("dstore_segment.c") == std::string::npos)
            continue;
        std::multiset<std::string> told;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);)
            if (line.find("PMIX ERROR") != std::string::npos)
                told.insert(std::regex_replace(line, std::regex(R"(\[[^\]]+\] )"), ""));
        for (const std::string& line : told)
            EXPECT_EQ(told.count(line), 1u) << line;
        EXPECT_THAT(result.output, testing::ContainsRegex("more such lines, which the processes repeated, are in "
                                                          "[^\n]*/hall/Baseline/hall\\.parallellog\\."));
        EXPECT_THAT(result.output, testing::ContainsRegex("\nError: Memory ran out: the limit of each process's "
                                                          "memory \\(ulimit -v\\) allows " +
                                                          std::to_string(mebibytes) +
                                                          " MiB\\. Parallel Ventrix error exit code : 1\nNestrel "
                                                          "Completed with exit code 113\\."));
        // And before MPI's own lines, which do not give it.
        EXPECT_LT(result.output.find("\nError: Memory ran out: "), result.output.find("PMIX ERROR")) << result.output;
    }
}

} // namespace
