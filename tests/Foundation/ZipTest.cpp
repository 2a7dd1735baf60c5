#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/SuiteSettings.h"
#include "Foundation/Zip/InputFile.h"
#include "Foundation/Zip/OutputFile.h"
#include "Foundation/Zip/ZipArchive.h"
#include "Foundation/Zip/ZipStream.h"
#include "Support/Environment.h"
#include "Support/FullDisk.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <nettle/sha1.h>

#include <filesystem>
#include <random>
#include <tuple>

using namespace FileSystem;
using Support::readFile;
using Support::writeFile;
using testing::ElementsAre;
using testing::HasSubstr;
using Form = OutputFile::Form;
using Mode = ZipArchive::OpenMode;

namespace {

/// Bytes of every value, which do not compress.
std::string noise(std::size_t size)
{
    std::mt19937 random(1);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

bool save(const std::string& path, Form form, const std::string& bytes)
{
    OutputFile file(path, form);
    file << bytes;
    return file.tryCommit();
}

std::optional<std::string> load(const std::string& path)
{
    InputFile file(path);
    return file ? std::optional(std::string(std::istreambuf_iterator<char>(file), {})) : std::nullopt;
}

std::vector<std::string> entryNames(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : ZipArchive(path, Mode::Read).listEntries())
        names.push_back(entry.name);
    return names;
}

struct Zip : testing::Test {
    Support::TempDir dir;
    std::string archivePath = dir / "archive.zip";
};

} // namespace

TEST_F(Zip, DataFilesReadBackPlainOrZippedAndAfterARename)
{
    for (const Form form : {Form::Plain, Form::Zipped})
        for (const std::size_t size : {0, 3, 200000}) {
            ASSERT_TRUE(save(dir / "Größe.fields", form, noise(size)));
            EXPECT_EQ(InputFile(dir / "Größe.fields").isZipped(), form == Form::Zipped);
            ASSERT_TRUE(File::replace(dir / "Größe.fields", dir / "New.fields"));
            EXPECT_TRUE(load(dir / "New.fields") == noise(size)) << size;
        }
    EXPECT_EQ(load(dir / "missing"), std::nullopt);
}

TEST_F(Zip, AFailedOrAbandonedWriteKeepsTheOldFile)
{
    const std::string path = dir / "Room.fields";
    for (const Form form : {Form::Plain, Form::Zipped}) {
        ASSERT_TRUE(save(path, form, "old"));
        OutputFile(path, form) << "never committed";
        for (const std::size_t size : {500, 200000}) { // the first fails only when the file is closed
            const Support::FullDisk full(400);
            EXPECT_FALSE(save(path, form, noise(size)));
        }
        EXPECT_EQ(load(path), "old");
        EXPECT_THAT(DirectoryListing(dir.path()).children(), ElementsAre("Room.fields"));

        OutputFile nowhere(dir / "no/folder", form);
        EXPECT_TRUE(nowhere.fail());
        EXPECT_THROW(nowhere.commit(), std::runtime_error);
    }
}

TEST_F(Zip, SevenZipAndWeOpenEachOthersEncryptedFiles)
{
    const std::string password = "-pdirg.a" + suiteSetting("ZipPasswordSuffix");
    const std::string bytes = noise(50000);
    ASSERT_TRUE(save(dir / "a.grid", Form::Zipped, bytes));
    EXPECT_THAT(Support::run({"7z", "l", "-slt", dir / "a.grid"}).output,
                testing::AllOf(HasSubstr("AES-256"), testing::ContainsRegex("OrvixZip-[0-9.]{7,}-ZipStream-1")));
    ASSERT_EQ(Support::run({"7z", "x", password, "-o" + dir / "out", dir / "a.grid"}).exitCode, 0);
    EXPECT_TRUE(readFile(dir / "out/a.grid") == bytes);

    for (const std::string method : {"AES256", "ZipCrypto"}) {
        const std::string theirs = dir / (method + ".zip");
        ASSERT_EQ(Support::run({"7z", "a", "-tzip", "-mem=" + method, password, theirs, dir / "out/a.grid"}).exitCode,
                  0);
        EXPECT_TRUE(load(theirs) == bytes) << method;

        std::string damaged = readFile(theirs);
        damaged[2500] ^= 1;
        writeFile(theirs, damaged);
        EXPECT_FALSE(load(theirs).has_value()) << method;
    }
}

