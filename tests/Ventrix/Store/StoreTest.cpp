#include "Foundation/FileSystem/Directory.h"
#include "Support/TempDir.h"
#include "Ventrix/Store/CheckPointInfo.h"
#include "Ventrix/Store/CheckPointList.h"
#include "Ventrix/Store/CheckPointStore.h"
#include "Ventrix/Store/ProjectFileHeader.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <sstream>

using namespace ProjectData;
using namespace std::string_literals;
using FileSystem::DirectoryListing;
using Support::writeFile;
using testing::ElementsAre;
using Ventrix::HeaderForm;
using Ventrix::ProjectFileHeader;

TEST(ProjectStore, IsLocatedFromAModelAndAVersion)
{
    const Support::TempDir dir;
    writeFile(dir / "Room/Run#2/Room.project", "");
    const struct {
        const char *model, *version, *modelName, *projectFile, *topLevel;
    } cases[] = {{"Room.room", "", "", "Room/Room.project", "Room"},
                 {"Room.room", "Run#1", "", "Room/Run_1/Room.project", "Room"},
                 {"Room .room", "Run#2", "", "Room/Run#2/Room.project", "Room"},
                 {"Room.room", "..", "", "Room/__/Room.project", "Room"},
                 {"Room/", "v", "", "Room_/v/Room_.project", "Room_"},
                 {"m/Room.room", "v", "Model", "m/Room/Model.project", "m"}};
    for (const auto& c : cases) {
        const ProjectStore store(dir / c.model, c.version, c.modelName);
        EXPECT_EQ(store.getProjectFileName(), dir / c.projectFile);
        EXPECT_EQ(store.getTopLevelDirectoryName(), dir / c.topLevel);
    }
    EXPECT_EQ(ProjectStore(dir / "Room/Run#2/").getName(), "Room");
    EXPECT_EQ(ProjectStore(dir / "Room/empty").getName(), "empty");
    EXPECT_NO_THROW(ProjectStore(dir / std::string(231, 'a')));
    EXPECT_THROW(ProjectStore(dir / std::string(232, 'a')), std::runtime_error);
    EXPECT_THAT([] { ProjectStore("", "v1"); }, testing::ThrowsMessage<std::runtime_error>(
                                                    testing::StrEq("A project store needs the path of a model.")));
}

TEST(ProjectStore, NamesTheFilesOfStepsRanksAndCheckpoints)
{
    const ProjectStore store({"/s/a_b", "a_b", "/s", "v1"});
    EXPECT_EQ(store.getFieldsFileName(), "/s/a_b/a_b.fields");
    EXPECT_EQ(store.getFieldsFileName(0), "/s/a_b/a_b_0.fields");
    EXPECT_EQ(store.getFlowNetworkFileName(2, 5), "/s/a_b/a_b_2_5.flownetwork");
    EXPECT_EQ(store.getFlowNetworkFileName(2, -1), "/s/a_b/a_b.flownetwork");
    EXPECT_THROW(store.getGeometryFileName(-1), std::runtime_error);

    EXPECT_EQ(store.domainStore(3).getGridFileName(), "/s/a_b/Distributed/a_b_3/a_b_3.grid");
    EXPECT_EQ(store.domainStore(3).parentStore(), store);
    EXPECT_EQ(store.parentStore(), store);

    EXPECT_EQ(CheckPointStore(store, "/cp").checkPointProjectFile(4), "/cp/v1.4.checkpoint");
    EXPECT_EQ(CheckPointStore(store, "/cp", "own").checkPointProjectFile(-1), "/cp/own.checkpoint");
    EXPECT_EQ(CheckPointStore(store, "/cp", "own").temporaryStore().getLogFileName(),
              "/cp/v1.checkpoint.tempdir/a_b.log");
}

TEST(ProjectStore, RemovalSparesTheUsersOwnFiles)
{
    const Support::TempDir dir;
    for (const char* name : {"A/A.fields", "A/Distributed/x", "A/textures/t", "A/GridRules.csv", "B/B.grid"})
        writeFile(dir / name, "");
    EXPECT_TRUE(ProjectStore(dir / "A").remove());
    EXPECT_TRUE(ProjectStore(dir / "B").remove());
    EXPECT_THAT(DirectoryListing(dir.path()).children(), ElementsAre("A"));
    EXPECT_THAT(DirectoryListing(dir / "A").children(), ElementsAre("GridRules.csv", "textures"));
}

TEST(ProjectStore, CopiesResultsUnderTheTargetsNameAndReportsAnyFailure)
{
    const Support::TempDir dir;
    for (const char* name :
         {"Old.grid", "Old_2.fields", "0.cfdgeom", "v1.simulationresults", "sub/Old.log", "Distributed/x"})
        writeFile(dir / "Old/" + name, "");
    const ProjectStore source(dir / "Old");
    const ProjectStore target(dir / "New.room", "v2");
    EXPECT_TRUE(source.copyResults(target));
    EXPECT_THAT(DirectoryListing(dir / "New/v2").children(),
                ElementsAre("0.cfdgeom", "New.grid", "New_2.fields", "sub", "v2.simulationresults"));
    EXPECT_THAT(DirectoryListing(dir / "New/v2/sub").children(), ElementsAre("New.log"));

    writeFile(dir / "Blocked/0.cfdgeom/in-the-way", "");
    EXPECT_FALSE(source.copyResults(ProjectStore(dir / "Blocked")));
}

