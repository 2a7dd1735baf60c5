#include "EntityModel/ServerList.h"
#include "Support/Accounts.h"
#include "Support/TempDir.h"

#include <QString>

#include <gmock/gmock.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace EntityModel {

void PrintTo(const ListedServer& server, std::ostream* out)
{
    *out << server.host << ':' << server.port << (server.secure ? " secure" : "")
         << (server.ignoreSslErrors ? " ignoring SSL errors" : "");
}

} // namespace EntityModel

namespace {

using EntityModel::ListedServer;

// The model store's list is read by the store client, Helmstead's settings and three servers: each must take the same
// store, and an unclear flag must neither turn off TLS where another program uses it nor skip a certificate check.
TEST(ServerList, RowsWithAHostAndAPortAndTheirFlagsAsEveryProgramReadsThem)
{
    const Support::TempDir folder;
    Support::writeFile(folder / "list.csv", " store.example , 8443 , 1 , 0\n"
                                            " ,80,1\n"
                                            "no-port,http,1\n"
                                            "port-zero,0,1\n"
                                            "port-too-high,70000,1\n"
                                            "\"quoted,host\",81,true,YES\n"
                                            "plain,82\n"
                                            "junk,83,junk,junk\n"
                                            "numbers,84,2,2\n"
                                            "negative,85,-1,-1\n"
                                            "words,86,false,no\n"
                                            "empty,87,,\n"
                                            "padded,88, 1 , 1 \n");
    // Any number but 0 asks for TLS; only 1, true or yes ignore certificate errors.
    EXPECT_THAT(EntityModel::readServerList(folder / "list.csv"),
                testing::ElementsAre(ListedServer{"store.example", 8443, true, false},
                                     ListedServer{"quoted,host", 81, true, true},
                                     ListedServer{"plain", 82, false, false}, ListedServer{"junk", 83, false, false},
                                     ListedServer{"numbers", 84, true, false},
                                     ListedServer{"negative", 85, true, false}, ListedServer{"words", 86, false, false},
                                     ListedServer{"empty", 87, false, false}, ListedServer{"padded", 88, true, true}));
    EXPECT_TRUE(EntityModel::readServerList(folder / "missing.csv").empty());
}

// The one server of a list, as the store client takes it: the first row with a host, even one without a port, which
// gives no connection rather than the next row's server.
TEST(ServerList, TheFirstServerIsTheFirstRowWithAHost)
{
    const Support::TempDir folder;
    const struct {
        const char* list;
        std::optional<ListedServer> first;
    } cases[] = {
        {" ,443,1\nstore.example,8443,1,1\nother,443,0\n", ListedServer{"store.example", 8443, true, true}},
        {"store.example,https,1\nother,443,0\n", ListedServer{"store.example", 0, true, false}},
        {"store.example\n", ListedServer{"store.example", 0, false, false}},
        {",443,1\n\"\",443,1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [list, first] : cases) {
        Support::writeFile(folder / "list.csv", list);
        EXPECT_EQ(EntityModel::firstListedServer(folder / "list.csv"), first) << list;
    }
    EXPECT_EQ(EntityModel::firstListedServer(folder / "missing.csv"), std::nullopt);
}

// A host that opens a quote and never closes it loses that row alone, and says so; the rows after it are read, by
// both readers.
TEST(ServerList, ARowWithAnUnclosedQuoteIsSkippedAndSaid)
{
    static std::vector<std::string> warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings.push_back(text.toStdString()); });
    const Support::TempDir folder;
    const std::string list = folder / "list.csv";
    Support::writeFile(list, "\"broken.example,8443,1\r\nstore.example,8443,1\nx\"y,80,0\n\"bad\"x,81,0\nlast,82,0");
    EXPECT_THAT(EntityModel::readServerList(list),
                testing::ElementsAre(ListedServer{"store.example", 8443, true, false},
                                     ListedServer{"x\"y", 80, false, false}, ListedServer{"last", 82, false, false}));
    EXPECT_EQ(EntityModel::firstListedServer(list), (ListedServer{"store.example", 8443, true, false}));
    qInstallMessageHandler(previous);
    EXPECT_THAT(warnings,
                testing::Contains(list + ":1: a quoted cell does not end with its quote; the row is skipped"));
    EXPECT_THAT(warnings, testing::Contains(testing::StartsWith(list + ":4: ")));
}

// A list names the servers that the user's programs log in to and send models to: one that another account owns or may
// change, or that lies in a folder that another may change, lists nothing, where it was read as the user's own.
TEST(ServerList, AListThatAnotherAccountOwnsOrMayChangeListsNothing)
{
    const Support::TestAccount other("vxlister");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    const Support::TempDir folder;
    const std::string list = folder / "lists/list.csv";
    const struct {
        const char* name;
        bool others;        ///< the other account owns the file
        mode_t file, lists; ///< the modes of the file and of its folder
        bool read;
    } cases[] = {
        {"the user's own", false, 0644, 0755, true},
        {"another account's", true, 0644, 0755, false},
        {"every account's to change", false, 0666, 0755, false},
        {"in a folder that every account may change", false, 0644, 0777, false},
        {"in such a folder with its sticky bit", false, 0644, 01777, true},
    };
    for (const auto& c : cases) {
        Support::writeFile(list, "store.example,8443,1\n");
        ASSERT_EQ(::chown(list.c_str(), c.others ? other.uid : ::geteuid(), static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(list.c_str(), c.file), 0);
        ASSERT_EQ(::chmod((folder / "lists").c_str(), c.lists), 0);
        EXPECT_EQ(EntityModel::readServerList(list).size(), c.read ? 1u : 0u) << c.name;
        EXPECT_EQ(EntityModel::firstListedServer(list).has_value(), c.read) << c.name;
        ::chmod((folder / "lists").c_str(), 0755);
        std::filesystem::remove(list);
    }
}

} // namespace