TEST_F(Zip, AWrongPasswordOrDamageFailsTheStream)
{
    ZipStream out(archivePath, ZipStream::Mode::Write, "right");
    out << noise(5000);
    ASSERT_TRUE(out.close());
    EXPECT_TRUE(ZipStream(archivePath, ZipStream::Mode::Read, "right").str() == noise(5000));
    EXPECT_TRUE(ZipStream(archivePath, ZipStream::Mode::Read, "wrong").bad());
    EXPECT_EQ(load(archivePath), std::nullopt);

    ASSERT_TRUE(save(archivePath, Form::Zipped, noise(5000)));
    std::string bytes = readFile(archivePath);
    writeFile(archivePath, bytes.substr(0, 3000));
    EXPECT_EQ(load(archivePath), std::nullopt);
    bytes[2500] ^= 1;
    writeFile(archivePath, bytes);
    EXPECT_EQ(load(archivePath), std::nullopt);
}

TEST_F(Zip, ATreeIsAddedInOrderWithoutWhatIsFiltered)
{
    for (const char* name : {"d/s/g", "d/f", "d/old.BAK", "d/private/key", "d/self.zip"})
        writeFile(dir / name, name);
    ZipArchive archive(dir / "d/self.zip", Mode::Create);
    archive.addIgnoreFileExtensionOnZip(".bak");
    EXPECT_TRUE(archive.addToZip(dir / "d/", "x/", [](const std::string& path) { return !path.ends_with("private"); }));
    EXPECT_TRUE(archive.addToZipAs(dir / "d/s", ""));
    EXPECT_FALSE(archive.addToZip(dir / "d/s/g")); // the name is taken
    EXPECT_FALSE(archive.addToZip(dir / "missing"));
    EXPECT_THROW(archive.addToZipAs(dir / "d/f", ""), std::runtime_error);
    ASSERT_TRUE(archive.close());
    EXPECT_THAT(entryNames(dir / "d/self.zip"), ElementsAre("x/d/", "x/d/f", "x/d/s/", "x/d/s/g", "g"));

    ASSERT_TRUE(archive.open(dir / "d/self.zip", Mode::Read));
    for (const char* name : {"x/d", "X/D/", "x/d\\"})
        EXPECT_TRUE(archive.findEntry(name).value().isDirectory()) << name;
    const auto paths = archive.extractFromZip(dir / "all");
    EXPECT_THAT(ZipHelper::extractTopLevel(paths.value(), dir / "all"), ElementsAre(dir / "all/g", dir / "all/x"));
    EXPECT_THAT(archive.extractFromZipAs("x/d", dir / "part").value(),
                ElementsAre(dir / "part/f", dir / "part/s", dir / "part/s/g"));
    EXPECT_EQ(readFile(dir / "part/s/g"), "d/s/g");
}

TEST_F(Zip, AppendingKeepsEntriesAndReplacingChangesOne)
{
    const std::string text(10000, 'a');
    writeFile(dir / "d/a.txt", text);
    ZipArchive archive(archivePath, Mode::Append);
    archive.setCompressionLevel(-3);
    ASSERT_TRUE(archive.addToZip(dir / "d") && archive.close());
    EXPECT_THAT(readFile(archivePath), HasSubstr(text));              // stored
    EXPECT_TRUE(ZipStream(archivePath, ZipStream::Mode::Read).bad()); // not a data file

    writeFile(dir / "d/b.png", "b");
    writeFile(dir / "c", "c");
    ASSERT_TRUE(archive.open(archivePath, Mode::Append) && archive.addToZip(dir / "d") &&
                archive.replaceInZip(dir / "c", "d/b.png") && archive.close());
    EXPECT_THAT(entryNames(archivePath), ElementsAre("d/", "d/a.txt", "d/b.png"));
    archive.open(archivePath, Mode::Read);
    EXPECT_EQ(archive.readEntry(archive.findFileWithExtensionInZip(".PNG").value()), "c");
    EXPECT_EQ(archive.readEntry(archive.findFileNameInZip("A.txt").value()), text);
}

