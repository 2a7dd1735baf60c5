#include "Foundation/FileSystem/AsideFile.h"
#include "Foundation/FileSystem/DeleteFileOnDestruction.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/Retry.h"
#include "Foundation/FileSystem/SavedTogether.h"
#include "Foundation/Streams/FileStreams.h"
#include "Support/FullDisk.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

using namespace FileSystem;
using Support::readFile;
using Support::writeFile;
using testing::ElementsAre;
namespace fs = std::filesystem;

TEST(Path, SplitsAtEitherSeparator)
{
    const struct {
        const char *path, *last, *folder, *extension, *stem;
    } cases[] = {{"/a/Room.ROOM/", "Room.ROOM", "/a", ".room", "/a/Room"},
                 {"C:\\a.b\\c", "c", "C:\\a.b", "", "C:\\a.b\\c"},
                 {"/a", "a", "/", "", "/a"},
                 {"a.ÉX", "a.ÉX", "", ".éx", "a"},
                 {"a/..", "..", "a", "", "a/.."},
                 {"//server/share", "share", "//server", "", "//server/share"},
                 {"//server", "//server", "", "", "//server"},
                 {"/", "", "", "", "/"},
                 {"", "", "", "", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(Path::getLastToken(c.path), c.last);
        EXPECT_EQ(Path::stripLastToken(c.path), c.folder);
        EXPECT_EQ(Path::getExtension(c.path), c.extension);
        EXPECT_EQ(Path::stripExtension(c.path), c.stem);
    }
    EXPECT_THAT(Path::getTokens("//server/share//x/"), ElementsAre("//server", "share", "x"));
    EXPECT_EQ(Path::makeGoodFileName(" Run 1.a/\"é\t"), "Run 1_a__é");
}

TEST(Path, Normalises)
{
    const std::string here = OSPaths::getCurrentDirectory();
    const std::pair<std::string, std::string> cases[] = {{"/a//b/../c/./..d", "/a/c/..d"},
                                                         {"/../a", "/a"},
                                                         {"\\\\server\\x\\..\\y\\", "//server/y/"},
                                                         {"C:/a/../../b", "C:/b"},
                                                         {"./x\\y", Path::join(here, "x/y")},
                                                         {".svn", Path::join(here, ".svn")},
                                                         {"", ""}};
    for (const auto& [path, native] : cases)
        EXPECT_EQ(toNativePath(path), native);
    EXPECT_EQ(fromNativePath(R"(\\?\UNC\server\share)"), "//server/share");
    EXPECT_EQ(fromNativePath(R"(\\?\C:\x)"), "C:/x");
}

TEST(FileStreams, ReportWhatCannotBeOpenedOrWritten)
{
    const Support::TempDir dir;
    Kvofstream(dir.path() + "\\größe") << 1;
    EXPECT_EQ(readFile(dir / "größe"), "1");
    Kvofstream(dir / "log", std::ios::app) << "a";
    Kvofstream(dir / "log", std::ios::app) << "b";
    EXPECT_EQ(readFile(dir / "log"), "ab") << "appending keeps what was there";
    Kvofstream(dir / "log") << "c";
    EXPECT_EQ(readFile(dir / "log"), "c") << "a fresh file replaces it";
    EXPECT_FALSE(Kvofstream("").isGood());
    EXPECT_FALSE(Kvifstream(dir.path()).isGood());
    EXPECT_FALSE(Kvifstream("").isGood());
    Kvifstream first(dir / "größe"), second(dir / "größe");
    int one = 0, again = 0;
    first >> one;
    second >> again;
    EXPECT_EQ(one + again, 2) << "a file that one reader holds open opens for another";
    Kvofstream full("/dev/full");
    full << "lost";
    EXPECT_FALSE(full.close());
}

TEST(FileStreams, ReadAWholeFileAsStoredAndTellAnEmptyOneFromNone)
{
    const Support::TempDir dir;
    const std::string bytes = std::string("line\r\n") + '\0' + "\x1a no newline";
    writeFile(dir / "data", bytes);
    writeFile(dir / "empty", "");
    EXPECT_EQ(readWholeFile(dir / "data"), bytes);
    EXPECT_EQ(readWholeFile(dir / "empty"), "");
    EXPECT_EQ(readWholeFile(dir / "missing"), std::nullopt);
    EXPECT_EQ(readWholeFile(dir.path()), std::nullopt);
}

TEST(File, CopyAndRenameNeverLoseAFile)
{
    const Support::TempDir dir;
    writeFile(dir / "a", "the new text");
    writeFile(dir / "b", "old");
    fs::create_hard_link(dir / "a", dir / "same");
    EXPECT_FALSE(File::copyFile(dir / "a", dir / "same"));
    EXPECT_FALSE(File::rename(dir / "a", dir / "b"));
    EXPECT_FALSE(File::create(dir / "b", true));
    {
        const Support::FullDisk full(4);
        EXPECT_FALSE(File::copyFile(dir / "a", dir / "b"));
    }
    EXPECT_EQ(readFile(dir / "a") + readFile(dir / "b"), "the new textold");
    EXPECT_THAT(DirectoryListing(dir.path()), ElementsAre(".", "..", "a", "b", "same"));

    fs::permissions(dir / "a", fs::perms::owner_read);
    ASSERT_TRUE(File::setTimes(dir / "a", FileTimestamp{1000000, 500}, std::nullopt));
    ASSERT_TRUE(File::copyFile(dir / "a", dir / "new/folder/c", {.copyTimes = true}));
    EXPECT_FALSE(File::canWrite(dir / "a"));
    EXPECT_TRUE(File::canWrite(dir / "new/folder/c"));
    EXPECT_EQ(File::getData(dir / "new/folder/c")->modified, (FileTimestamp{1000000, 500}));
}

TEST(AsideFile, WhatAKilledSaveLeftIsKnownAsItsFilesAndRemovedByTheNextHolder)
{
    const Support::TempDir dir;
    fs::create_directories(dir / "store");
    // Saves that end without a word, as a killed process does.
    const auto killedSave = [](const std::string& destination) {
        const pid_t child = fork();
        if (child == 0) {
            AsideFile aside(destination);
            _exit(aside.path().empty() ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(status, 0);
    };
    for (const char* file : {"model.xml", "other.xml", "store/model.project"})
        killedSave(dir / file);
    Support::writeFile(dir / ".model.xml.notes.partial", "the user's");

    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            names.insert(fs::relative(entry.path(), dir.path()));
    ASSERT_EQ(names.size(), 4u);
    EXPECT_THAT(*names.begin(), testing::MatchesRegex("\\.model\\.xml\\.[0-9a-f]{16}\\.partial"));

    AsideFile::removeLeftoversOf(dir / "model.xml");
    AsideFile::removeLeftoversIn(dir / "store");
    names.clear();
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file())
            names.insert(fs::path(entry.path()).filename().string().substr(0, 11));
    EXPECT_EQ(names, (std::set<std::string>{".model.xml.", ".other.xml."}));
    EXPECT_TRUE(fs::exists(dir / ".model.xml.notes.partial"));
}

TEST(Directory, IsCrawledDepthFirstInByteOrder)
{
    const Support::TempDir dir;
    for (const char* name : {"x/a.dat", "x/B[1].dat", "x/b/c", "x/skipped/d"})
        writeFile(dir / name, "");
    std::string trace;
    const auto note = [&](const char* mark) {
        return [&, mark](const std::string& path) {
            trace += mark + Path::getLastToken(path) + ' ';
            return !path.ends_with("a.dat");
        };
    };
    CrawlOptions options{note(""), note("+"), note("-"), [](const std::string& p) { return !p.ends_with("skipped"); }};
    EXPECT_FALSE(fileCrawler(dir / "x", options));
    EXPECT_EQ(trace, "+x B[1].dat a.dat +b c -b -x ");

    trace.clear();
    options.recursive = false;
    options.allowWildcards = true;
    EXPECT_TRUE(fileCrawler(dir / "x/b*", options));
    EXPECT_EQ(trace, "+b -b ");
    EXPECT_THAT(DirectoryListing(dir / "x/*[1].dat"), ElementsAre("B[1].dat"));
}

TEST(Directory, EmptyPathsDotsAndFoldersThatExistAreToldApart)
{
    const Support::TempDir dir;
    EXPECT_FALSE(File::exists(""));
    EXPECT_FALSE(Directory::exists(""));
    EXPECT_TRUE(File::remove("")) << "nothing to remove is no failure";
    EXPECT_TRUE(Directory::exists(dir / "."));
    EXPECT_FALSE(File::isDirectory(dir / ".")) << "a path that ends in a dot names no directory of its own";
    EXPECT_FALSE(File::isDirectory(dir / ".."));

    EXPECT_TRUE(Directory::create(dir / "a/b/c", true)) << "with every missing parent";
    EXPECT_TRUE(Directory::exists(dir / "a/b"));
    EXPECT_TRUE(Directory::create(dir / "a/b/c", false));
    EXPECT_FALSE(Directory::create(dir / "a/b/c", true));

    writeFile(dir / "a/a.txt", "");
    writeFile(dir / "a/B.txt", "");
    EXPECT_THAT(DirectoryListing(dir / "a"), ElementsAre(".", "..", "B.txt", "a.txt", "b"));
    EXPECT_THAT(DirectoryListing(dir / "a/a.txt"), ElementsAre("a.txt"));
    EXPECT_TRUE(DirectoryListing(dir / "a/missing").empty());
}

TEST(Directory, RemovalStopsAtLinks)
{
    const Support::TempDir dir;
    writeFile(dir / "precious/file", "keep");
    writeFile(dir / "tree/sub/..\\..\\precious\\file", "");
    fs::create_directory_symlink(dir / "precious", dir / "tree/sub/link");
    fs::create_directory_symlink(dir / "precious", dir / "link");

    EXPECT_TRUE(Directory::removeFilesWithPrefix(dir / "tree/sub", "."));
    EXPECT_TRUE(Directory::remove(dir / "link/", true));
    DeleteFileOnDestruction(dir / "precious").setDeleteOnDestruction(false);
    static_cast<void>(DeleteFileOnDestruction(dir / "tree"));
    EXPECT_THAT(DirectoryListing(dir.path()).children(), ElementsAre("precious"));
    EXPECT_EQ(readFile(dir / "precious/file"), "keep");
}

TEST(Directory, CopyAndMoveReportAnEntryThatFailed)
{
    const Support::TempDir dir;
    for (const char* name : {"from/sub/blocked", "from/z", "to/sub/blocked/inside"})
        writeFile(dir / name, name);
    EXPECT_FALSE(Directory::copyDirectory(dir / "from", dir / "from/sub/itself"));
    EXPECT_FALSE(Directory::moveDirectory(dir / "from", dir / "from/."));
    EXPECT_FALSE(Directory::copyDirectory(dir / "from", dir / "to"));
    EXPECT_TRUE(Directory::copyDirectory(dir / "from", dir / "from2"));
    EXPECT_FALSE(Directory::moveDirectory(dir / "from", dir / "to"));
    EXPECT_EQ(readFile(dir / "from/sub/blocked"), "from/sub/blocked");

    EXPECT_TRUE(Directory::moveDirectory(dir / "from2", dir / "moved"));
    EXPECT_EQ(readFile(dir / "moved/sub/blocked"), "from/sub/blocked");
    EXPECT_FALSE(Directory::exists(dir / "from2"));
}

TEST(Directory, AccessForEverybodyMeansOwnerAndGroup)
{
    const Support::TempDir dir;
    writeFile(dir / "tree/file", "");
    writeFile(dir / "outside", "");
    fs::create_symlink(dir / "outside", dir / "tree/link");
    for (const char* name : {"tree/file", "outside"})
        fs::permissions(dir / name, fs::perms(0400));
    EXPECT_TRUE(Directory::setReadWritePermissions(dir / "tree", true));
    EXPECT_EQ(fs::status(dir / "tree/file").permissions(), fs::perms(0660));
    EXPECT_EQ(fs::status(dir / "outside").permissions(), fs::perms(0400));
}

TEST(Retry, GivesUpAtOnceOnWhatWaitingCannotMend)
{
    const double scale = setRetryDelayScale(0);
    for (const auto& [error, expected] : {std::pair(EBUSY, 3), std::pair(ENOENT, 1), std::pair(EACCES, 1)}) {
        int attempts = 0;
        EXPECT_FALSE(retry(3, std::chrono::hours(1), [&, error = error] { return ++attempts, errno = error, false; }));
        EXPECT_EQ(attempts, expected);
    }
    setRetryDelayScale(scale);
}

TEST(SavedTogether, ARecordRenamesOnlyWhatWasPutAsideForItsDestinationInItsOwnFolder)
{
    const Support::TempDir dir;
    fs::create_directories(dir / "store/rank0");
    const std::string store = dir / "store", record = store + "/model.lastsave";
    const std::string aside = ".model.fields.0123456789abcdef.partial";
    const auto lay = [&] {
        writeFile(dir / "outside", "outside");
        writeFile(store + "/model.fields", "old fields");
        writeFile(store + "/model.project", "old count");
        writeFile(store + "/rank0/model.fields", "rank's fields");
        writeFile(store + '/' + aside, "new fields");
    };
    // Each line is one that a damaged or a written record may hold: none may move a file out of, into or within the
    // store that no save put aside for it.
    const std::vector<std::string> refused = {
        aside + "\t../outside",
        "../outside\tmodel.fields",
        dir / "outside\tmodel.fields",
        aside + '\t' + std::string(dir / "outside"),
        "rank0/model.fields\tmodel.fields",
        aside + "\trank0/model.fields",
        "model.project\tmodel.fields",
        aside + "\tmodel.project",
        ".model.fields.0123456789abcdef.partial\t..",
    };
    for (const std::string& line : refused) {
        SCOPED_TRACE(line);
        lay();
        writeFile(record, "Files saved together, version 1\nfinal\n" + line + '\n');
        EXPECT_EQ(SavedTogether::finish(record), std::nullopt);
        EXPECT_FALSE(fs::exists(record));
        EXPECT_EQ(readFile(dir / "outside"), "outside");
        EXPECT_EQ(readFile(store + "/model.fields"), "old fields");
        EXPECT_EQ(readFile(store + "/model.project"), "old count");
        EXPECT_EQ(readFile(store + "/rank0/model.fields"), "rank's fields");
    }

    // The save's own record is seen through.
    lay();
    writeFile(record, "Files saved together, version 1\nfinal\n" + aside + "\tmodel.fields\n");
    EXPECT_EQ(SavedTogether::finish(record), SavedTogether::Kind::Final);
    EXPECT_EQ(readFile(store + "/model.fields"), "new fields");
    EXPECT_FALSE(fs::exists(store + '/' + aside));
}
