#include "Foundation/Cipher/StoredString.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Support;
using testing::HasSubstr;

constexpr gid_t nogroup = 65534;

/// The keys of a computer with several users: the suite's file lies in a folder of the test's own, which the user
/// "nobody" reaches, and this process has a configuration folder of its own.
class SuiteKeys : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(geteuid(), 0u) << "these tests run a program as another user, which only root may";
        ASSERT_EQ(getgrgid(nogroup) ? std::string(getgrgid(nogroup)->gr_name) : "", "nogroup");
        chmod(root.path().c_str(), 0755);
        // A copy that "nobody" reaches wherever the build lies.
        std::filesystem::copy_file(DECIPHER_PROGRAM, decipherProgram());
        std::filesystem::create_directory(root / "nobody");
        ASSERT_EQ(chown((root / "nobody").c_str(), 65534, nogroup), 0);
    }

    std::string suiteFile() const { return root / "etc/Orvix/keys"; }
    std::string ownFile() const { return root / "root/Orvix/keys"; }
    std::string decipherProgram() const { return root / "DecipherStoredString"; }

    /// The text that DecipherStoredString gives, run by "nobody" with the given group and a configuration folder of
    /// its own; the error, if any, follows it.
    ProcessResult decipherAsNobody(const std::string& armoured, CipherType type, gid_t group = nogroup) const
    {
        return run({"setpriv", "--reuid=65534", "--regid=" + std::to_string(group), "--clear-groups", "env",
                    "KV_ORVIX_SUITE_KEY_FILE=" + suiteFile(), "XDG_CONFIG_HOME=" + (root / "nobody"), decipherProgram(),
                    std::to_string(static_cast<int>(type)), armoured});
    }

    static std::string errorOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "no error";
    }

    TempDir root;
    ScopedVariable noNamedFile{"KV_ORVIX_KEY_FILE", std::nullopt};
    ScopedVariable suite{"KV_ORVIX_SUITE_KEY_FILE", suiteFile()};
    ScopedVariable configuration{"XDG_CONFIG_HOME", root / "root"};
};