TEST_F(Zip, AnArchiveThatCannotBeFinishedLeavesTheOldOne)
{
    ASSERT_TRUE(ZipArchive(archivePath, Mode::Create).close());
    const std::string old = readFile(archivePath);
    writeFile(dir / "big", noise(100000));
    ZipArchive archive;
    const auto begin = [&] { return archive.open(archivePath, Mode::Append) && archive.addToZip(dir / "big"); };

    ASSERT_TRUE(begin());
    {
        const Support::FullDisk full(50000);
        EXPECT_FALSE(archive.close());
    }
    ASSERT_TRUE(begin());
    writeFile(dir / "big", "shrunk");
    EXPECT_FALSE(archive.close());
    try {
        ZipArchive interrupted(archivePath, Mode::Create);
        interrupted.addToZip(dir / "big");
        throw std::exception();
    } catch (const std::exception&) {
    }
    EXPECT_EQ(readFile(archivePath), old);
}

TEST_F(Zip, HostileArchivesExtractNothing)
{
    const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as archive:
    archive.writestr("harmless", "")
    entry = zipfile.ZipInfo(sys.argv[2])
    entry.external_attr = (0o120777 if sys.argv[2] == "new-link" else 0o100644) << 16
    archive.writestr(entry, ".."))";
    Directory::create(dir / "target");
    std::filesystem::create_directory_symlink(dir.path(), dir / "target/link");
    for (const std::string& name : std::vector<std::string>{"../x", "a\\..\\..\\x", dir / "x", "new-link", "link/x"}) {
        ASSERT_EQ(Support::run({Support::pythonPath(), "-c", script, archivePath, name}).exitCode, 0);
        ZipArchive archive(archivePath, Mode::Read);
        EXPECT_EQ(archive.extractFromZip(dir / "target"), std::nullopt) << name;
        EXPECT_THAT(archive.error(), HasSubstr(name));
        EXPECT_THAT(DirectoryListing(dir.path()).children(), ElementsAre("archive.zip", "target"));
        EXPECT_THAT(DirectoryListing(dir / "target").children(), ElementsAre("link"));
    }
}

// A password is bytes, a zero byte among them, and a stream whose key counts the password's closing zero byte (as some
// writers do) is read with the password alone. The library writes such entries when given the SHA-1 of the password:
// the key derivation hashes a password of over 64 bytes, and pads a shorter one with zero bytes, to the same key.
TEST_F(Zip, APasswordMayHoldAZeroByteAndAKeyMayCountOneAfterIt)
{
    const auto sha1 = [](const std::string& text) {
        std::string digest(SHA1_DIGEST_SIZE, '\0');
        sha1_ctx context;
        sha1_init(&context);
        sha1_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
        sha1_digest(&context, digest.size(), reinterpret_cast<std::uint8_t*>(digest.data()));
        return digest;
    };
    const std::string inside = std::string(40, 'a') + '\0' + std::string(40, 'b');
    const std::string closing(70, 'p');
    const std::string text = noise(3000) + std::string(20000, 'x') + noise(100);
    for (const auto& [password, key, method] :
         {std::tuple{inside, sha1(inside), 6}, std::tuple{closing, sha1(closing + '\0'), 6},
          std::tuple{closing, sha1(closing + '\0'), 0}}) {
        ASSERT_EQ(key.find('\0'), std::string::npos);
        {
            ZipArchive archive(archivePath, Mode::Create);
            archive.setCompressionLevel(method);
            ASSERT_TRUE(archive.addData("archive.zip", text, key, "ZipStream-1"));
            ASSERT_TRUE(archive.close());
        }
        EXPECT_TRUE(ZipStream(archivePath, ZipStream::Mode::Read, password).str() == text) << method;
        EXPECT_TRUE(ZipStream(archivePath, ZipStream::Mode::Read, password.substr(1)).bad());

        std::string damaged = readFile(archivePath);
        damaged[1500] ^= 1;
        writeFile(archivePath, damaged);
        EXPECT_TRUE(ZipStream(archivePath, ZipStream::Mode::Read, password).bad()) << method;
    }
    // A password is not asked of an entry in the clear.
    ZipArchive plain(archivePath, Mode::Create);
    ASSERT_TRUE(plain.addData("archive.zip", text));
    ASSERT_TRUE(plain.close());
    ZipArchive archive(archivePath, Mode::Read);
    EXPECT_TRUE(archive.readEntry(*archive.findEntry("archive.zip"), inside).value_or("") == text);
}