TEST(ProjectFileHeader, HasABinaryAndATextForm)
{
    const std::string text = "Veltrane Project File. Version: 2. File type: Grid";
    for (const auto& [form, bytes] :
         {std::pair(HeaderForm::Binary, "R9BF\x32\0\0\0"s + text), std::pair(HeaderForm::Text, text + "\n")}) {
        std::stringstream file;
        ProjectFileHeader{"Grid", 2, form}.write(file);
        EXPECT_EQ(file.str(), bytes);
        file << "data";
        EXPECT_EQ(ProjectFileHeader::readVersion(file, "Other", form), 0);
        EXPECT_EQ(ProjectFileHeader::readVersion(file, "Grid", form), 2);
        EXPECT_EQ(file.get(), 'd');
    }
}

TEST(ProjectFileHeader, AHeaderThatCannotBeWrittenIsReported)
{
    // Takes the first ten bytes and refuses the rest, as a full disk would.
    struct ShortBuffer : std::stringbuf {
        int_type overflow(int_type c) override
        {
            return str().size() < 10 ? std::stringbuf::overflow(c) : traits_type::eof();
        }
    };
    for (const HeaderForm form : {HeaderForm::Binary, HeaderForm::Text}) {
        ShortBuffer buffer;
        std::ostream file(&buffer);
        EXPECT_FALSE((ProjectFileHeader{"Grid", 2, form}.write(file)));

        std::ostringstream failed;
        failed.setstate(std::ios::failbit);
        EXPECT_FALSE((ProjectFileHeader{"Grid", 2, form}.write(failed)));
        EXPECT_EQ(failed.str(), "");
    }
}

TEST(ProjectFileHeader, AnythingElseIsLeftInTheStream)
{
    for (const std::string& bytes :
         {"ab"s, "R9BF\xFF\xFF\xFF\x7F"s, "R9BF\xFF\xFF\xFF\xFF"s, "Veltrane Project File. Version: 2. File type:\n"s})
        for (const HeaderForm form : {HeaderForm::Binary, HeaderForm::Text}) {
            std::istringstream file(bytes);
            EXPECT_FALSE(ProjectFileHeader{.form = form}.read(file));
            EXPECT_EQ(file.tellg(), 0);
        }
}

TEST(ProjectFileHeader, ATextHeaderIsReadAsAWholeLine)
{
    const std::string longType(60, 'T'); // a line longer than any fixed buffer of 80 characters
    const struct {
        std::string line;
        std::string type;
        int version;
    } cases[] = {{"Veltrane Project File. Version: 3. File type: " + longType + "\n", longType, 3},
                 {"Veltrane Project File. Version: 3. File type: Grid\r\n", "Grid", 3},
                 {"Veltrane Project File. Version: 3. File type: Old: Grid\n", "Grid", 3},
                 {"Veltrane Project File. Version:  12. File type: Grid\n", "Grid", 12}};
    for (const auto& [line, type, version] : cases) {
        std::istringstream file(line + "data");
        ProjectFileHeader header{.form = HeaderForm::Text};
        ASSERT_TRUE(header.read(file)) << line;
        EXPECT_EQ(header.fileType, type);
        EXPECT_EQ(header.version, version);
        EXPECT_EQ(file.get(), 'd') << line;
    }
}

namespace {

const std::vector<CheckPointInfo> checkPoints = {{CheckPointInfo::Type::SavedTimeStep, 40, {{0.25f, 3}}},
                                                 {CheckPointInfo::Type::Archive, 7}};
const std::string checkPointText = R"(Veltrane Project File. Version: 1. File type: CheckPointsInfo
CheckPoints
    Count 2
    CheckPoint
        Type 256
        Transient 1
        Time 2.500000000e-01
        TimeStep 3
        Iteration 40
    CheckPoint
        Type 1
        Transient 0
        Iteration 7
)";

} // namespace