TEST_F(SuiteKeys, AValueEncipheredByOneUserDeciphersInAnotherUsersProcess)
{
    CipherKeys::makeSuiteFile("nogroup");
    struct stat status {};
    ASSERT_EQ(stat(suiteFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_gid, nogroup);
    ASSERT_EQ(stat((root / "etc/Orvix").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(CipherKeys::filePath(), suiteFile());

    for (const auto type : {CipherType::Password, CipherType::Message}) {
        const std::string stored = encryptStoredString("store-pass 42", type);
        const ProcessResult other = decipherAsNobody(stored, type);
        EXPECT_EQ(other.exitCode, 0) << other.output;
        EXPECT_EQ(other.output, "store-pass 42");
    }
    EXPECT_FALSE(std::filesystem::exists(ownFile()));
    EXPECT_FALSE(std::filesystem::exists(root / "nobody/Orvix/keys"));

    // A user outside the group is told whom to ask, and gets no keys of its own that nobody else reads.
    const ProcessResult outsider = decipherAsNobody(encryptStoredString("x", CipherType::Message), CipherType::Message,
                                                    /* daemon */ 1);
    EXPECT_EQ(outsider.exitCode, 1);
    EXPECT_THAT(outsider.output, HasSubstr("Cannot use the suite's key file " + suiteFile()));
    EXPECT_THAT(outsider.output, HasSubstr("members of its group nogroup"));
    EXPECT_FALSE(std::filesystem::exists(root / "nobody/Orvix/keys"));

    // Made again, its keys would no longer open what the old ones enciphered: it stays.
    const std::string stored = encryptStoredString("kept", CipherType::Twofish);
    EXPECT_THAT(errorOf([] { CipherKeys::makeSuiteFile("nogroup"); }), HasSubstr("it exists already"));
    EXPECT_THAT(errorOf([] { CipherKeys::makeSuiteFile("no-such-group"); }), HasSubstr("there is no group"));
    EXPECT_EQ(decryptStoredString(stored, CipherType::Twofish), "kept");
}

TEST_F(SuiteKeys, ASuiteFileThatOthersMayChangeOrReadIsRefused)
{
    CipherKeys::makeSuiteFile("nogroup");
    const std::string stored = encryptStoredString("held", CipherType::Message);
    const std::string folder = root / "etc/Orvix";
    struct Case {
        mode_t file;
        uid_t owner;
        mode_t folder;
        std::string refusal; // empty for a file that is used
    };
    for (const Case& c :
         {Case{0644, 0, 0755, "it has mode 0644"}, Case{0660, 0, 0755, "it has mode 0660"},
          Case{0606, 0, 0755, "it has mode 0606"}, Case{0642, 0, 0755, "it has mode 0642"},
          Case{0640, 65534, 0755, "it belongs to user 65534"},
          Case{0640, 0, 0777, "its folder " + folder + " has mode 0777"}, Case{0640, 0, 0775, "has mode 0775"},
          Case{0600, 0, 0755, ""}, Case{0440, 0, 0755, ""}, Case{0640, 0, 01777, ""}}) {
        SCOPED_TRACE(std::to_string(c.file) + " " + std::to_string(c.owner) + " " + std::to_string(c.folder));
        ASSERT_EQ(chmod(suiteFile().c_str(), c.file), 0);
        ASSERT_EQ(chown(suiteFile().c_str(), c.owner, nogroup), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
        if (!c.refusal.empty()) {
            const std::string error = errorOf([] { encryptStoredString("secret", CipherType::Password); });
            EXPECT_THAT(error, HasSubstr("Cannot use the suite's key file " + suiteFile() + ": "));
            EXPECT_THAT(error, HasSubstr(c.refusal));
            EXPECT_THAT(errorOf([&] { decryptStoredString(stored, CipherType::Message); }), HasSubstr(c.refusal));
        } else {
            EXPECT_EQ(decryptStoredString(stored, CipherType::Message), "held");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(ownFile())) << "a refused suite file is not replaced by keys of one's own";

    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(truncate(suiteFile().c_str(), 20), 0);
    EXPECT_THAT(errorOf([&] { decryptStoredString(stored, CipherType::Message); }), HasSubstr("it is damaged"));
    std::filesystem::remove(suiteFile());
    std::filesystem::create_directory(suiteFile());
    EXPECT_THAT(errorOf([&] { decryptStoredString(stored, CipherType::Message); }),
                HasSubstr("it is not a regular file"));
}

TEST_F(SuiteKeys, WithoutASuiteFileEachUserKeepsKeysOfTheirOwn)
{
    const std::string stored = encryptStoredString("own", CipherType::Twofish);
    EXPECT_EQ(CipherKeys::filePath(), ownFile());
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(ownFile()).permissions(), perms::owner_read | perms::owner_write);
    EXPECT_EQ(decryptStoredString(stored, CipherType::Twofish), "own");

    // Another user gets keys of its own, which do not open this user's value.
    const ProcessResult other = decipherAsNobody(stored, CipherType::Twofish);
    EXPECT_EQ(other.exitCode, 0) << other.output;
    EXPECT_EQ(other.output, "");
    EXPECT_TRUE(std::filesystem::exists(root / "nobody/Orvix/keys"));

    // Once the suite's file is made it is the one read, unless KV_ORVIX_KEY_FILE names another.
    CipherKeys::makeSuiteFile("nogroup");
    EXPECT_EQ(CipherKeys::filePath(), suiteFile());
    EXPECT_EQ(decryptStoredString(stored, CipherType::Twofish), "");
    const ScopedVariable named("KV_ORVIX_KEY_FILE", ownFile());
    EXPECT_EQ(decryptStoredString(stored, CipherType::Twofish), "own");
}

} // namespace
