#include "CFDGeometry/MeshObjects/MeshObject.h"
#include "Foundation/FileSystem/Directory.h"
#include "Support/SolvedCase.h"
#include "Ventrix/Decomposition/ParallelSolverEmulator.h"
#include "Ventrix/Decomposition/PartitionGeometry.h"
#include "Ventrix/Decomposition/StructuredPartitioner.h"
#include "Ventrix/Decomposition/UnstructuredDataDecomposition.h"
#include "Ventrix/Project/FeatureSettings.h"

#include <gmock/gmock.h>

#include <cstring>
#include <fstream>
#include <map>

#include <unistd.h>

namespace {

using namespace CFDGenerator;
using namespace Support;
using namespace Ventrix;
using testing::HasSubstr;
namespace fs = std::filesystem;

auto throwsWith(const std::string& text)
{
    return testing::ThrowsMessage<std::runtime_error>(HasSubstr(text));
}

/// A store with a few iterations behind it, and every optional field.
struct SolvedStore : TestCase {
    static constexpr Box box{{0, 0, 0}, {1.2, 0.6, 0.6}};

    /// `binaryFields` false: the field files are text from the start, and so stay.
    explicit SolvedStore(const Numerics& numerics, bool binary = true, bool binaryFields = true)
        : TestCase(layout(), {.turbulenceModel = "Standard_KE"}, numerics)
    {
        addWalls("Duct", allSides, {.temperature = 30});
        addFixedFlow("Inlet", inside(box, Side::XLow), {.flow = 0.1, .temperature = 18});
        addOpening("Outlet", inside(box, Side::XHigh));
        addObstruction("Block", {{0.5, 0, 0.2}, {0.7, 0.3, 0.4}}, {.material = SolidMaterial{}});
        project().settings().binaryOutput = binary;
        project().settings().monitorThermalData = true;
        VariableCntrl& variables = project().GetVariableCntrl();
        variables.setStoreDensity(true);
        variables.setStoreTotalPressure(true);
        variables.setStoreHeatFluxes(true);
        variables.setErrorFields(true);
        variables.binaryFormat = binaryFields;
        ranks = 1;
        solve(Convergence::Optional);

        Project next(store);
        next.ReadProject();
        next.SetRestartStatus(false);
        next.WriteProject(store.getProjectFileName());
    }

    static GridLayout layout()
    {
        GridLayout coarse = boxLayout(box, {12, 6, 6});
        coarse.zones = {{{{0.4, 0, 0.1}, {0.8, 0.4, 0.5}}, 1}};
        return coarse;
    }

    /// As the model holds them when it is cut: initialising renews some.
    std::map<std::string, std::string> resultFiles() const
    {
        std::map<std::string, std::string> files;
        for (const char* suffix : {"fields", "otherfields", "facefields", "errorfields", "turbfields", "density",
                                   "totalpressure", "heatflux", "regtemperature", "regheatflux"})
            if (fs::exists(store.getFileName(suffix)))
                files[suffix] = readFile(store.getFileName(suffix));
        return files;
    }

    /// Cuts the model, and leaves its own store with the values that were cut.
    void cut(int domains)
    {
        Project model(store);
        model.Read();
        model.SetMode(RunMode::NoSolverData);
        model.Init();
        model.CreateDistributedData(domains);
        model.WriteResults(true);
    }
};

/// Until the end of the scope, a file of a store keeps its contents but cannot be written again, as on a full disk: it
/// lies in a folder where nothing can be made, and a link to it takes its place.
class UnwritableFile {
public:
    UnwritableFile(const std::string& path, const fs::path& folder) : folder_(folder)
    {
        fs::create_directory(folder_);
        const fs::path kept = folder_ / fs::path(path).filename();
        fs::rename(path, kept);
        fs::create_symlink(kept, path);
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
        if (geteuid() == 0) // the permissions do not hold for root
            run({"chattr", "+i", folder_.string()});
    }
    ~UnwritableFile()
    {
        if (geteuid() == 0)
            run({"chattr", "-i", folder_.string()});
        fs::permissions(folder_, fs::perms::owner_all);
    }
    UnwritableFile(const UnwritableFile&) = delete;
    UnwritableFile& operator=(const UnwritableFile&) = delete;