TEST(CheckPointInfo, FilesReadBack)
{
    using namespace CheckPointInfoFileReaderWriter;
    std::stringstream file;
    ASSERT_TRUE(writeCheckPoints(checkPoints, file));
    EXPECT_EQ(file.str(), checkPointText);
    std::vector<CheckPointInfo> list(5);
    EXPECT_TRUE(readCheckPoints(list, file));
    EXPECT_EQ(list, checkPoints);

    // The end of the file after the last value is no damage, and the keys are read by their places alone.
    std::string other = checkPointText;
    std::istringstream cut(other.replace(other.find("Count"), 5, "Anzahl").substr(0, other.size() - 1));
    EXPECT_TRUE(readCheckPoints(list, cut));
    EXPECT_EQ(list, checkPoints);

    std::stringstream empty;
    ASSERT_TRUE(writeCheckPoints({}, empty));
    EXPECT_EQ(empty.str(), "Veltrane Project File. Version: 1. File type: CheckPointsInfo\nCheckPoints\n    Count 0\n");
    EXPECT_TRUE(readCheckPoints(list, empty));
    EXPECT_TRUE(list.empty());

    const Support::TempDir dir;
    CheckPointInfo entry;
    EXPECT_TRUE(writeCheckPoint(dir / "one", checkPoints[0]) && readCheckPoint(dir / "one", entry));
    EXPECT_EQ(entry, checkPoints[0]);
}

TEST(CheckPointInfo, ADamagedListIsRefusedWhole)
{
    const std::pair<std::string, std::string> edits[] = {{"Version: 1", "Version: 2"},
                                                         {"CheckPointsInfo", "Monitor"},
                                                         {"Count 2", "Count 99999999999999"},
                                                         {"TimeStep 3", "TimeStep x"},
                                                         {"Iteration 7\n", ""}};
    for (const auto& [from, to] : edits) {
        std::string text = checkPointText;
        std::istringstream file(text.replace(text.find(from), from.size(), to));
        std::vector<CheckPointInfo> list(1);
        EXPECT_FALSE(CheckPointInfoFileReaderWriter::readCheckPoints(list, file)) << from;
        EXPECT_EQ(list.size(), 1u);
    }
}

TEST(CheckPointStore, RemovesOnlyItsOwnFiles)
{
    const Support::TempDir dir;
    for (const char* name : {"job.0.checkpoint", "job.12.checkpoint", "job.temp.checkpoint", "job.checkpoint.info",
                             "job.zip", "job.2.0.checkpoint", "job.checkpoint.notes", "job2.0.checkpoint"})
        writeFile(dir / name, "");
    const CheckPointStore checkPoints(ProjectStore(dir / "job.xml", "v1"), dir.path(), "job");
    EXPECT_TRUE(checkPoints.exists());
    EXPECT_TRUE(checkPoints.remove());
    EXPECT_FALSE(checkPoints.exists());
    EXPECT_THAT(DirectoryListing(dir.path()).children(),
                ElementsAre("job.2.0.checkpoint", "job.checkpoint.notes", "job.zip", "job2.0.checkpoint"));
}

/// A list of archives whose content names their iteration, as a solve leaves them.
class CheckPointArchives : public testing::Test {
protected:
    void SetUp() override
    {
        for (const int iteration : {1000, 1500, 2000})
            add(iteration);
    }

    void add(int iteration, bool replacesLater = false)
    {
        list.addArchive(
            {.iteration = iteration}, [&](const std::string& path) { writeFile(path, std::to_string(iteration)); },
            replacesLater);
    }

    /// The iterations that the list file names, and those that the archives at their positions hold.
    std::pair<std::vector<int>, std::vector<std::string>> listedAndArchived() const
    {
        std::vector<CheckPointInfo> entries;
        EXPECT_TRUE(CheckPointInfoFileReaderWriter::readCheckPoints(entries, names.getInfoFileName()));
        std::pair<std::vector<int>, std::vector<std::string>> found;
        for (const CheckPointInfo& entry : entries)
            found.first.push_back(entry.iteration);
        for (int position = 0; std::filesystem::exists(names.checkPointProjectFile(position)); ++position)
            found.second.push_back(Support::readFile(names.checkPointProjectFile(position)));
        return found;
    }

    const Support::TempDir dir;
    const CheckPointStore names{ProjectStore(dir / "Room.room"), dir.path()};
    CheckPointList list{names, 3};
};

TEST_F(CheckPointArchives, GiveTheNewestBackAndMoveTheOthersUp)
{
    add(2);
    ASSERT_EQ(listedAndArchived().first, (std::vector{2, 2000, 1500}));
    list.dropNewest(1);
    EXPECT_EQ(listedAndArchived(), (std::pair{std::vector{2000, 1500}, std::vector<std::string>{"2000", "1500"}}));

    list.dropNewest(5);
    EXPECT_EQ(listedAndArchived(), (std::pair{std::vector<int>{}, std::vector<std::string>{}}));
}

TEST_F(CheckPointArchives, OfARunThatWentOnFromAnEarlierPointAreReplacedByItsOwn)
{
    add(1500, true);
    EXPECT_EQ(listedAndArchived(), (std::pair{std::vector{1500, 1000}, std::vector<std::string>{"1500", "1000"}}));
    add(1200, true);
    EXPECT_EQ(listedAndArchived().first, (std::vector{1200, 1000}));
    add(5); // a solve from the start keeps those before it
    EXPECT_EQ(listedAndArchived(), (std::pair{std::vector{5, 1200, 1000}, std::vector<std::string>{"5", "1200", "1000"}}));
}
