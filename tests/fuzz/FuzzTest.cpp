// Hands the programs damaged input. Each reader gets a few fixed cases; for a search, give it time:
//
//     FUZZ_SECONDS=600 FUZZ_FIRST=1000 FUZZ_KEEP=/tmp/found build/tests/test_fuzz --gtest_filter='*Fuzz.*'
//
// A case depends only on its number. FUZZ_KEEP is a folder for the inputs that find faults, and FUZZ_MODEL, such as
// "stirred.xml", keeps to one of the models of tests/fuzz/seeds.

#include "Foundation/Zip/ZipArchive.h"
#include "Mutator.h"
#include "Readers.h"
#include "Seeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

using namespace Fuzz;

constexpr long casesWithoutSearch = 60;

struct Case {
    std::string origin;
    Files files;
    Reader reader;
};

long setting(const char* name)
{
    const char* text = std::getenv(name);
    return text ? std::atol(text) : 0;
}

void keep(const std::string& name, const Case& input)
{
    if (const char* folder = std::getenv("FUZZ_KEEP"))
        for (const auto& [file, bytes] : input.files)
            Support::writeFile(folder + ('/' + name) + '/' + file, bytes);
}

std::string ending(const std::string& output)
{
    return output.substr(output.size() - std::min<std::size_t>(output.size(), 6000));
}

void fuzz(const std::function<Case(Mutator&)>& makeCase)
{
    const std::string reader = testing::UnitTest::GetInstance()->current_test_info()->name();
    const long first = setting("FUZZ_FIRST"), seconds = setting("FUZZ_SECONDS");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    long count = 0, refused = 0;
    for (; seconds > 0 ? std::chrono::steady_clock::now() < end : count < casesWithoutSearch; ++count) {
        Mutator mutator(first + count);
        const Case input = makeCase(mutator);
        const Support::ProcessResult result = input.reader(Sandbox(input.files));
        refused += result.exitCode != 0;
        if (const std::string fault = faultOf(result); !fault.empty()) {
            const std::string name = reader + '-' + std::to_string(first + count);
            ADD_FAILURE() << "FAULT " << name << ": " << fault << " from " << input.origin << mutator.changes() << '\n'
                          << ending(result.output);
            keep(name, input);
        }
    }
    std::cout << reader << ": " << count << " cases, " << refused << " refused" << std::endl;
    EXPECT_GT(refused, 0) << "the damage does not reach the reader";
    EXPECT_LT(refused, count) << "nothing gets past the first check";
}

/// Mostly damages what a zipped data file holds, since its checksum stops all damage from outside.
Case withDamagedFile(Mutator& mutator, Case input, const std::function<bool(const std::string&)>& isCandidate)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : input.files)
        if (isCandidate(name) && !name.ends_with("log") && !bytes.empty())
            // Those that describe the model have the most to get wrong.
            names.insert(names.end(), name.ends_with(".project") || name.ends_with(".attributes") ? 5 : 1, name);
    const std::string name = mutator.oneOf(names);
    std::string& bytes = input.files[name];
    if (mutator.below(20) == 0) {
        bytes = mutator.mutate(bytes);
    } else {
        const Sandbox box(Files{{name, bytes}});
        box.setContent(name, mutator.mutate(box.content(name)));
        bytes = Support::readFile(box / name);
    }
    input.origin += ' ' + name;
    return input;
}

Case withDamagedFile(Mutator& mutator, Case input, const std::string& prefix)
{
    return withDamagedFile(mutator, std::move(input),
                           [&](const std::string& name) { return name.starts_with(prefix); });
}

std::string zipped(const Files& entries)
{
    const Support::TempDir dir;
    FileSystem::ZipArchive archive(dir / "zip", FileSystem::ZipArchive::OpenMode::Create);
    for (const auto& [name, bytes] : entries)
        archive.addData(name, bytes);
    EXPECT_TRUE(archive.close());
    return Support::readFile(dir / "zip");
}

Files unzipped(const std::string& bytes)
{
    const Support::TempDir dir;
    Support::writeFile(dir / "zip", bytes);
    FileSystem::ZipArchive archive(dir / "zip", FileSystem::ZipArchive::OpenMode::Read);
    Files entries;
    for (const auto& entry : archive.listFiles())
        entries[entry.name] = archive.readEntry(entry).value();
    return entries;
}

TEST(SlowFuzz, Models)
{
    fuzz([](Mutator& mutator) {
        const std::string& name = mutator.oneOf(modelNames());
        Files files = seedFiles(name);
        if (mutator.below(4) == 0)
            files["m.xml"] = solved(name).at("m.xml");
        // The model, or a surface file that it names.
        const std::string file = mutator.oneOf(files).first;
        files[file] = mutator.mutate(files[file]);
        return Case{name + ' ' + file, files, program(nestrel({"-vtk"}))};
    });
}