    /// False where the file system lets it be written all the same.
    bool holds() const
    {
        std::error_code error;
        const fs::path probe = folder_ / "probe";
        if (std::ofstream(probe).is_open()) {
            fs::remove(probe, error);
            return false;
        }
        return true;
    }

private:
    fs::path folder_;
};

/// The number of error fields that a binary error-field file holds.
std::int32_t errorFieldCount(const std::string& path)
{
    const std::string bytes = readFile(path);
    std::int32_t count = -1;
    if (bytes.size() >= sizeof count)
        std::memcpy(&count, bytes.data(), sizeof count);
    return count;
}

std::string warningsOf(const ProjectData::ProjectStore& store)
{
    Project saved(store);
    saved.ReadProjectErrors();
    std::string warnings;
    for (const ProjectError& error : saved.GetProjectErrors())
        if (error.severity == ProjectError::Severity::Warning)
            warnings += error.message;
    return warnings;
}

Numerics onStructuredGrid(Numerics numerics)
{
    numerics.gridKind = GridKind::Structured;
    numerics.mixedPrecisionSolver = false;
    return numerics;
}

TEST(Decomposition, CuttingAndMergingGivesBackEveryFieldExactly)
{
    SolvedStore plain({.iterations = 5, .mixedPrecisionSolver = false}), text({.iterations = 5}, false),
        doubles({.iterations = 5, .doublePrecision = true}), structured(onStructuredGrid({.iterations = 5})),
        textFields({.iterations = 5}, false, false);
    for (SolvedStore* c : {&plain, &text, &doubles, &structured, &textFields})
        for (const int domains : {1, 2, 3, 4}) {
            c->cut(domains);
            const auto before = c->resultFiles();
            ASSERT_GE(before.size(), 7u);
            ASSERT_EQ(before.at("errorfields").starts_with("Fields "), c == &textFields);

            Project model(c->store);
            model.SetViewOnly(true);
            model.Read();
            model.Init();
            for (const auto& file : before)
                fs::remove(c->store.getFileName(file.first));
            model.AssembleDistributedData();
            auto after = c->resultFiles();
            for (const auto& [suffix, bytes] : before)
                EXPECT_TRUE(after[suffix] == bytes) << suffix << " of " << domains << " domains";
        }
}

TEST(Decomposition, FieldsThatEachDomainHasCompressedOnItsOwnScaleAreMerged)
{
    SolvedStore c({.iterations = 5, .mixedPrecisionSolver = false});
    c.cut(3);
    const Results exact(c.store);
    for (int rank = 0; rank < 3; ++rank) {
        Project own(c.store.domainStore(rank));
        own.Read();
        const auto size = fs::file_size(own.GetStore().getFieldsFileName());
        own.GetVariableCntrl().compressedFields = true;
        own.GetVariableCntrl().writeFields(own.GetStore(), steadyStep);
        ASSERT_LT(fs::file_size(own.GetStore().getFieldsFileName()), size);
    }

    reassemble(c.store);
    const Results merged(c.store);
    const auto [least, greatest] = std::ranges::minmax(exact.project().findVariable("Temperature")->floatValues());
    for (int cell = 0; cell < exact.grid().cellCount(); ++cell)
        ASSERT_NEAR(merged.temperature(cell), exact.temperature(cell), (greatest - least) / 100);
}

TEST(Decomposition, EachCellComesFromItsOwnerAndNeighboursAgreeOnWhatTheyExchange)
{
    constexpr int count = 4;
    SolvedStore c({.iterations = 1});
    c.cut(count);
    const Results model(c.store);
    const auto decomposition = DataDecomposition::create(model.project(), model.project().features().decomposition);
    std::vector<Domain> domains;
    std::vector<int> owner(model.grid().cellCount(), -1);
    for (int rank = 0; rank < count; ++rank) {
        const Domain& domain = domains.emplace_back(decomposition->readDomain(rank));
        for (int cell = 0; cell < domain.cellCount(); ++cell)
            if (!domain.haloCells[cell]) {
                EXPECT_EQ(std::exchange(owner[domain.cells[cell]], rank), -1);
            }
        EXPECT_NEAR(std::ranges::count(owner, rank), owner.size() / count, 0.1 * owner.size() / count);

        Project own(domain.store);
        own.Read();
        own.findVariable("Temperature")->setAllValues(rank); // its halo too
        own.GetVariableCntrl().writeFields(domain.store, steadyStep);
    }

    const auto inModel = [](std::vector<int> items, const std::vector<int>& numbers) {
        for (int& item : items)
            item = numbers.at(item);
        return items;
    };
    for (const Domain& domain : domains)
        for (const ParallelCommBuffer& buffer : domain.parallel.buffers) {
            const Domain& other = domains[buffer.commId];
            const auto back = std::ranges::find(other.parallel.buffers, domain.rank, &ParallelCommBuffer::commId);
            ASSERT_NE(back, other.parallel.buffers.end());
            EXPECT_EQ(inModel(buffer.recvCellIndex, domain.cells), inModel(back->sendCellIndex, other.cells));
            EXPECT_EQ(inModel(buffer.recvFaceIndex, domain.faces), inModel(back->sendFaceIndex, other.faces));
        }

    reassemble(c.store);
    const Results merged(c.store);
    for (int cell = 0; cell < std::ssize(owner); ++cell)
        ASSERT_EQ(merged.temperature(cell), owner[cell]);
}

TEST(Decomposition, AMergeThatCannotBeWholeFails)
{
    SolvedStore c({.iterations = 1});
    EXPECT_THAT([&] { reassemble(c.store); }, throwsWith("Distributed data do not exist!"));
    EXPECT_THAT([&] { c.cut(100000); }, throwsWith("Failed to find decomposition graph!"));

    c.cut(2);
    fs::remove(c.store.getFileName("convergence"));
    writeFile(c.store.getFileName("convergence") + "/in the way", "");
    EXPECT_THAT([&] { reassemble(c.store); }, throwsWith("Failed to copy"));

    const std::string fields = readFile(c.store.getFieldsFileName());
    fs::copy_file(c.store.getFieldsFileName(), c.store.domainStore(0).getFieldsFileName(),
                  fs::copy_options::overwrite_existing);
    EXPECT_THAT([&] { reassemble(c.store); }, throwsWith("Case_0 does not fit the model"));
    EXPECT_TRUE(readFile(c.store.getFieldsFileName()) == fields);
}

TEST(Decomposition, AMergedStoreShowsItsSurfaceHeatFluxesAndDerivesWhatItLacks)
{
    SolvedStore c({.iterations = 5});
    c.ranks = 3;
    ASSERT_EQ(c.runStored().exitCode, 0);
    const std::string density = readFile(c.store.getDensityFileName());
    fs::remove(c.store.getDensityFileName());

    const Results merged(c.store);
    EXPECT_GT(std::ranges::count_if(merged.project().GetVariableCntrl().surfaceHeatFlux.values,
                                    [](float flux) { return flux != 0; }),
              20);
    EXPECT_TRUE(readFile(c.store.getDensityFileName()) == density);
}

TEST(Decomposition, ThePartitionsCanBeLookedAt)
{
    TestCase c(boxLayout(SolvedStore::box, {12, 4, 4}), {.flow = false});
    c.project().settings().saveSolutionGeometries = true;
    c.write();
    distribute(c.store, 3);
    CFDGeometry::CompositeMeshObject surfaces;
    surfaces.readFile(c.store.getStoreDirectoryName() + "/MainPrtGeom.mobj");
    ASSERT_EQ(surfaces.size(), 3u);
    EXPECT_EQ(surfaces.getObject(2)->name, "Prt_2");

    Project model(c.store);
    model.Read();
    model.Init();
    UnstructuredDataDecomposition described(model, model.features().decomposition);
    described.writePartitionInfo = true;
    described.partition(2);
    EXPECT_THAT(readFile(c.store.getFileName("debug")),
                testing::AllOf(HasSubstr("Decomposition Level= 1\n"), HasSubstr(" Partition= 1  nPartCells= 96\n")));

    const CFDGeometry::Colour colours[] = {
        {255, 84, 0, 255}, {255, 0, 169, 255}, {255, 0, 255, 85}, {255, 170, 255, 0}, {255, 255, 84, 0}};
    for (int index = 0; index <= 5; ++index)
        EXPECT_EQ(PartitionColourRamp(5).colourOf(index), colours[index % 5]);
}

TEST(Decomposition, APartitionMapWithACellLeftOutOrANumberOutOfRangeIsRefusedWithItsMessage)
{
    struct Case {
        std::vector<int> parts;
        const char* fine;  ///< the message of the fine grid's check; empty: accepted
        const char* level; ///< that of a level's check
    };
    const char* const inconsistent = "Failed to create consistent partition data!\n";
    const Case cases[] = {
        {{0, 2, 1, 1}, "", ""},
        {{}, "Partition map is empty!\n", "Partition map is empty!\n"},
        {{0, -1, 2}, "Undefined partition number!\n", inconsistent},
        {{-1, 1, 2}, "Undefined partition number!\n", inconsistent},
        {{0, 1, 3}, inconsistent, inconsistent},  // past the last process
        {{-2, 1, 2}, inconsistent, inconsistent}, // no process at all
        {{1, 1, 2}, inconsistent, inconsistent},  // the first process would have no cell
        {{0, 1, 1}, inconsistent, inconsistent},
    };
    const auto message = [](auto check, std::span<const int> parts) -> std::string {
        try {
            check(parts, 3);
            return "";
        } catch (const std::runtime_error& failure) {
            return failure.what();
        }
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message(requireEveryCellPartitioned, c.parts), c.fine) << testing::PrintToString(c.parts);
        EXPECT_EQ(message(requireConsistentPartitions, c.parts), c.level) << testing::PrintToString(c.parts);
    }
}

StructuredGrid structuredGrid(std::array<int, 3> cells)
{
    return StructuredGrid(boxLayout({{0, 0, 0}, {1, 1, 1}}, cells).nodes);
}

/// The emulator's own temperature: a flag for doubles, the count, the values.
TEST(EmulatedSolution, IsTakenOnlyInTheSameFormAndAShortFileFails)
{
    const TempDir dir;
    const std::string path = dir / "esolfield";
    EmulatedSolution{true}.write(path);
    EXPECT_FALSE(fs::exists(path)); // nothing to keep

    EmulatedSolution{false, {1.5, -2.25}}.write(path);
    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 16u);
    std::int32_t head[2];
    float values[2];
    std::memcpy(head, bytes.data(), 8);
    std::memcpy(values, bytes.data() + 8, 8);
    EXPECT_EQ(head[0], 0);
    EXPECT_EQ(head[1], 2);
    EXPECT_EQ(values[0], 1.5f);
    EXPECT_EQ(values[1], -2.25f);

    EmulatedSolution doubles{true, {7}}, singles{false};
    doubles.read(path);
    EXPECT_EQ(doubles.values, std::vector<double>{7}); // the single-precision values are not taken
    singles.read(path);
    EXPECT_EQ(singles.values, (std::vector<double>{1.5, -2.25}));
    EmulatedSolution missing{false, {3}};
    missing.read(dir / "none");
    EXPECT_EQ(missing.values, std::vector<double>{3});

    writeFile(path, bytes.substr(0, 12));
    EXPECT_THAT([&] { EmulatedSolution{false}.read(path); }, throwsWith("Error reading the emulated solution"));
}