TEST(SlowFuzz, StoresInTheSolver)
{
    const Command formats[] = {{}, {"-projectFileFormat", "Text"}};
    fuzz([&](Mutator& mutator) {
        const std::string& name = mutator.oneOf(modelNames());
        return withDamagedFile(mutator, {name, readyToContinue(name, mutator.oneOf(formats)), solveStore}, "m/");
    });
}

// The records of the hybrid cells and the surfaces that cut them index the grid and each other.
TEST(SlowFuzz, HybridCellStores)
{
    fuzz([](Mutator& mutator) {
        const Files& files = readyToContinue("turned.xml");
        const auto ofHybridCells = [](const std::string& name) {
            return name.starts_with("m/") && (name.ends_with(".hybridcells") || name.ends_with(".objectmeshsurfaces"));
        };
        return withDamagedFile(mutator, {"turned.xml", files, solveStore}, ofHybridCells);
    });
}

TEST(SlowFuzz, StoresInTheRunner)
{
    const Command readings[] = {{"-resumeSolve"}, {"-postProcessOnly"}, {"-vtk"}};
    fuzz([&](Mutator& mutator) {
        const std::string& name = mutator.oneOf(modelNames());
        const Files& files = solved(name);
        return withDamagedFile(mutator, {name, files, program(nestrel(mutator.oneOf(readings)))}, "m/");
    });
}

TEST(SlowFuzz, StoresOfRanks)
{
    fuzz([](Mutator& mutator) {
        const std::string& name = mutator.oneOf(modelNames());
        const Files& files = solved(name, {"-np", "2", "-distributeDataForCFDSolving"});
        return withDamagedFile(mutator, {name, files, assembleStore}, "m/Baseline/Distributed");
    });
}

TEST(SlowFuzz, Checkpoints)
{
    const Command saving = {"-numberOfCheckPoints", "2", "-checkPointInterval", "1"};
    fuzz([&](Mutator& mutator) {
        const std::string& name = mutator.oneOf(modelNames());
        Case input{name, solved(name, saving), program(nestrel({"-continueFromCheckPoint"}))};
        // A transient solve keeps its checkpoint among the saved steps, and has only the list.
        std::vector<std::string> archives;
        for (const auto& [file, bytes] : input.files)
            if (file.ends_with(".checkpoint"))
                archives.push_back(file);
        if (archives.empty() || mutator.below(5) == 0)
            return withDamagedFile(mutator, input, "m/Baseline.checkpoint.info");
        // The run continues from the damaged one: "m/Baseline.<number>.checkpoint".
        const std::string& archive = mutator.oneOf(archives);
        const Case entries = withDamagedFile(mutator, {archive, unzipped(input.files[archive]), {}}, "Baseline.");
        input.origin = entries.origin;
        input.files[archive] = zipped(entries.files);
        const std::size_t from = std::string("m/Baseline.").size();
        input.reader = program(nestrel({"-checkPointNumber", archive.substr(from, archive.rfind('.') - from)}));
        return input;
    });
}

TEST(SlowFuzz, Archives)
{
    Files entries = {{"Baseline.settings", seedText("archive.settings")}};
    for (const auto& [name, bytes] : solved("transient.xml"))
        entries[name == "m.xml" ? "Baseline.modelversion" : name.substr(std::string("m/").size())] = bytes;

    fuzz([&](Mutator& mutator) {
        Case input{"archive", entries, program(nestrel({}, "m.zip"))};
        const std::size_t way = mutator.below(4);
        if (way == 0) {
            const auto& [name, bytes] = mutator.oneOf(entries);
            input.files.erase(name);
            input.files[mutator.mutate(name)] = bytes;
        } else if (way == 1) {
            input = withDamagedFile(mutator, input, "Baseline.");
        }
        const std::string archive = zipped(input.files);
        input.files = {{"m.zip", way < 2 ? archive : mutator.mutate(archive)}};
        return input;
    });
}

TEST(SlowFuzz, CommandFiles)
{
    const Files files = {{"m.xml", seedText("transient.xml")},
                         {"run.json", seedText("commands.json")},
                         {"run.csv", seedText("import.csv")}};
    fuzz([&](Mutator& mutator) {
        Case input =
            withDamagedFile(mutator, {"commands", files, program({"Rovarozez", "run.json", "-jsonlog"})}, "run.");
        // A command may write wherever it is told to.
        std::ranges::replace_if(
            input.files["run.json"], [](char c) { return c == '/' || c == '\\'; }, '_');
        return input;
    });
}

} // namespace