TEST(StructuredPartitioner, TakesTheLatticeOfLeastCost)
{
    using Lattice = StructuredPartitioner::Lattice;
    const auto latticeOf = [](const StructuredGrid& grid, int domains, int direction, float weighting = 1) {
        return StructuredPartitioner(grid,
                                     {.direction = direction, .domains = domains, .loadBalanceWeighting = weighting})
            .partition();
    };
    StructuredGrid bar = structuredGrid({100, 10, 10});
    const StructuredGrid cube = structuredGrid({12, 12, 12});
    EXPECT_EQ(latticeOf(bar, 4, -1), (Lattice{4, 1, 1}));
    EXPECT_EQ(latticeOf(bar, 6, 5), (Lattice{1, 2, 3}));
    EXPECT_EQ(latticeOf(bar, 12, 6), (Lattice{3, 2, 2}));
    // (2, 3, 2) and (3, 2, 2) cut as many faces; the earlier order wins.
    EXPECT_EQ(latticeOf(structuredGrid({20, 20, 10}), 12, 6), (Lattice{2, 3, 2}));
    EXPECT_EQ(latticeOf(cube, 4, -1), (Lattice{2, 2, 1}));
    EXPECT_EQ(latticeOf(cube, 64, -1), (Lattice{4, 4, 4}));
    EXPECT_THAT([&] { latticeOf(cube, 7, 3); }, throwsWith("cannot be divided up"));
    EXPECT_THAT([&] { latticeOf(cube, 2, 7); }, throwsWith("This option does not exist!"));

    for (int cell = 0; cell < bar.cellCount(); ++cell)
        bar.dummyCells().set(cell, bar.cellIndices(cell)[0] >= 50);
    EXPECT_EQ(latticeOf(bar, 2, DecompositionSettings::balancedLoad), (Lattice{1, 2, 1}));
    EXPECT_EQ(latticeOf(bar, 2, DecompositionSettings::balancedLoad, 10), (Lattice{2, 1, 1}));
}

TEST(StructuredDecomposition, ABoxHasOneHaloLayerBelowAndTwoAbove)
{
    TempStore temp;
    Project model(temp.store);
    const auto cut = [&](int cells, int count) {
        model.SetComputationalGrid(std::make_unique<StructuredGrid>(structuredGrid({cells, 1, 1})));
        auto decomposition = DataDecomposition::create(model, model.features().decomposition);
        decomposition->partition(count);
        std::vector<Domain> domains;
        for (int rank = 0; rank < count; ++rank) {
            temp.store.domainStore(rank).create();
            decomposition->cutDomain(rank);
            domains.push_back(decomposition->readDomain(rank));
        }
        return domains;
    };

    // The second domain's halo reaches the end of the grid.
    const std::vector<Domain> domains = cut(5, 3);
    EXPECT_EQ(model.features().decomposition.description(), "(3,1,1)");
    EXPECT_EQ(domains[1].cells, (std::vector{0, 1, 2, 3, 4}));
    const auto& buffers = domains[1].parallel.buffers;
    EXPECT_EQ(std::tie(buffers.at(0).commId, buffers[0].recvCellIndex[0], buffers[0].sendCellIndex[0]),
              std::tuple(0, 0, 1));
    EXPECT_EQ(std::tie(buffers.at(1).commId, buffers[1].recvCellIndex[0], buffers[1].sendCellIndex[0]),
              std::tuple(2, 3, 2));
    std::vector<int> owners(5);
    for (const int rank : {2, 1, 0})
        domains[rank].mergeCellValues(std::vector(domains[rank].cells.size(), rank), owners);
    EXPECT_EQ(owners, (std::vector{0, 1, 1, 2, 2}));

    // The last pieces take the cells left over; a piece may be one cell unless the next piece is the last and has one.
    struct Case {
        int cells, count;
        std::vector<std::array<int, 2>> ranges; ///< along x, halo included
    };
    for (const auto& [cells, count, ranges] :
         {Case{10, 2, {{0, 6}, {4, 9}}}, Case{7, 2, {{0, 4}, {2, 6}}}, Case{5, 3, {{0, 2}, {0, 4}, {2, 4}}}}) {
        SCOPED_TRACE(testing::Message() << cells << " cells in " << count);
        const std::vector<Domain> pieces = cut(cells, count);
        for (int rank = 0; rank < count; ++rank)
            EXPECT_EQ(pieces[rank].parallel.domainRange[0], ranges[rank]);
    }
    EXPECT_THAT([&] { cut(4, 4); }, throwsWith("Too few cells in X-direction"));
    EXPECT_THAT([&] { cut(2, 3); }, throwsWith("Too few cells in X-direction"));
    EXPECT_THAT([&] { cut(1, 2); }, throwsWith("Too few cells in X-direction"));
    model.SetComputationalGrid(std::make_unique<StructuredGrid>(structuredGrid({1, 1, 1})));
    EXPECT_THAT([&] { DataDecomposition::create(model, model.features().decomposition)->partition(8); },
                throwsWith("Not enough cells for domain decomposition!"));
}

} // namespace

TEST(Decomposition, ADomainWhoseErrorFieldsCannotBeReadLeavesThemOutAndTheRestIsMerged)
{
    SolvedStore binary({.iterations = 2}), text({.iterations = 2}, false, false);
    for (SolvedStore* c : {&binary, &text}) {
        c->cut(3);
        const auto before = c->resultFiles();
        // The last domain's file is gone, the first one's cut short.
        for (const int rank : {2, 0}) {
            SCOPED_TRACE(rank);
            const std::string domainFile = c->store.domainStore(rank).getFileName("errorfields");
            const std::string whole = readFile(domainFile);
            if (rank == 2)
                fs::remove(domainFile);
            else
                writeFile(domainFile, whole.substr(0, whole.size() / 2));

            Project model(c->store);
            model.SetViewOnly(true);
            model.Read();
            model.Init();
            ASSERT_NO_THROW(model.AssembleDistributedData());
            auto after = c->resultFiles();
            for (const auto& [suffix, bytes] : before)
                EXPECT_TRUE(suffix == "errorfields" || after[suffix] == bytes) << suffix;
            // Those that every domain has: none without a file, those before the cut with one cut short.
            const auto countOf = [&](const std::string& bytes) {
                std::int32_t count = -1;
                if (c == &text)
                    count = std::stoi(bytes.substr(std::string("Fields ").size()));
                else
                    std::memcpy(&count, bytes.data(), sizeof count);
                return count;
            };
            const int kept = countOf(after["errorfields"]);
            if (rank == 2)
                EXPECT_EQ(kept, 0);
            else
                EXPECT_TRUE(kept > 0 && kept < countOf(before.at("errorfields"))) << kept;
            Project saved(c->store);
            saved.ReadProjectErrors();
            std::string warnings;
            for (const ProjectError& error : saved.GetProjectErrors())
                if (error.severity == ProjectError::Severity::Warning)
                    warnings += error.message;
            EXPECT_THAT(warnings, HasSubstr("could not all be read"));
            EXPECT_THAT(warnings, HasSubstr(c->store.domainStore(rank).getName() + ": "));
            writeFile(domainFile, whole);
        }
    }
}

/// A rank whose error fields cannot be written must not leave those of the cut, which came from the run before, for the
/// merge to take as this run's.
TEST(Decomposition, ARankThatCannotWriteItsErrorFieldsLeavesNoneOfTheRunBefore)
{
    SolvedStore c({.iterations = 3});
    ASSERT_GT(errorFieldCount(c.store.getFileName("errorfields")), 0);
    c.ranks = 3;
    std::optional<UnwritableFile> locked;
    c.afterDistributing = [&] {
        locked.emplace(c.store.domainStore(1).getFileName("errorfields"), c.folder / "locked");
        ASSERT_GT(errorFieldCount(c.store.domainStore(1).getFileName("errorfields")), 0);
    };
    const ProcessResult run = c.runStored();
    if (!locked->holds())
        GTEST_SKIP() << "This file system lets a folder be written whatever its permissions";
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(readFile(c.store.domainStore(1).getFileName("parallelprogress")),
                HasSubstr("Failed to open error field output file!"));
    EXPECT_FALSE(fs::exists(c.store.domainStore(1).getFileName("errorfields")));

    EXPECT_EQ(errorFieldCount(c.store.getFileName("errorfields")), 0);
    const std::string warnings = warningsOf(c.store);
    EXPECT_THAT(warnings, HasSubstr("could not all be read"));
    EXPECT_THAT(warnings, HasSubstr(c.store.domainStore(1).getName() + ": "));

    // Where the file can be neither replaced nor removed, the run fails rather than pass it off as its own.
    if (geteuid() != 0)
        GTEST_SKIP() << "Only root can make a file that cannot be removed from a folder that can be written";
    locked.reset();
    const std::string domainFile = c.store.domainStore(1).getFileName("errorfields");
    bool immutable = false;
    c.afterDistributing = [&] { immutable = Support::run({"chattr", "+i", domainFile}).exitCode == 0; };
    const ProcessResult failed = c.runStored();
    Support::run({"chattr", "-i", domainFile});
    if (!immutable)
        GTEST_SKIP() << "This file system has no files that cannot be removed";
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_TRUE(Project::HasRunTimeError(c.store));
    EXPECT_THAT(Project::GetRunTimeErrorMessage(c.store), HasSubstr("could not be removed from " + domainFile));
    // What the failed run leaves is merged all the same, and the merge must not take the earlier run's for its own.
    EXPECT_EQ(errorFieldCount(c.store.getFileName("errorfields")), 0);
    EXPECT_THAT(warningsOf(c.store), HasSubstr("The error fields of an earlier run are left in " + domainFile));
}

TEST(Decomposition, TheFailureSwitchStopsEveryRankOnlyWithMinusOne)
{
    const struct {
        const char* request;
        int exitCode;
    } cases[] = {{"-2", 0}, {"-1", 1}, {"1", 1}};
    for (const auto& [request, exitCode] : cases) {
        TestCase c(boxLayout(SolvedStore::box, {6, 3, 3}), {.flow = false}, {.iterations = 2});
        c.addWalls("Duct", allSides, {.temperature = 30});
        c.ranks = 2;
        const ScopedVariable failure("KV_ORVIX_FAILSOLVER", request);
        const ProcessResult result = c.run();
        EXPECT_EQ(result.exitCode, exitCode) << request << '\n' << result.output;
        if (exitCode != 0) {
            EXPECT_THAT(result.output, HasSubstr(std::string("Failed Request : Solver - ") + request));
        }
    }
}
